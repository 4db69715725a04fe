#include <gtest/gtest.h>

#include <memory>

#include <cwchar>

#include "devices/device_class_table.h"
#include "devices/device_classes.h"
#include "firmware/firmware_catalogue.h"
#include "tests/devices/device_test_support.h"

using devtest::AbsentRecord;
using devtest::FakeOwner;
using devtest::WaitFor;

namespace {

// A burner that gives up quickly when the boot loader never appears.
class BurnWaits : public devtest::ShortWaits {
public:
    BurnWaits()
    {
        g_linkTimings.burnerPauseMs = 5;
        g_linkTimings.bootloaderPauseMs = 5;
        g_linkTimings.linkWaitSteps = 3;
    }
};

// A device in its boot loader that is not on the bus, listed under its class's marker as
// the burner's link asks for it.
DeviceRecord AbsentBootloaderRecord(uint16_t productId)
{
    DeviceRecord record = AbsentRecord(productId);
    std::wcsncpy(record.serialNumber, ClassInfoForProduct(productId)->bootSerial, 30);
    return record;
}

}  // namespace

TEST(StartBurn, StartsOnceAndEndsWithTheObject)
{
    BurnWaits waits;
    FakeOwner owner;
    std::unique_ptr<oxr_device> device(CreateDialogDevice(&owner, AbsentBootloaderRecord(7), true));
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

TEST(StartBurn, BootLoaderLinkIsGoneBeforeTheBurnerRuns)
{
    // The owner's thread keeps asking IsConnected while the burner works. The link of a
    // device in its boot loader must not be deleted under it from the burner's thread:
    // it is gone already when StartBurn returns.
    BurnWaits waits;
    FakeOwner owner;
    std::unique_ptr<oxr_device> device(CreateDialogDevice(&owner, AbsentBootloaderRecord(9), true));
    ASSERT_TRUE(device->HasLink());
    ASSERT_TRUE(device->SelectFirmware(&firmwareCatalogue[18]));
    EXPECT_EQ(device->StartBurn(), -1);
    EXPECT_FALSE(device->HasLink());
    EXPECT_TRUE(WaitFor([&] {
        EXPECT_FALSE(device->IsConnected());
        owner.Dispatch();
        return owner.burnResult != 0;
    }));
    EXPECT_EQ(owner.burnResult, ERR_BOOTLOADER);
}

TEST(StartBurn, NormalModeDeviceKeepsItsLink)
{
    // The device's own link sends the restart into the boot loader and later sees the
    // device come back with its new firmware.
    BurnWaits waits;
    FakeOwner owner;
    std::unique_ptr<oxr_device> device(CreateDialogDevice(&owner, AbsentRecord(4), false));
    ASSERT_TRUE(device->SelectFirmware(&firmwareCatalogue[0]));
    EXPECT_EQ(device->StartBurn(), -1);
    EXPECT_TRUE(WaitFor([&] {
        owner.Dispatch();
        return owner.burnResult != 0;
    }));
    EXPECT_EQ(owner.burnResult, ERR_BOOTLOADER);
    EXPECT_TRUE(device->HasLink());
}

TEST(StartBurn, BootloaderUnderAnotherMarkerIsRefusedBeforeAnythingStarts)
{
    // The burner's link asks for the class's marker: it could never open this device,
    // only another one. Nothing starts, and the device keeps its link.
    BurnWaits waits;
    FakeOwner owner;
    DeviceRecord record = AbsentRecord(8);
    std::wcscpy(record.serialNumber, L"1.0.0.0.0.0.A");
    std::unique_ptr<oxr_device> device(CreateDialogDevice(&owner, record, true));
    ASSERT_TRUE(device->HasLink());
    EXPECT_EQ(device->StartBurn(), ERR_BURN_TARGET_AMBIGUOUS);
    EXPECT_TRUE(device->HasLink());
    EXPECT_EQ(device->GetBurnSteps(), 0u) << "no burner";
}
