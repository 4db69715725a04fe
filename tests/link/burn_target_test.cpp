// Which devices the burner's link could open: exactly those hid_open would, the family's
// vendor id, the product id and the whole boot-loader serial.
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>

#include "link/burn_target.h"
#include "tests/sim/sim_bus.h"

namespace {

DeviceRecord Record(uint16_t productId, const wchar_t* serial)
{
    DeviceRecord record{};
    record.vendorId = USB_VENDOR_ID;
    record.productId = productId;
    std::wcsncpy(record.serialNumber, serial, 30);
    return record;
}

class BurnTargetTest : public testing::Test {
protected:
    void SetUp() override { sim::SimBus::Instance().Reset(); }
    void TearDown() override { sim::SimBus::Instance().Reset(); }

    static void Plug(uint16_t vendorId, uint16_t productId, const wchar_t* serial, bool hasSerial = true)
    {
        auto device = std::make_shared<sim::SimDevice>(vendorId, productId, serial, L"");
        device->hasSerial = hasSerial;
        sim::SimBus::Instance().Plug(device);
    }
};

TEST_F(BurnTargetTest, OnlyDevicesTheLinkWouldOpenCount)
{
    const uint16_t otherVendor = USB_VENDOR_ID == 0x1234 ? 0x4321 : 0x1234;
    Plug(USB_VENDOR_ID, 8, L"00004711");          // running its firmware
    Plug(USB_VENDOR_ID, 8, L"1.0.0.0.0.0.A");     // a boot loader under the other marker
    Plug(USB_VENDOR_ID, 8, L"123456789");         // a longer serial that begins alike
    Plug(USB_VENDOR_ID, 8, L"12345678", false);   // no serial text at all
    Plug(USB_VENDOR_ID, 9, L"12345678");          // another product id
    Plug(otherVendor, 8, L"12345678");            // another vendor
    EXPECT_EQ(CountBurnTargets(8, L"12345678"), 0);
    EXPECT_FALSE(BurnTargetAmbiguous(Record(8, L"00004711"), L"12345678"));

    Plug(USB_VENDOR_ID, 8, L"12345678");
    EXPECT_EQ(CountBurnTargets(8, L"12345678"), 1);
    EXPECT_EQ(CountBurnTargets(8, L"1.0.0.0.0.0.A"), 1);
    // The one target is the device of record when that device is in its boot loader
    // under the marker, and another device otherwise.
    EXPECT_FALSE(BurnTargetAmbiguous(Record(8, L"12345678"), L"12345678"));
    EXPECT_TRUE(BurnTargetAmbiguous(Record(8, L"00004711"), L"12345678"));
    EXPECT_TRUE(BurnTargetAmbiguous(Record(8, L"1.0.0.0.0.0.A"), L"12345678"));

    Plug(USB_VENDOR_ID, 8, L"12345678");
    EXPECT_EQ(CountBurnTargets(8, L"12345678"), 2);
    EXPECT_TRUE(BurnTargetAmbiguous(Record(8, L"12345678"), L"12345678"));
}

}  // namespace
