// Two devices of the family on the bus, one of them selected in the main window: the
// burner's link opens the first device of the product id that reports the class's
// boot-loader serial, so a second such device could take the image meant for the
// selected one. The update either reaches the selected device alone or is refused
// before anything that starts a burn is sent, and never reports success for a device
// it did not touch.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/choicdlg.h>
#include <wx/listctrl.h>

#include "app/update_machine.h"
#include "tests/app/update_flow_fixture.h"

namespace {

const wchar_t* const EARLY_MARKER = L"1.0.0.0.0.0.A";
const wchar_t* const LATE_MARKER = L"12345678";

#define UNREACHABLE_START \
    "This device's boot loader reports a serial number that the tool cannot open, so the tool cannot update it"
const char* const UNREACHABLE_ALONE = UNREACHABLE_START ".";
const char* const UNREACHABLE_REFUSAL =
    UNREACHABLE_START ": the image would go into another device of this kind in its boot loader.";

// One device of a layout, in plug order: running its firmware, or in its boot loader
// under a serial text.
struct Placement {
    uint16_t productId;
    bool inBootloader;
    const wchar_t* serial;
};

// A placed device and what it held before the update.
struct Placed {
    std::shared_ptr<sim::SimSettingsDevice> running;
    std::shared_ptr<sim::SimBootloader> bootloader;
    std::string firmware;
    sim::SettingValues settings;
};

// A firmware each running device of the layouts can be updated from.
std::string RunningFirmware(uint16_t productId)
{
    return productId == 7 ? "GN3E.01.050.0000" : "GN4P.01.070.0000";
}

class BurnTargetTest : public UpdateFlowFixture {
protected:
    Placed Place(const Placement& p)
    {
        Placed placed;
        if (p.inBootloader) {
            const int classIndex = sim::ClassIndexOfProduct(p.productId);
            placed.bootloader = std::make_shared<sim::SimBootloader>(USB_VENDOR_ID, p.productId, p.serial,
                                                                     sim::BootloaderGreeting(classIndex));
            sim::SimBus::Instance().Plug(placed.bootloader);
        } else {
            placed.running = PlugDevice(p.productId, RunningFirmware(p.productId), p.serial);
            placed.firmware = placed.running->FirmwareId();
            placed.settings = placed.running->Settings();
        }
        return placed;
    }

    void SelectRow(long row)
    {
        wxListEvent event(wxEVT_LIST_ITEM_SELECTED, list->GetId());
        event.SetEventObject(list);
        event.m_itemIndex = row;
        list->GetEventHandler()->ProcessEvent(event);
    }

    // Nothing that starts a burn reached the device, and it holds what it held.
    static void ExpectUntouched(const Placed& d)
    {
        if (d.running) {
            EXPECT_TRUE(d.running->CommandsStartingWith({0xFC}).empty()) << "no restart into the boot loader";
            EXPECT_EQ(d.running->Bootloader(), nullptr);
            EXPECT_EQ(d.running->Restarts(), 0);
            EXPECT_EQ(d.running->FirmwareId(), d.firmware);
            EXPECT_EQ(d.running->Settings(), d.settings);
            EXPECT_TRUE(d.running->Writes().empty());
        } else {
            EXPECT_TRUE(d.bootloader->Commands().empty()) << "neither handshakes nor lines";
            EXPECT_FALSE(d.bootloader->EndAccepted());
        }
    }

    // The device came back with new firmware and had its settings written back (a
    // running device), or took a whole image (a boot loader).
    static void ExpectUpdated(const Placed& d)
    {
        if (d.running) {
            EXPECT_EQ(d.running->Restarts(), 1);
            EXPECT_NE(d.running->FirmwareId(), d.firmware);
            EXPECT_FALSE(d.running->Writes().empty()) << "the settings were written back";
        } else {
            EXPECT_TRUE(d.bootloader->EndAccepted());
            EXPECT_EQ(d.bootloader->BadLines(), 0);
        }
    }
};

}  // namespace

TEST_F(BurnTargetTest, TheBurnReachesTheSelectedDeviceOrNothing)
{
    const struct {
        const char* name;
        std::vector<Placement> devices;  // plug order; the list groups them by product id
        long row;                        // the list row selected
        size_t selected;                 // the device of that row
        const char* refusal;             // the box's second line; null: the update goes through
        // A device plugged in once "Begin Update" is pressed, and the refusal then only
        // the start of the box's second line.
        std::optional<Placement> afterBegin = std::nullopt;
    } layouts[] = {
        {"running device, a same-id boot loader waiting",
         {{9, false, L"00077001"}, {9, true, LATE_MARKER}}, 0, 0,
         "Another device of this kind is in its boot loader: unplug it, or update it first."},
        {"running device after a same-id boot loader in the list",
         {{7, true, EARLY_MARKER}, {7, false, L"00077001"}}, 1, 1,
         "Another device of this kind is in its boot loader: unplug it, or update it first."},
        {"two same-id boot loaders, the first row",
         {{11, true, LATE_MARKER}, {11, true, LATE_MARKER}}, 0, 0,
         "Another device of this kind is in its boot loader: unplug it, then update this one."},
        {"two same-id boot loaders, the second row",
         {{11, true, LATE_MARKER}, {11, true, LATE_MARKER}}, 1, 1,
         "Another device of this kind is in its boot loader: unplug it, then update this one."},
        // The burner's link asks for the class's marker, which the selected device does not
        // report: the other device would take the image whatever is unplugged.
        {"a boot loader under the early marker, a same-id one under the class's marker",
         {{8, true, EARLY_MARKER}, {8, true, LATE_MARKER}}, 0, 0, UNREACHABLE_REFUSAL},
        // Alone, it is refused at once all the same: no burner waits for it in vain.
        {"a boot loader under the early marker alone", {{8, true, EARLY_MARKER}}, 0, 0, UNREACHABLE_ALONE},
        {"a boot loader under the early marker, a same-id one plugged in once the update began",
         {{8, true, EARLY_MARKER}}, 0, 0, UNREACHABLE_START, Placement{8, true, LATE_MARKER}},
        {"running device, a boot loader of another product id",
         {{9, false, L"00077001"}, {10, true, LATE_MARKER}}, 0, 0, nullptr},
        // The burner's link asks for the class's marker alone: a same-id boot loader under
        // the other marker is out of its reach and shows as another serial number.
        {"running device, a same-id boot loader under the other marker",
         {{9, false, L"00077001"}, {9, true, EARLY_MARKER}}, 0, 0, nullptr},
        {"a boot loader under the class's marker, a same-id one under the early marker",
         {{8, true, EARLY_MARKER}, {8, true, LATE_MARKER}}, 1, 1, nullptr},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::vector<Placed> placed;
        for (const Placement& p : layout.devices) placed.push_back(Place(p));
        ASSERT_TRUE(OpenMainWindow(static_cast<int>(layout.devices.size())));
        SelectRow(layout.row);
        ASSERT_EQ(frame->SelectedRow(), static_cast<uint32_t>(layout.row));

        int endCode = wxID_NONE;
        std::thread lateArrival;
        UpdateAnswerer answerer(
            [&](SettingsDialog* dialog) {
                dialog->Bind(wxEVT_SHOW, [&endCode, dialog](wxShowEvent& e) {
                    if (!e.IsShown()) endCode = dialog->GetReturnCode();
                    e.Skip();
                });
                if (layout.afterBegin) {
                    // Comes while a burner would wait for its link to open a boot loader.
                    wxWindow* begin = wxWindow::FindWindowByName("ID_BUTTON1", dialog);
                    ASSERT_NE(begin, nullptr);
                    begin->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
                        lateArrival = std::thread([&] {
                            std::this_thread::sleep_for(std::chrono::milliseconds(300));
                            placed.push_back(Place(*layout.afterBegin));
                        });
                        e.Skip();
                    });
                }
                ClickBeginUpdateWhenReady(dialog);
            },
            [](wxDialog* d) {
                if (auto* choice = dynamic_cast<wxSingleChoiceDialog*>(d)) choice->SetSelection(0);
                return static_cast<int>(wxID_OK);
            });
        ClickSelect();
        if (lateArrival.joinable()) lateArrival.join();

        EXPECT_EQ(answerer.dialogs, 1);
        const Placed& selected = placed[layout.selected];
        if (layout.refusal) {
            const wxString box = wxString::Format("Code (%d)\n%s", ERR_BURN_TARGET_AMBIGUOUS, layout.refusal);
            ASSERT_FALSE(answerer.seen.empty());
            if (layout.afterBegin)
                EXPECT_TRUE(answerer.seen.back().message.StartsWith(box)) << answerer.seen.back().message;
            else
                EXPECT_EQ(std::string(answerer.seen.back().message.utf8_str()), std::string(box.utf8_str()));
            EXPECT_EQ(std::string(answerer.seen.back().title.utf8_str()), "Error!");
            EXPECT_FALSE(answerer.SawBox("Update Ok!"));
            EXPECT_EQ(endCode, wxID_ABORT);
            for (const Placed& d : placed) ExpectUntouched(d);
            if (layout.afterBegin) {
                EXPECT_EQ(placed.back().bootloader->OpenCount(), 0) << "no burner's link opened it";
            }
        } else {
            EXPECT_TRUE(answerer.SawBox("Update Ok!"));
            ExpectUpdated(selected);
            for (const Placed& d : placed)
                if (&d != &selected) ExpectUntouched(d);
        }
        EXPECT_TRUE(ShownByProgram(frame));
        // A boot loader that took its image has left the bus.
        const int plugged = static_cast<int>(sim::SimBus::Instance().Devices(USB_VENDOR_ID, 0).size());
        list->DeleteAllItems();
        EXPECT_TRUE(RunEventsUntil([&] { return list->GetItemCount() == plugged; })) << "a fresh scan follows";
        TearDown();
        SetUp();
    }
}

// After the restart request the burner's link may find a boot loader that cannot be the
// selected device, or two that it cannot tell apart: it burns neither. A device that
// restarts as it should is burned however slowly its boot loader answers.
TEST_F(BurnTargetTest, AfterTheRestartRequestOnlyTheSelectedDeviceIsBurned)
{
    enum class Fault {
        RESTART_LOST,
        RESTART_LOST_THEN_UNPLUGGED,
        LEAVES_LATE,
        LINK_DROPS_DURING_HANDSHAKES,
        SECOND_AT_RESTART,
        LATE_LINE_ANSWERS,
    };
    const char* const twoWaiting =
        "Code (30)\nTwo or more devices of this kind now wait in their boot loaders, and the tool cannot tell "
        "which is which: unplug all but one, then update it from the list.\nThe settings read from this device "
        "were not written back.\nSettings not written back (ids): ";
    const struct {
        const char* name;
        Fault fault;
        const char* box;  // the error box; null: the update goes through
        bool boxStartsSo = false;  // the box only starts with that text
    } cases[] = {
        {"the restart request is lost and another boot loader appears", Fault::RESTART_LOST, "Code (1)"},
        // The other boot loader was seen while the selected device still ran its firmware:
        // it stays another device once the selected one has gone.
        {"the restart request is lost, another boot loader appears, then the device is unplugged",
         Fault::RESTART_LOST_THEN_UNPLUGGED, "Code (1)", true},
        {"the device leaves late, after another boot loader appeared, and its own comes back after it",
         Fault::LEAVES_LATE, twoWaiting, true},
        {"the link drops during the handshakes and finds two boot loaders when it opens again",
         Fault::LINK_DROPS_DURING_HANDSHAKES, twoWaiting, true},
        {"two boot loaders when the link opens after the restart", Fault::SECOND_AT_RESTART, twoWaiting, true},
        {"every line answered late, within the reply wait", Fault::LATE_LINE_ANSWERS, nullptr},
    };
    constexpr uint16_t productId = 7;
    const int classIndex = sim::ClassIndexOfProduct(productId);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AppTimings savedApp = g_appTimings;
        auto device = PlugDevice(productId, RunningFirmware(productId));
        const std::string firmware = device->FirmwareId();
        const sim::SettingValues settings = device->Settings();
        auto other = std::make_shared<sim::SimBootloader>(USB_VENDOR_ID, productId, sim::BootloaderSerial(classIndex),
                                                          sim::BootloaderGreeting(classIndex));
        std::mutex repliesMutex;
        std::vector<std::thread> lateReplies;
        // Run one each at the end of the enumerations that follow the burner's link opening
        // the other boot loader. The first look still lists the selected device; a look
        // that finds it gone enumerates twice, the second time for the boot loaders.
        auto afterLooks = [other](std::vector<std::function<void()>> steps) {
            struct Steps {
                std::mutex mutex;
                std::vector<std::function<void()>> left;
                size_t next = 0;
            };
            auto state = std::make_shared<Steps>();
            state->left = std::move(steps);
            sim::SimBus::Instance().SetAfterEnumerate([state, other](uint16_t, uint16_t) {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (other->OpenCount() > 0 && state->next < state->left.size()) state->left[state->next++]();
            });
        };
        switch (c.fault) {
        case Fault::RESTART_LOST:
            device->SetOnRestartRequest([other] {
                sim::SimBus::Instance().Plug(other);
                return false;
            });
            break;
        case Fault::RESTART_LOST_THEN_UNPLUGGED:
            // The link wait runs out: the burner takes no boot loader.
            g_linkTimings.linkWaitSteps = 30;
            device->SetOnRestartRequest([other] {
                sim::SimBus::Instance().Plug(other);
                return false;
            });
            afterLooks({[device] { sim::SimBus::Instance().Unplug(device); }});
            break;
        case Fault::LEAVES_LATE: {
            // The device takes the restart request but leaves the bus only once the other
            // boot loader has been looked at; the next look finds the other one alone, and
            // the selected device's own boot loader appears right after that look.
            device->SetOnRestartRequest([other] {
                sim::SimBus::Instance().Plug(other);
                return false;
            });
            auto own = std::make_shared<std::shared_ptr<sim::SimBootloader>>();
            afterLooks({[device, own] { *own = device->LeaveForBootloader(); }, [] {},
                        [own] { sim::SimBus::Instance().Plug(*own); }});
            break;
        }
        case Fault::SECOND_AT_RESTART:
            device->SetOnRestartRequest([other] {
                sim::SimBus::Instance().Plug(other);
                return true;
            });
            break;
        case Fault::LINK_DROPS_DURING_HANDSHAKES:
            // The selected device's boot loader drops off the bus at its second handshake
            // and comes back behind another one plugged in meanwhile.
            device->SetBootloaderSetup([other](sim::SimBootloader& own) {
                own.GreetAfterHandshakes(1000000);
                own.DropAtHandshake(2, other);
            });
            break;
        case Fault::LATE_LINE_ANSWERS:
            // The first lines of the image are each answered 700 ms late, well inside the
            // burner's 1500 ms reply wait; together they keep the progress at 0 for longer
            // than the (shortened) limit on a silent burner.
            g_appTimings.burnSilenceLimitMs = 2500;
            device->SetBootloaderSetup([&](sim::SimBootloader& own) {
                sim::SimBootloader* bootloader = &own;
                own.SetScript([&, bootloader](size_t index, const std::string&, bool valid) -> std::optional<sim::Bytes> {
                    if (index >= 6 || !valid) return std::nullopt;
                    std::lock_guard<std::mutex> lock(repliesMutex);
                    lateReplies.emplace_back([bootloader] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(700));
                        bootloader->SendFrame(sim::Bytes{'_', 'N', 'L', '_'}, true);
                    });
                    return sim::Bytes{};
                });
            });
            break;
        }
        ASSERT_TRUE(OpenMainWindow(1));
        SelectRow(0);

        int endCode = wxID_NONE;
        UpdateAnswerer answerer([&](SettingsDialog* dialog) {
            dialog->Bind(wxEVT_SHOW, [&endCode, dialog](wxShowEvent& e) {
                if (!e.IsShown()) endCode = dialog->GetReturnCode();
                e.Skip();
            });
            ClickBeginUpdateWhenReady(dialog);
        });
        ClickSelect();
        {
            std::lock_guard<std::mutex> lock(repliesMutex);
            for (std::thread& t : lateReplies) t.join();
        }

        EXPECT_EQ(answerer.dialogs, 1);
        if (c.box) {
            ASSERT_FALSE(answerer.seen.empty());
            if (c.boxStartsSo)
                EXPECT_TRUE(answerer.seen.back().message.StartsWith(c.box)) << answerer.seen.back().message;
            else
                EXPECT_EQ(std::string(answerer.seen.back().message.utf8_str()), c.box);
            EXPECT_EQ(std::string(answerer.seen.back().title.utf8_str()), "Error!");
            EXPECT_FALSE(answerer.SawBox("Update Ok!"));
            EXPECT_EQ(endCode, wxID_ABORT);
            // The selected device keeps its firmware and settings; no boot loader took a line.
            EXPECT_EQ(device->Restarts(), 0);
            EXPECT_EQ(device->FirmwareId(), firmware);
            EXPECT_EQ(device->Settings(), settings);
            EXPECT_TRUE(device->Writes().empty());
            EXPECT_TRUE(other->Lines().empty());
            EXPECT_FALSE(other->EndAccepted());
            if (auto own = device->Bootloader()) {
                EXPECT_TRUE(own->Lines().empty());
            }
            EXPECT_EQ(other->Handshakes(), 0) << "neither greeted nor burned";
            if (c.fault == Fault::RESTART_LOST) {
                EXPECT_EQ(device->Bootloader(), nullptr) << "it never left";
            }
        } else {
            EXPECT_TRUE(answerer.SawBox("Update Ok!"));
            EXPECT_EQ(device->Restarts(), 1);
            EXPECT_NE(device->FirmwareId(), firmware);
            EXPECT_FALSE(device->Writes().empty()) << "the settings were written back";
        }
        g_appTimings = savedApp;
        TearDown();
        SetUp();
    }
}
