// Whole updates as the user runs them: "Select" in the main window, "Begin Update" in
// the update dialog, against simulated devices, with every box answered.
#include <wx/choicdlg.h>
#include <wx/textdlg.h>

#include "tests/app/update_flow_fixture.h"

namespace {

using UpdateFlowTest = UpdateFlowFixture;

}  // namespace

// ClickSelect returns only once the modal update dialog has ended, so every check below sees the
// finished update; the answerer presses Begin Update when the dialog is ready and accepts every
// box.
TEST_F(UpdateFlowTest, OneDeviceIsUpdatedAndTheProgramEnds)
{
    auto device = PlugDevice(7, "GN3E.01.050.0000");
    ASSERT_TRUE(OpenMainWindow(1));
    UpdateAnswerer answerer(ClickBeginUpdateWhenReady);
    ClickSelect();

    EXPECT_EQ(answerer.dialogs, 1);
    EXPECT_FALSE(answerer.parentShown) << "the main window is hidden while the dialog runs";
    EXPECT_TRUE(answerer.SawBox("Update Ok!"));
    EXPECT_EQ(FirstArrivals(device->Reads()), ReadOrder());
    EXPECT_EQ(device->Restarts(), 1);
    EXPECT_EQ(device->FirmwareId(), "GN3E.01.051.0000") << "runs the package's firmware";
    EXPECT_EQ(device->CommandsStartingWith({0x2C, 0xAA}).size(), 2u) << "one login before, one after the burn";
    // With fewer than two updatable devices a successful update ends the program.
    EXPECT_TRUE(FrameClosed());
    // frame is still a live pointer here, because FrameClosed only finds it scheduled for
    // destruction and TearDown processes the pending deletion; the window must also be hidden by
    // the program's own Hide.
    EXPECT_FALSE(ShownByProgram(frame));
}

TEST_F(UpdateFlowTest, WithTwoUpdatableDevicesTheWindowComesBackAndRescans)
{
    auto first = PlugDevice(7, "GN3E.01.050.0000", L"00077001");
    PlugDevice(4, "GN1A.01.040.0000", L"00077002");
    ASSERT_TRUE(OpenMainWindow(2));
    // Two updatable devices are needed so that a successful update keeps the program running
    // instead of closing the window as in the single-device test.
    ASSERT_EQ(frame->Scan().updatableCount, 2u);
    UpdateAnswerer answerer(ClickBeginUpdateWhenReady);
    ClickSelect();
    // This is fetched after the update so a failure can report how far the boot loader got; it may
    // be null, hence the guards in the message.
    auto bootloader = first->Bootloader();
    EXPECT_TRUE(answerer.SawBox("Update Ok!"))
        << "restarts " << first->Restarts() << ", plugged " << first->Plugged() << ", opens " << first->OpenCount()
        << ", boot loader end " << (bootloader && bootloader->EndAccepted()) << " restarted "
        << (bootloader && bootloader->Restarted()) << " lines " << (bootloader ? bootloader->Lines().size() : 0);
    EXPECT_FALSE(FrameClosed());
    EXPECT_TRUE(ShownByProgram(frame));
    // Emptying the list first means the wait below can only pass if a new scan fills it again, not
    // because rows from before the update are still there.
    list->DeleteAllItems();
    EXPECT_TRUE(RunEventsUntil([&] { return list->GetItemCount() == 2; })) << "a fresh scan follows";
}

TEST_F(UpdateFlowTest, WrongPasswordThenTheRightOne)
{
    auto device = PlugDevice(4, "GN1A.01.040.0000");
    device->SetPassword("Pass123");
    ASSERT_TRUE(OpenMainWindow(1));
    std::vector<wxString> queries;
    int typed = 0;
    // The first password query gets the wrong-case password and every later one gets the right
    // one; every other dialog and box is accepted with wxID_OK.
    UpdateAnswerer answerer(ClickBeginUpdateWhenReady, [&](wxDialog* d) {
        if (auto* entry = dynamic_cast<wxPasswordEntryDialog*>(d)) {
            queries.push_back(entry->GetTitle());
            entry->SetValue(typed++ == 0 ? "pass123" : "Pass123");
        }
        return static_cast<int>(wxID_OK);
    });
    ClickSelect();
    // Asked twice before the burn (wrong, right) and once more by the new firmware.
    ASSERT_GE(queries.size(), 2u);
    EXPECT_EQ(queries[0], "Enter password");
    // One command starting 0x2C 0x55 is expected per password query answered, wrong or right,
    // however many queries the new firmware adds.
    EXPECT_EQ(device->CommandsStartingWith({0x2C, 0x55}).size(), queries.size());
    EXPECT_EQ(FirstArrivals(device->Reads()), ReadOrder());
    EXPECT_TRUE(answerer.SawBox("Update Ok!"));
    EXPECT_TRUE(FrameClosed());
}

TEST_F(UpdateFlowTest, CancelledPasswordQueryKeepsTheWindowAndRescans)
{
    auto device = PlugDevice(4, "GN1A.01.040.0000");
    device->SetPassword("Pass123");
    ASSERT_TRUE(OpenMainWindow(1));
    UpdateAnswerer answerer(ClickBeginUpdateWhenReady, [](wxDialog* d) {
        // Only the password entry is cancelled; the update dialog itself still gets wxID_OK.
        return static_cast<int>(dynamic_cast<wxPasswordEntryDialog*>(d) ? wxID_CANCEL : wxID_OK);
    });
    ClickSelect();
    ASSERT_EQ(answerer.seen.size(), 2u) << "the update dialog and the password query, no box";
    EXPECT_TRUE(device->Reads().empty());
    EXPECT_EQ(device->Restarts(), 0);
    EXPECT_FALSE(FrameClosed());
    EXPECT_TRUE(ShownByProgram(frame));
    list->DeleteAllItems();
    EXPECT_TRUE(RunEventsUntil([&] { return list->GetItemCount() == 1; }));
}

TEST_F(UpdateFlowTest, UnansweredPasswordQueryIsAnErrorAndKeepsTheWindow)
{
    sim::FamilyDeviceSetup setup = DeviceSetup(7, "GN3A.01.050.0000");
    // Commands starting 0x2C go unanswered, so the login's password query never gets its reply.
    setup.unanswered = {0x2C};
    auto device = PlugSetup<sim::SimSettingsDevice>(setup);
    sim::ShortWaits::UnansweredPasswordPolls();
    ASSERT_TRUE(OpenMainWindow(1));
    UpdateAnswerer answerer(ClickBeginUpdateWhenReady);
    ClickSelect();
    EXPECT_TRUE(answerer.SawBox(wxString::Format("Code (%d)", ERR_NO_PASSWORD_ANSWER)));
    // Six queries are expected, as in the machine test of the same case: the first query and one
    // repeat every twenty polls.
    EXPECT_EQ(device->CommandsStartingWith({0x2C, 0xAA}).size(), 6u);
    EXPECT_TRUE(device->Reads().empty());
    EXPECT_EQ(device->Restarts(), 0);
    EXPECT_FALSE(FrameClosed());
    EXPECT_TRUE(ShownByProgram(frame));
}

TEST_F(UpdateFlowTest, DeviceInItsBootLoaderIsOnlyBurned)
{
    const int classIndex = sim::ClassIndexOfProduct(9);
    // The product 9 device is made and then unplugged, so only the boot loader is on the bus when
    // the window scans; the boot loader restarts into that device once the burn ends.
    auto after = PlugDevice(9, "GN4P.01.070.0000", L"00077009");
    sim::SimBus::Instance().Unplug(after);  // comes only with the new firmware
    auto bootloader = std::make_shared<sim::SimBootloader>(USB_VENDOR_ID, 9, sim::BootloaderSerial(classIndex),
                                                           sim::BootloaderGreeting(classIndex));
    bootloader->SetRestartInto(after);
    sim::SimBus::Instance().Plug(bootloader);
    ASSERT_TRUE(OpenMainWindow(1));
    int choices = 0;
    // This uses ClickBeginUpdate rather than the WhenReady answerer; any single-choice dialog gets
    // its first entry selected and is accepted, and exactly one is expected.
    UpdateAnswerer answerer(ClickBeginUpdate, [&](wxDialog* d) {
        if (auto* choice = dynamic_cast<wxSingleChoiceDialog*>(d)) {
            ++choices;
            choice->SetSelection(0);
        }
        return static_cast<int>(wxID_OK);
    });
    ClickSelect();
    EXPECT_EQ(choices, 1);
    EXPECT_TRUE(answerer.SawBox("Update Ok!"));
    EXPECT_TRUE(bootloader->EndAccepted());
    EXPECT_EQ(bootloader->BadLines(), 0);
    // No command sent to the boot loader may start with 0x2C, the byte the login commands in the
    // other tests begin with.
    for (const sim::Bytes& c : bootloader->Commands()) EXPECT_NE(c[0], 0x2C) << "no login";
    EXPECT_TRUE(after->Reads().empty());
    EXPECT_TRUE(after->Writes().empty());
}

TEST_F(UpdateFlowTest, VariantNDeviceHasNoSettingsRows)
{
    // This is an N-variant firmware id; the update must still burn the device and restart it once,
    // yet read and write no setting.
    auto device = PlugDevice(7, "GN3N.01.017.0000");
    ASSERT_TRUE(OpenMainWindow(1));
    UpdateAnswerer answerer(ClickBeginUpdateWhenReady);
    ClickSelect();
    EXPECT_TRUE(answerer.SawBox("Update Ok!"));
    EXPECT_TRUE(device->Reads().empty());
    EXPECT_TRUE(device->Writes().empty());
    EXPECT_EQ(device->Restarts(), 1);
}
