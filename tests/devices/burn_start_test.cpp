#include <gtest/gtest.h>

#include <memory>

#include "devices/device_classes.h"
#include "firmware/firmware_catalogue.h"
#include "tests/devices/device_test_support.h"

using devtest::AbsentRecord;
using devtest::FakeOwner;
using devtest::WaitFor;

TEST(StartBurn, StartsOnceAndEndsWithTheObject)
{
    devtest::ShortWaits waits;
    g_linkTimings.burnerPauseMs = 5;
    g_linkTimings.bootloaderPauseMs = 5;
    g_linkTimings.linkWaitSteps = 3;
    FakeOwner owner;
    std::unique_ptr<oxr_device> device(CreateDialogDevice(&owner, AbsentRecord(7), true));
    ASSERT_TRUE(device->SelectFirmware(&firmwareCatalogue[9]));
    EXPECT_EQ(device->GetBurnPercent(), 0);
    EXPECT_EQ(device->StartBurn(), -1);
    EXPECT_EQ(device->StartBurn(), -1);  // a second call starts no second burner
    // The boot loader never appears: the burner reports it. By then a device that was
    // already in its boot loader has lost its own link to the burner's.
    EXPECT_TRUE(WaitFor([&] {
        owner.Dispatch();
        return owner.burnResult != 0;
    }));
    EXPECT_EQ(owner.burnResult, ERR_BOOTLOADER);
    EXPECT_FALSE(device->HasLink());
    EXPECT_FALSE(device->IsConnected());
    device.reset();  // ends the idling burner
}
