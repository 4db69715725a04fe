// The write-back after the burn through the main window and the update dialog: what the
// user is told when a setting does not reach the device again, and the fifth
// generation's maintenance note.
#include <functional>
#include <memory>

#include "app/update_machine.h"
#include "app/app_timing.h"
#include "tests/app/update_flow_fixture.h"

namespace {

using sim::Bytes;

// A settings device that leaves the bus at its second password-state query, that is at
// the login after the burn.
class LeavesAtSecondLogin : public sim::SimSettingsDevice {
public:
    using SimSettingsDevice::SimSettingsDevice;

protected:
    void OnFrame(const sim::ReceivedFrame& frame) override
    {
        if (!frame.headerInclusive && frame.payload == Bytes{0x2C, 0xAA} && Restarts() > 0) {
            sim::SimBus::Instance().Unplug(shared_from_this());
            return;
        }
        SimSettingsDevice::OnFrame(frame);
    }
};

class UpdateWriteBackTest : public UpdateFlowFixture {
protected:
    // Runs the update of the one listed device.
    void RunUpdate()
    {
        ASSERT_TRUE(OpenMainWindow(1));
        answerer = std::make_unique<UpdateAnswerer>(ClickBeginUpdateWhenReady);
        ClickSelect();
    }

    // The text of the last box shown.
    wxString LastBox() const { return answerer->seen.empty() ? wxString() : answerer->seen.back().message; }

    std::unique_ptr<UpdateAnswerer> answerer;
};

}  // namespace

TEST_F(UpdateWriteBackTest, EverySettingComesBack)
{
    auto device = PlugDevice(4, "GN1A.01.040.0000");
    RunUpdate();
    EXPECT_TRUE(answerer->SawBox("Update Ok!"));
    EXPECT_FALSE(device->Writes().empty());
    EXPECT_EQ(device->MalformedWrites(), 0);
    EXPECT_TRUE(FrameClosed());
}

TEST_F(UpdateWriteBackTest, RefusedWriteIsReportedAndNeverCalledSuccess)
{
    auto device = PlugDevice(4, "GN1A.01.040.0000");
    device->SetRefusedWrites({10});
    g_appTimings.lateAckWaitMs = 300;  // the refused write is meant to run out of time
    RunUpdate();
    EXPECT_TRUE(answerer->SawBox("Write abort at index 10"));
    int aborts = 0;
    for (const DialogAnswerer::Seen& s : answerer->seen) aborts += s.message.StartsWith("Write abort");
    EXPECT_EQ(aborts, 1) << "nothing after the refused write was sent";
    EXPECT_FALSE(answerer->SawBox("Update Ok!"));
    EXPECT_TRUE(LastBox().StartsWith(wxString::Format("Code (%d)\n", ERR_SETTINGS_NOT_WRITTEN))) << LastBox();
    // The ids before the refused one came back; the refused one and (the link sends its
    // unacknowledged frame again ahead of the later ones) those after it are listed.
    EXPECT_TRUE(LastBox().Contains("(ids): 10, 11,")) << LastBox();
    EXPECT_TRUE(LastBox().Contains(" 40,")) << LastBox();
    EXPECT_FALSE(device->Writes().empty());
    EXPECT_FALSE(FrameClosed());
    EXPECT_TRUE(ShownByProgram(frame));
}

TEST_F(UpdateWriteBackTest, UnpluggedDuringTheWriteBack)
{
    auto device = PlugDevice(4, "GN1A.01.040.0000");
    device->UnplugOnWrite(5);
    g_linkTimings.ackWaitMs = 200;  // the write the device left on waits in vain
    RunUpdate();
    EXPECT_FALSE(answerer->SawBox("Update Ok!"));
    EXPECT_TRUE(LastBox().StartsWith(wxString::Format("Code (%d)\n", ERR_SETTINGS_NOT_WRITTEN))) << LastBox();
    EXPECT_TRUE(LastBox().Contains("not every setting was written back")) << LastBox();
    EXPECT_TRUE(ShownByProgram(frame));
}

TEST_F(UpdateWriteBackTest, UnpluggedAtTheLoginAfterTheBurn)
{
    auto device = PlugSetup<LeavesAtSecondLogin>(DeviceSetup(4, "GN1A.01.040.0000"));
    g_linkTimings.ackWaitMs = 200;  // every query after the loss waits in vain
    sim::ShortWaits::UnansweredPasswordPolls();
    RunUpdate();
    EXPECT_FALSE(answerer->SawBox("Update Ok!"));
    EXPECT_TRUE(LastBox().StartsWith(wxString::Format("Code (%d)\n", ERR_NO_PASSWORD_ANSWER))) << LastBox();
    EXPECT_TRUE(LastBox().Contains("Settings not written back (ids):")) << LastBox();
    EXPECT_TRUE(device->Writes().empty());
    EXPECT_TRUE(ShownByProgram(frame));
}

TEST_F(UpdateWriteBackTest, MaintenanceNoteOfTheFifthGeneration)
{
    auto device = PlugDevice(11, "GN5P.01.070.0000");
    device->SetMaintenanceState(0);
    RunUpdate();
    EXPECT_TRUE(answerer->SawBox("Update OK, but the device needs maintenance!"));
    EXPECT_FALSE(answerer->SawBox("Update Ok!"));
    EXPECT_TRUE(FrameClosed()) << "still a success";
}
