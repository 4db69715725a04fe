// The update dialog on its own (not modal) against simulated devices: its controls, its
// title, the boot-loader test, the device-information steps, its close rules, its end,
// and the refusal to burn a generated stand-in.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "app/settings_dialog.h"
#include "devices/oxr_device.h"
#include "firmware/firmware_catalogue.h"
#include "tests/app/named_controls.h"
#include "tests/app/update_test_support.h"
#include "tests/sim/short_waits.h"
#include "tests/sim/sim_bootloader.h"
#include "tests/sim/sim_family_device.h"

namespace {

using sim::Bytes;

// A device that leaves the information request 0x0E unacknowledged.
class NoAck0EDevice : public sim::SimFamilyDevice {
public:
    // Auto-acknowledge is off, so OnFrame alone decides which frames get an acknowledgement.
    explicit NoAck0EDevice(const sim::FamilyDeviceSetup& setup) : SimFamilyDevice(setup) { SetAutoAck(false); }

protected:
    // Acknowledges every frame and hands it on, except the 0x0E request and the three kinds
    // filtered just below, which are dropped without a word.
    void OnFrame(const sim::ReceivedFrame& frame) override
    {
        const Bytes& p = frame.payload;
        // Header-inclusive frames, empty payloads and a lone 0xFF byte get neither an
        // acknowledgement nor the base handling.
        if (frame.headerInclusive || p.empty() || (p.size() == 1 && p[0] == 0xFF)) return;
        // Returning before SendAck leaves the request unacknowledged and, with the base handling
        // skipped, unanswered.
        if (p[0] == 0x0E) return;
        // The acknowledgement goes out before the base handling, so any reply that handling sends
        // follows it.
        SendAck();
        SimFamilyDevice::OnFrame(frame);
    }
};

// Each test opens its own SettingsDialog, without a parent and unshown unless the test shows it,
// on a bus emptied before and after the test.
class SettingsDialogTest : public testing::Test {
protected:
    void SetUp() override { sim::SimBus::Instance().Reset(); }
    void TearDown() override
    {
        // The dialog goes first, then the events it left queued are handled, and only then is the
        // bus emptied.
        dialog.reset();
        wxTheApp->ProcessPendingEvents();
        sim::SimBus::Instance().Reset();
    }

    sim::FamilyDeviceSetup Setup(uint16_t productId, const char* firmwareId)
    {
        // Uses the same serial as Open's default, so a plugged device matches the record the
        // dialog opens with.
        return DeviceSetup(productId, firmwareId, L"00012345");
    }

    std::shared_ptr<sim::SimFamilyDevice> Plug(const sim::FamilyDeviceSetup& setup)
    {
        auto device = std::make_shared<sim::SimFamilyDevice>(setup);
        sim::SimBus::Instance().Plug(device);
        return device;
    }

    void Open(const DeviceRecord& record) { dialog = std::make_unique<SettingsDialog>(nullptr, record); }
    void Open(uint16_t productId, const std::wstring& serial = L"00012345")
    {
        // Device firmware GN3A.01.051.0000 and package GN3A.01.053.0000 whatever the product; only
        // the image index follows productId.
        Open(MakeRecord(productId, serial, L"Tracker", L"GN3A.01.051.0000", L"GN3A.01.053.0000",
                        FirstImageFor(productId)));
    }

    // The control of that name below the dialog (the dialog itself bears "wxID_ANY" too).
    template <class T>
    T* Find(const char* name)
    {
        // A std::function lets the lambda call itself; the walk is depth first in child order, the
        // first control matching both type and name wins, and the dialog itself is never tested.
        std::function<T*(wxWindow*)> search = [&](wxWindow* w) -> T* {
            for (wxWindow* child : w->GetChildren()) {
                // A control with that name but of another type is passed over, and the search goes
                // on into its children.
                if (auto* found = dynamic_cast<T*>(child); found && child->GetName() == name) return found;
                if (T* found = search(child)) return found;
            }
            return nullptr;
        };
        return search(dialog.get());
    }

    // The status text with the line breaks of its wrapping taken out again.
    wxString StatusUnwrapped()
    {
        // GetLabelText drops mnemonic ampersands, and each break the wrapping inserted becomes a
        // space, so the two wrapped lines "Cannot" and "burn" read "Cannot burn" again.
        wxString text = Find<wxStaticText>("ID_STATICTEXT1")->GetLabelText();
        text.Replace("\n", " ");
        return text;
    }

    bool WaitInfoDone()
    {
        // Returns RunEventsUntil's verdict with a limit of 10000, so callers wrap it in
        // ASSERT_TRUE and stop when the steps never finish.
        return RunEventsUntil([&] { return dialog->InfoStepNow() == INFO_DONE; }, 10000);
    }

    sim::ShortWaits m_waits;
    std::unique_ptr<SettingsDialog> dialog;
};

// Reduces each command to its first byte and keeps their order; every command must hold at least
// one byte.
std::vector<unsigned char> FirstBytes(const std::vector<Bytes>& commands)
{
    std::vector<unsigned char> firsts;
    for (const Bytes& c : commands) firsts.push_back(c[0]);
    return firsts;
}

}  // namespace

TEST_F(SettingsDialogTest, ControlsBearTheirNamesIdsAndLabels)
{
    Open(7);
    EXPECT_EQ(dialog->GetName(), "wxID_ANY");
    ExpectNamedControls(dialog.get(), {
        {"ID_PANEL1", SettingsDialog::ID_PANEL1},         {"ID_PANEL2", SettingsDialog::ID_PANEL2},
        {"ID_CHECKBOX1", SettingsDialog::ID_CHECKBOX1},   {"ID_GAUGE2", SettingsDialog::ID_GAUGE2},
        {"ID_CHECKBOX2", SettingsDialog::ID_CHECKBOX2},   {"ID_GAUGE1", SettingsDialog::ID_GAUGE1},
        {"ID_CHECKBOX3", SettingsDialog::ID_CHECKBOX3},   {"ID_CHECKBOX4", SettingsDialog::ID_CHECKBOX4},
        {"ID_GAUGE3", SettingsDialog::ID_GAUGE3},         {"ID_STATICTEXT1", SettingsDialog::ID_STATICTEXT1},
        {"ID_BUTTON1", SettingsDialog::ID_BUTTON1},       {"ID_BUTTON3", SettingsDialog::ID_BUTTON3},
        {"ID_STATICTEXT6", SettingsDialog::ID_STATICTEXT6}, {"ID_STATICTEXT3", SettingsDialog::ID_STATICTEXT3},
        {"ID_STATICTEXT4", SettingsDialog::ID_STATICTEXT4}, {"ID_STATICTEXT5", SettingsDialog::ID_STATICTEXT5},
        {"ID_STATICTEXT7", SettingsDialog::ID_STATICTEXT7},
    });
    const std::pair<const char*, const char*> checks[] = {{"ID_CHECKBOX1", "Read settings"},
                                                          {"ID_CHECKBOX2", "Burning flash"},
                                                          {"ID_CHECKBOX3", "Wait for device boot up."},
                                                          {"ID_CHECKBOX4", "Writing settings"}};
    for (const auto& [name, label] : checks) {
        auto* box = Find<wxCheckBox>(name);
        ASSERT_NE(box, nullptr) << name;
        EXPECT_EQ(box->GetLabel(), label);
        // All four boxes are three-state and start unchecked, so a running phase can show the
        // undetermined state.
        EXPECT_TRUE(box->Is3State());
        EXPECT_EQ(box->Get3StateValue(), wxCHK_UNCHECKED);
    }
    // A range of 100 makes a finished phase read 100.
    for (const char* name : {"ID_GAUGE1", "ID_GAUGE2", "ID_GAUGE3"}) EXPECT_EQ(Find<wxGauge>(name)->GetRange(), 100);
    EXPECT_EQ(Find<wxButton>("ID_BUTTON1")->GetLabel(), "Begin Update");
    EXPECT_EQ(Find<wxButton>("ID_BUTTON3")->GetLabel(), "Exit");
    EXPECT_EQ(Find<wxStaticText>("ID_STATICTEXT1")->GetLabel(), "");
    // Every value label reads N/A until a device reply is shown in it.
    for (const char* name : {"ID_STATICTEXT6", "ID_STATICTEXT3", "ID_STATICTEXT4", "ID_STATICTEXT5", "ID_STATICTEXT7"})
        EXPECT_EQ(Find<wxStaticText>(name)->GetLabel(), "N/A") << name;

    std::set<wxString> boxLabels;
    // Gathers static box labels from the whole tree; the set collapses duplicates, so the counts
    // below prove that each label is present, not that it is unique.
    std::function<void(wxWindow*)> collect = [&](wxWindow* w) {
        if (auto* box = dynamic_cast<wxStaticBox*>(w)) boxLabels.insert(box->GetLabel());
        for (wxWindow* child : w->GetChildren()) collect(child);
    };
    collect(dialog.get());
    for (const char* label : {"Device Info", "Device FW", "Device Serial Number", "IMEI", "GSM FW", "GPS FW", "SRD FW"})
        EXPECT_EQ(boxLabels.count(label), 1u) << label;
}

TEST_F(SettingsDialogTest, TitleNamesProductAndBothFirmwares)
{
    Open(MakeRecord(7, L"00012345", L"Tracker X", L"GN3A.01.051.0000", L"GN3A.01.053.0000", 0));
    // Product name, a colon, the device firmware, then the package firmware after an arrow padded
    // with two spaces on each side.
    EXPECT_EQ(dialog->GetTitle(), "Tracker X: GN3A.01.051.0000  -->  GN3A.01.053.0000");
    EXPECT_EQ(dialog->SaveFileName(), "Tracker X");
    // A boot loader has no device firmware id.
    Open(MakeRecord(9, L"12345678", L"Boot", L"", L"GN4P.01.075.0000", 18));
    // With an empty device firmware, the space after the colon and the arrow's two leading spaces
    // meet, giving three spaces.
    EXPECT_EQ(dialog->GetTitle(), "Boot:   -->  GN4P.01.075.0000");
}

TEST_F(SettingsDialogTest, BootloaderTestIsWiderThanTheScans)
{
    // The verdict rests on product and serial together: 12345678 counts as a boot loader for
    // product 8 but not for 4 or 7, while the dotted serial counts for every product tried.
    const struct {
        uint16_t productId;
        const wchar_t* serial;
        bool bootloader;
    } cases[] = {
        {4, L"1.0.0.0.0.0.A", true}, {7, L"1.0.0.0.0.0.A", true}, {12, L"1.0.0.0.0.0.A", true},
        {8, L"12345678", true},      {12, L"1234567X", true},     {10, L"1234567", true},
        {4, L"12345678", false},     {7, L"12345678", false},     {9, L"123456", false},
        {11, L"00012345", false},    {9, L"01234567", false},
    };
    for (const auto& c : cases) {
        Open(MakeRecord(c.productId, c.serial, L"P", L"", L"", 0));
        EXPECT_EQ(dialog->BootloaderMode(), c.bootloader) << c.productId << " " << wxString(c.serial);
        // Boot-loader mode disables the settings read and write rows and the boot wait; the burn
        // row, the status text and both buttons stay enabled.
        for (const char* name : {"ID_CHECKBOX1", "ID_GAUGE2", "ID_CHECKBOX3", "ID_CHECKBOX4", "ID_GAUGE3"})
            EXPECT_EQ(Find<wxWindow>(name)->IsEnabled(), !c.bootloader) << name;
        for (const char* name : {"ID_CHECKBOX2", "ID_GAUGE1", "ID_STATICTEXT1", "ID_BUTTON1", "ID_BUTTON3"})
            EXPECT_TRUE(Find<wxWindow>(name)->IsEnabled()) << name;
    }
}

TEST_F(SettingsDialogTest, InformationStepsRunWhenTheLinkOpens)
{
    // The information steps start on their own once the dialog is created; the dialog is never
    // shown here.
    for (uint16_t productId : {7, 11}) {
        auto device = Plug(Setup(productId, productId == 7 ? "GN3A.01.051.0000" : "GN5B.01.010.0000"));
        Open(productId);
        ASSERT_TRUE(WaitInfoDone()) << productId;
        // The exact order of command codes that the steps send.
        std::vector<unsigned char> expected{0x0D, 0x0E, 0x13, 0x0F, 0x10, 0x2B};
        if (productId == 11) expected.push_back(0x1B);  // the fifth generation's extra request
        EXPECT_EQ(FirstBytes(device->Commands()), expected);
        EXPECT_TRUE(dialog->SettingsSupported());
        EXPECT_TRUE(Find<wxWindow>("ID_CHECKBOX1")->IsShown());
        // The label named wxID_ANY holds the device firmware, as the field map in
        // ValueLabelsShowTheDevicesTextsAsTheyAre shows.
        EXPECT_NE(Find<wxStaticText>("wxID_ANY")->GetLabel(), "N/A") << "the identification reply is shown";
        // Dialog and bus are cleared so the next product starts with a fresh device and an empty
        // command log.
        dialog.reset();
        sim::SimBus::Instance().Reset();
    }
}

TEST_F(SettingsDialogTest, VariantNHidesTheSettingsRows)
{
    Plug(Setup(7, "GN3N.01.051.0000"));
    Open(7);
    EXPECT_TRUE(dialog->SettingsSupported()) << "read and written back until the device says otherwise";
    ASSERT_TRUE(WaitInfoDone());
    EXPECT_FALSE(dialog->SettingsSupported());
    // The settings rows are hidden, not just disabled, while the burn row stays.
    for (const char* name : {"ID_CHECKBOX1", "ID_GAUGE2", "ID_CHECKBOX4", "ID_GAUGE3"})
        EXPECT_FALSE(Find<wxWindow>(name)->IsShown()) << name;
    EXPECT_TRUE(Find<wxWindow>("ID_CHECKBOX2")->IsShown());
}

TEST_F(SettingsDialogTest, UnacknowledgedRequestStopsTheSteps)
{
    // No resend comes while the step waits: the device sees the one frame of the request.
    g_linkTimings.resendSecondMs = 60000;
    // The firmware id is the same as in the variant test, but 0x0E goes unacknowledged, so the
    // steps stop before SettingsSupported can turn false.
    auto device = std::make_shared<NoAck0EDevice>(Setup(7, "GN3N.01.051.0000"));
    sim::SimBus::Instance().Plug(device);
    Open(7);
    ASSERT_TRUE(RunEventsUntil([&] { return dialog->InfoStepNow() == INFO_FAILED; }));
    RunEventsFor(200);  // the timer keeps ticking without traffic
    EXPECT_EQ(dialog->InfoStepNow(), INFO_FAILED);
    // 0x13 follows 0x0E in the expected order, so its absence shows the steps went no further.
    EXPECT_EQ(device->CommandsStartingWith({0x13}).size(), 0u);
    EXPECT_EQ(device->CommandsStartingWith({0x0E}).size(), 1u) << "queued once, however long it waits";
    // Still true, because no reply ever said otherwise.
    EXPECT_TRUE(dialog->SettingsSupported());
}

TEST_F(SettingsDialogTest, CloseRulesBeforeAndDuringAnUpdate)
{
    Plug(Setup(7, "GN3A.01.051.0000"));
    Open(7);
    dialog->Close();
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK) << "the close box before any update";

    // A fresh dialog, so the Exit click is not tried on one that is already closed.
    Open(7);
    auto* exitButton = Find<wxButton>("ID_BUTTON3");
    wxCommandEvent click(wxEVT_BUTTON, exitButton->GetId());
    // The click is processed by the button's handler and, as a command event, propagates up to the
    // dialog as a real click would.
    exitButton->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_ABORT) << "Exit";

    // An update that waits for a password-state answer that never comes: close requests
    // are consumed, and the unanswered query ends it with its own code.
    auto setup = Setup(7, "GN3A.01.051.0000");
    setup.unanswered = {0x2C};
    sim::ShortWaits::UnansweredPasswordPolls();
    // Emptied so the device plugged earlier does not stay on the bus beside the new one.
    sim::SimBus::Instance().Reset();
    Plug(setup);
    Open(7);
    dialog->Show();
    DialogAnswerer answerer;
    ClickBeginUpdate(dialog.get());
    // Both buttons are disabled while the update runs.
    EXPECT_FALSE(Find<wxButton>("ID_BUTTON1")->IsEnabled());
    // Found again, because the pointer taken earlier belonged to a dialog that Open has since
    // deleted.
    exitButton = Find<wxButton>("ID_BUTTON3");
    EXPECT_FALSE(exitButton->IsEnabled());
    EXPECT_EQ(Find<wxStaticText>("ID_STATICTEXT1")->GetLabel(), "Processing, please wait...");
    ASSERT_TRUE(RunEventsUntil([&] { return dialog->UpdateState() == UPD_WAIT_PASSWORD; }));
    // Close while the update waits changes nothing: the dialog stays shown and in the same state.
    dialog->Close();
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(dialog->UpdateState(), UPD_WAIT_PASSWORD);
    ASSERT_TRUE(RunEventsUntil([&] { return !dialog->IsShown(); }));
    EXPECT_EQ(dialog->GetReturnCode(), wxID_ABORT);
    ASSERT_EQ(answerer.seen.size(), 1u);
    // The error message carries only the numeric code, formatted with %d.
    EXPECT_EQ(answerer.seen[0].message, wxString::Format("Code (%d)", ERR_NO_PASSWORD_ANSWER));
    EXPECT_EQ(answerer.seen[0].title, "Error!");
}

TEST_F(SettingsDialogTest, ClosingEndsTheSessionOfAConnectedDeviceOnce)
{
    auto device = Plug(Setup(7, "GN3A.01.051.0000"));
    Open(7);
    ASSERT_TRUE(WaitInfoDone());
    // Deleting the dialog ends the device's session exactly once.
    dialog.reset();
    EXPECT_EQ(device->SessionsEnded(), 1);

    // A boot loader gets no session end.
    sim::SimBus::Instance().Reset();
    auto bootloader = std::make_shared<sim::SimBootloader>(USB_VENDOR_ID, 9, L"12345678", "greeting");
    sim::SimBus::Instance().Plug(bootloader);
    Open(MakeRecord(9, L"12345678", L"Boot", L"", L"GN4P.01.075.0000", 18));
    // Waiting for the connection makes sure there is a session the dialog could have ended.
    ASSERT_TRUE(RunEventsUntil([&] { return dialog->Device()->IsConnected(); }));
    dialog.reset();
    // No command beginning with 0x2C reaches the boot loader.
    for (const Bytes& c : bootloader->Commands()) EXPECT_NE(c[0], 0x2C);
}

TEST_F(SettingsDialogTest, FramesStillQueuedAreFreedWithTheDialog)
{
    // Run under the address sanitizer, a payload copy left behind is reported as a leak.
    auto device = Plug(Setup(7, "GN3A.01.051.0000"));
    Open(7);
    ASSERT_TRUE(WaitInfoDone());
    // Twenty identification frames reach the link after the steps are done, and no events are
    // handled while the test sleeps.
    for (int i = 0; i < 20; ++i) device->SendFrame(device->IdentificationMessage());
    wxMilliSleep(100);  // the link queues them; no event is handled meanwhile
    // Unplugged so nothing more arrives; the dialog is then deleted while the frames still wait in
    // its queue.
    sim::SimBus::Instance().Unplug(device);
    wxMilliSleep(50);
    dialog.reset();
}

TEST_F(SettingsDialogTest, ValueLabelsShowTheDevicesTextsAsTheyAre)
{
    Open(7);
    const std::pair<DeviceInfoField, const char*> fields[] = {
        {FIELD_DEVICE_FW, "wxID_ANY"}, {FIELD_SERIAL_NUMBER, "ID_STATICTEXT6"}, {FIELD_IMEI, "ID_STATICTEXT3"},
        {FIELD_GSM_FW, "ID_STATICTEXT4"}, {FIELD_GPS_FW, "ID_STATICTEXT5"},   {FIELD_SRD_FW, "ID_STATICTEXT7"}};
    for (const auto& [field, name] : fields) {
        // GetLabelText drops mnemonic ampersands, so getting A&B back unchanged shows that
        // SetInfoText puts the text up to be shown exactly as given.
        dialog->SetInfoText(field, wxString("A&B ") + name);
        EXPECT_EQ(Find<wxStaticText>(name)->GetLabelText(), wxString("A&B ") + name);
    }
    const unsigned char bytes[4] = {1, 0, 255, 42};
    // Each byte is written in decimal and the bytes are joined by dots; 255 stays 255, so the
    // bytes are read as unsigned.
    EXPECT_EQ(SettingsDialog::FormatVersion(bytes), "1.0.255.42");
}

TEST_F(SettingsDialogTest, StandInImageIsNeverBurned)
{
    const int index = FirstImageFor(7);
    if (!FirmwareIsStandIn(index)) GTEST_SKIP() << "the package holds a real image for this class";
    auto device = Plug(Setup(7, "GN3A.01.051.0000"));
    Open(7);
    ASSERT_TRUE(WaitInfoDone());
    // The count of commands sent so far, all of them from the information steps, to compare with
    // after the refused start.
    const size_t before = device->Commands().size();
    // Off only around the click and the call below, and turned on again before the checks so later
    // tests find it on.
    g_allowStandInBurn = false;
    ClickBeginUpdate(dialog.get());
    // A direct call is refused too while the flag is off.
    EXPECT_FALSE(dialog->StartUpdate());
    RunEventsFor(100);
    g_allowStandInBurn = true;
    EXPECT_EQ(device->Commands().size(), before) << "nothing is sent to the device";
    EXPECT_EQ(StatusUnwrapped(), SettingsDialog::STAND_IN_REFUSED);
    // After the refusal, Begin Update stays disabled and only Exit can be pressed, with the state
    // and the busy flag back to idle.
    EXPECT_FALSE(Find<wxButton>("ID_BUTTON1")->IsEnabled());
    EXPECT_TRUE(Find<wxButton>("ID_BUTTON3")->IsEnabled());
    EXPECT_EQ(dialog->UpdateState(), UPD_IDLE);
    EXPECT_EQ(dialog->Busy(), BUSY_IDLE);
}

// The refusal is read whole at the dialog's default size: the status text holds all of
// it, broken into lines only where it had spaces, and those lines, measured with the
// control's font, fit within the control.
TEST_F(SettingsDialogTest, StandInRefusalIsReadableWholeAtTheDefaultSize)
{
    if (!FirmwareIsStandIn(FirstImageFor(7))) GTEST_SKIP() << "the package holds a real image for this class";
    Open(7);
    dialog->Show();
    // Events are run after Show so the dialog is laid out at its default size before the click.
    RunEventsFor(100);
    g_allowStandInBurn = false;
    ClickBeginUpdate(dialog.get());
    // Turned on again right after the click, which has already set the status.
    g_allowStandInBurn = true;
    RunEventsFor(100);

    wxStaticText* status = Find<wxStaticText>("ID_STATICTEXT1");
    // At least one break proves the text was wrapped; the unwrapped comparison then shows that
    // each break took the place of a space.
    EXPECT_GT(status->GetLabelText().Freq('\n'), 0) << "the text is longer than one line of the control";
    EXPECT_EQ(StatusUnwrapped(), SettingsDialog::STAND_IN_REFUSED);

    // Measured with the control's own font, since the DC's default font could give other widths.
    wxClientDC dc(status);
    dc.SetFont(status->GetFont());
    wxCoord width = 0, height = 0;
    // Gives the width of the widest line and the height of all lines together.
    dc.GetMultiLineTextExtent(status->GetLabelText(), &width, &height);
    const wxSize client = status->GetClientSize();
    EXPECT_LE(width, client.x) << status->GetLabelText();
    EXPECT_LE(height, client.y) << status->GetLabelText();
    // Nothing clips the control: it lies within its panel, and within the dialog.
    EXPECT_TRUE(wxRect(status->GetParent()->GetClientSize()).Contains(status->GetRect()));
    // GetRect is relative to the panel, so the screen position is turned into dialog client
    // coordinates for the second check.
    const wxRect inDialog(dialog->ScreenToClient(status->GetScreenPosition()), status->GetSize());
    EXPECT_TRUE(wxRect(dialog->GetClientSize()).Contains(inDialog));
}

TEST_F(SettingsDialogTest, TheRunningPhasesBoxBlinksAndIsTickedWhenItEnds)
{
    // The box is only sampled between events: a read phase of many blink periods lets
    // the sampling see both of its states however loaded the machine is.
    g_appTimings.blinkMs = 5;
    g_appTimings.updateTickMs = 10;
    Plug(Setup(7, "GN3A.01.051.0000"));
    Open(7);
    dialog->Show();
    ASSERT_TRUE(WaitInfoDone());
    DialogAnswerer answerer;
    ClickBeginUpdate(dialog.get());
    auto* readBox = Find<wxCheckBox>("ID_CHECKBOX1");
    std::set<int> seenWhileReading;
    ASSERT_TRUE(RunEventsUntil([&] {
        // Each evaluation of the condition is one sample; the box is recorded only while the read
        // phase runs.
        if (dialog->UpdateState() == UPD_READ_SETTINGS) seenWhileReading.insert(readBox->Get3StateValue());
        return dialog->UpdateState() == UPD_WAIT_BURN;
    }));
    // Seeing both the unchecked and the undetermined state means the box blinked.
    EXPECT_EQ(seenWhileReading.count(wxCHK_UNDETERMINED), 1u);
    EXPECT_EQ(seenWhileReading.count(wxCHK_UNCHECKED), 1u);
    // Once the read phase ends, its box is ticked and its gauge is full.
    EXPECT_EQ(readBox->Get3StateValue(), wxCHK_CHECKED);
    EXPECT_EQ(Find<wxGauge>("ID_GAUGE2")->GetValue(), 100);
    // The burn's box blinks now; the read box stays ticked.
    std::set<int> burnStates;
    auto* burnBox = Find<wxCheckBox>("ID_CHECKBOX2");
    // The result is not asserted; the size check below reports a burn box that never changed.
    RunEventsUntil([&] {
        burnStates.insert(burnBox->Get3StateValue());
        return burnStates.size() == 2;
    }, 2000);
    EXPECT_EQ(burnStates.size(), 2u);
    EXPECT_EQ(readBox->Get3StateValue(), wxCHK_CHECKED);
}

TEST_F(SettingsDialogTest, StartOperationBeginsAtTheLoginOnlyOnce)
{
    // Product 9 with serial 12345678 is a boot loader, and no device is plugged for this test.
    Open(MakeRecord(9, L"12345678", L"Boot", L"", L"GN4P.01.075.0000", FirstImageFor(9)));
    ASSERT_TRUE(dialog->BootloaderMode());
    // StartUpdate needs no connected device: it returns true and sets UPD_LOGIN and BUSY_RUNNING
    // at once.
    EXPECT_TRUE(dialog->StartUpdate());
    EXPECT_EQ(dialog->UpdateState(), UPD_LOGIN) << "the login even in boot-loader mode";
    EXPECT_EQ(dialog->Busy(), BUSY_RUNNING);
    EXPECT_FALSE(dialog->StartUpdate()) << "an update runs already";
}
