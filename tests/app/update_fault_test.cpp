// Updates that go wrong, through the main window and the update dialog: each fault ends
// in its result code and error box, never in a success report, and the main window
// comes back and scans again.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app/update_machine.h"
#include "tests/app/update_flow_fixture.h"

namespace {

using sim::Bytes;

// A settings device that drops one kind of command: neither acknowledged nor answered.
class DroppingDevice : public sim::SimSettingsDevice {
public:
    using SimSettingsDevice::SimSettingsDevice;
    std::function<bool(const Bytes&)> drop;   // true: the frame is dropped
    std::function<bool(const Bytes&)> leave;  // true: the device leaves the bus on it

protected:
    void OnFrame(const sim::ReceivedFrame& frame) override
    {
        if (!frame.headerInclusive && leave && leave(frame.payload)) {
            sim::SimBus::Instance().Unplug(shared_from_this());
            return;
        }
        if (!frame.headerInclusive && drop && drop(frame.payload)) return;
        SimSettingsDevice::OnFrame(frame);
    }
};

Bytes Reply(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

class UpdateFaultTest : public UpdateFlowFixture {
protected:
    // Runs the update of the one listed device and checks what every fault shares: an
    // error box with the code, no success report, the main window back and scanning.
    void RunAndExpectError(int code)
    {
        ASSERT_TRUE(OpenMainWindow(1));
        UpdateAnswerer answerer(ClickBeginUpdateWhenReady);
        ClickSelect();
        seen = answerer.seen;
        EXPECT_TRUE(answerer.SawBoxStartingWith(wxString::Format("Code (%d)", code))) << Boxes();
        EXPECT_FALSE(answerer.SawBox("Update Ok!"));
        EXPECT_FALSE(FrameClosed());
        EXPECT_TRUE(ShownByProgram(frame));
    }

    std::string Boxes() const
    {
        std::string all;
        for (const DialogAnswerer::Seen& s : seen) all += std::string(s.message.utf8_str()) + " | ";
        return all;
    }

    std::vector<DialogAnswerer::Seen> seen;
};

}  // namespace

TEST_F(UpdateFaultTest, LinkLostDuringTheReadStopsBeforeTheBurn)
{
    auto device = PlugDevice(7, "GN3A.01.050.0000");
    device->UnplugOnRead(40);
    g_linkTimings.ackWaitMs = 200;  // the read the device left on waits in vain
    RunAndExpectError(ERR_READ_LINK_LOST);
    EXPECT_EQ(device->Reads().size(), 40u);
    EXPECT_EQ(device->Restarts(), 0);
    EXPECT_EQ(device->Bootloader(), nullptr);
}

TEST_F(UpdateFaultTest, UnacknowledgedReadStopsBeforeTheBurn)
{
    auto device = PlugSetup<DroppingDevice>(DeviceSetup(7, "GN3A.01.050.0000"));
    device->drop = [](const Bytes& p) { return p.size() == 2 && p[0] == 0x03 && p[1] == 130; };
    g_appTimings.lateAckWaitMs = 300;  // the dropped read is meant to run out of time
    RunAndExpectError(ERR_READ_NOT_ACKNOWLEDGED);
    EXPECT_EQ(device->Reads().back(), 129) << "the dropped read of 130 is never recorded";
    EXPECT_EQ(device->Bootloader(), nullptr) << "nothing was burned";
    EXPECT_TRUE(device->Writes().empty());
}

// The report that carries the restart request's frame: start byte, length 1, the command.
bool IsRestartRequest(const unsigned char* report, size_t length)
{
    return length > 3 && report[1] == 0xBE && report[2] == 0x01 && report[3] == 0xFC;
}

// A burn that fails after the restart request leaves the device in its boot loader, and
// its update from there brings back factory values, or the device is back already,
// perhaps with them: the box lists every setting read from it. A device that never left
// still holds them, and nothing is added, also when its link opened it again after the
// request's write failed.
TEST_F(UpdateFaultTest, BurnerFailuresArePassedThrough)
{
    enum class Restart { TAKEN, TAKEN_NO_BOOTLOADER, LOST, REFUSED };
    const struct {
        const char* name;
        std::function<void(sim::SimBootloader&)> setup;
        int code;
        Restart restart = Restart::TAKEN;
        bool back = false;  // the device runs its firmware again by the time the box comes
    } cases[] = {
        {"error reply", [](sim::SimBootloader& b) {
             b.SetScript([](size_t i, const std::string&, bool) {
                 return i == 3 ? std::optional<Bytes>(Reply("_ER_")) : std::nullopt;
             });
         }, ERR_BOOTLOADER},
        {"no reply", [](sim::SimBootloader& b) {
             b.SetScript([](size_t i, const std::string&, bool) {
                 return i == 2 ? std::optional<Bytes>(Bytes{}) : std::nullopt;
             });
         }, ERR_REPLY_TIMEOUT},
        {"no greeting", [](sim::SimBootloader& b) { b.SetGreeting(sim::SimBootloader::Greeting::Never); },
         ERR_NO_GREETING},
        // Listed and opened, but every write fails: no handshake ever reaches it.
        {"the boot loader takes no write", [](sim::SimBootloader& b) { b.SetWritesFail(true); }, ERR_NO_GREETING},
        {"the reply to the end record is lost, the device is back", [](sim::SimBootloader& b) { b.LoseEndReply(); },
         ERR_REPLY_TIMEOUT, Restart::TAKEN, true},
        {"the device leaves, its boot loader never appears", nullptr, ERR_BOOTLOADER, Restart::TAKEN_NO_BOOTLOADER},
        {"the restart request is lost", nullptr, ERR_BOOTLOADER, Restart::LOST},
        {"the restart request's write is refused", nullptr, ERR_BOOTLOADER, Restart::REFUSED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_linkTimings.replyWaitMs = 200;
        auto device = PlugDevice(4, "GN1A.01.040.0000");
        if (c.setup) device->SetBootloaderSetup(c.setup);
        const bool kept = c.restart == Restart::LOST || c.restart == Restart::REFUSED;  // never left
        if (c.restart != Restart::TAKEN) g_linkTimings.linkWaitSteps = 20;  // the burner's link opens nothing
        if (c.restart == Restart::REFUSED) {
            device->SetWriteRefusal(IsRestartRequest);
        } else if (c.restart != Restart::TAKEN) {
            sim::SimSettingsDevice* raw = device.get();
            device->SetOnRestartRequest([raw, leaves = c.restart == Restart::TAKEN_NO_BOOTLOADER] {
                if (leaves) raw->LeaveForBootloader();
                return false;
            });
        }
        // Every setting the update reads and would write back.
        wxString ids;
        for (const auto& [id, elements] : device->Settings())
            if (id >= 4 && id <= 202 && id != 127 && (id <= 60 || id >= 120))
                ids += wxString::Format("%s%d", ids.empty() ? "" : ", ", id);
        ASSERT_FALSE(ids.empty());
        RunAndExpectError(c.code);
        ASSERT_FALSE(seen.empty());
        wxString box = wxString::Format("Code (%d)", c.code);
        if (c.back) {
            box += "\nThe device restarted during the update and runs its firmware again, but its settings may "
                   "have been reset.";
        } else if (!kept) {
            box += "\nThe device did not come back running its firmware: it may be waiting in its boot loader, to "
                   "be updated from the list.";
        }
        if (!kept)
            box += "\nThe settings read from this device were not written back.\nSettings not written back (ids): " + ids;
        EXPECT_EQ(std::string(seen.back().message.utf8_str()), std::string(box.utf8_str()));
        EXPECT_EQ(device->Restarts(), c.back ? 1 : 0);
        EXPECT_TRUE(device->Writes().empty());
        if (c.restart == Restart::REFUSED) {
            EXPECT_EQ(device->RefusedWrites(), 1);
            EXPECT_GE(device->OpenCount(), 2) << "its link opened it again";
        }
        TearDown();
        SetUp();
    }
}

// The burner's link loses its boot loader again and again: the boot loader refuses the
// first handshakes, each refusal closes the link, and the link opens it again at once.
// All these losses come while the window holds for the device's own loss. Each holds the
// window only until its time after the loss is over, so together they hold it no longer
// than the last of them does, and the window does not fall behind the burn.
TEST_F(UpdateFaultTest, LostLinksHoldTheWindowOnlyUntilTheLastLossIsOverTime)
{
    constexpr int REFUSED = 6;
    g_appTimings.linkLostBlockMs = 300;
    auto device = PlugDevice(4, "GN1A.01.040.0000");
    device->SetBootloaderSetup([](sim::SimBootloader& b) {
        auto refused = std::make_shared<std::atomic<int>>(0);
        b.SetWriteRefusal([refused](const unsigned char*, size_t) { return ++*refused <= REFUSED; });
        b.SetScript([](size_t i, const std::string&, bool) {
            return i == 0 ? std::optional<Bytes>(Reply("_ER_")) : std::nullopt;
        });
    });

    // The holds the window makes, added up. The first one waits until the boot loader has
    // been opened again after its last refusal: every loss has been posted by then.
    static sim::SimSettingsDevice* s_device;
    static uint32_t s_heldMs;
    static int s_holds;
    s_device = device.get();
    s_heldMs = 0;
    s_holds = 0;
    struct Restore {
        decltype(SettingsDialog::HoldAfterLoss) saved = SettingsDialog::HoldAfterLoss;
        ~Restore() { SettingsDialog::HoldAfterLoss = saved; }
    } restore;
    SettingsDialog::HoldAfterLoss = [](uint32_t ms) {
        if (s_holds++ == 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (;;) {
                const std::shared_ptr<sim::SimBootloader> b = s_device->Bootloader();
                if ((b && b->OpenCount() > REFUSED) || std::chrono::steady_clock::now() > deadline) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        s_heldMs += ms;
        wxMilliSleep(ms);
    };

    RunAndExpectError(ERR_BOOTLOADER);
    ASSERT_NE(device->Bootloader(), nullptr);
    EXPECT_EQ(device->Bootloader()->RefusedWrites(), REFUSED);
    EXPECT_GE(s_holds, REFUSED + 1) << "every loss came to the window while the update ran";
    EXPECT_LT(s_heldMs, 2 * g_appTimings.linkLostBlockMs) << "held for " << s_holds << " losses";
}

TEST_F(UpdateFaultTest, DeviceThatNeverComesBackGives50)
{
    g_appTimings.bootWaitTicks = 50;
    auto device = PlugDevice(4, "GN1A.01.040.0000");
    device->SetComeBack(sim::ComeBack::NEVER);
    RunAndExpectError(ERR_NO_REBOOT);
    ASSERT_NE(device->Bootloader(), nullptr);
    EXPECT_TRUE(device->Bootloader()->EndAccepted());
}

TEST_F(UpdateFaultTest, DeviceUnpluggedDuringTheBurn)
{
    auto device = PlugDevice(4, "GN1A.01.040.0000");
    device->UnplugDuringBurn(100);
    g_linkTimings.linkWaitSteps = 20;
    g_linkTimings.replyWaitMs = 200;
    ASSERT_TRUE(OpenMainWindow(1));
    UpdateAnswerer answerer(ClickBeginUpdateWhenReady);
    ClickSelect();
    EXPECT_TRUE(answerer.SawBoxStartingWith("Code (")) << "the burner's failure";
    EXPECT_FALSE(answerer.SawBox("Update Ok!"));
    EXPECT_TRUE(ShownByProgram(frame));
}

TEST_F(UpdateFaultTest, DeviceUnpluggedDuringTheLogin)
{
    auto device = PlugSetup<DroppingDevice>(DeviceSetup(7, "GN3A.01.050.0000"));
    device->leave = [](const Bytes& p) { return p == Bytes{0x2C, 0xAA}; };
    g_linkTimings.ackWaitMs = 200;  // every query after the loss waits in vain
    sim::ShortWaits::UnansweredPasswordPolls();
    RunAndExpectError(ERR_NO_PASSWORD_ANSWER);
    EXPECT_TRUE(device->Reads().empty());
    EXPECT_EQ(device->Bootloader(), nullptr);
}

TEST_F(UpdateFaultTest, RefusedImageGives254)
{
    // A record whose image belongs to another family: the device object refuses it.
    auto device = PlugDevice(7, "GN3A.01.050.0000");
    const int otherFamily = FirstImageFor(9);
    ASSERT_GE(otherFamily, 0);
    SettingsDialog dialog(nullptr, MakeRecord(7, L"00077001", L"Tracker", L"GN3A.01.050.0000", L"GN4P", otherFamily));
    dialog.Show();
    DialogAnswerer answerer;
    ClickBeginUpdateWhenReady(&dialog);
    ASSERT_TRUE(RunEventsUntil([&] { return !dialog.IsShown(); }, 30000));
    EXPECT_EQ(dialog.ResultCode(), ERR_FIRMWARE_REJECTED);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_ABORT);
    ASSERT_FALSE(answerer.seen.empty());
    EXPECT_EQ(answerer.seen.back().message, "Code (254)");
    EXPECT_EQ(device->Bootloader(), nullptr);
}
