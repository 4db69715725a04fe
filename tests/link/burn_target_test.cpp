// Which devices the burner's link could open: exactly those hid_open would, the family's
// vendor id, the product id and the whole boot-loader serial.
#include <gmock/gmock.h>

#include <cwchar>
#include <memory>

#include "link/burn_target.h"
#include "tests/link/link_fixture.h"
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

namespace {

using linktest::LinkTest;
using linktest::TestRecord;
using linktest::WaitUntil;

// The burner looks at the bus while links retry their opens; the library's enumeration
// replaces its one error text as an open does, so the two must never run at once.
TEST_F(LinkTest, BurnTargetLooksNeverRunDuringALinksOpen)
{
    sim::SimBus& bus = sim::SimBus::Instance();
    StartLink();  // its device is not on the bus: the link keeps trying to open it
    const int opens = bus.OpenCalls();
    ASSERT_TRUE(WaitUntil([&] { return bus.OpenCalls() >= opens + 2; }));
    bus.SetAfterEnumerate(bus.HoldUntilAnotherOpen(300));
    EXPECT_FALSE(StillListed(TestRecord()));
    EXPECT_EQ(CountBurnTargets(8, L"12345678"), 0);
    bus.SetAfterEnumerate(nullptr);
    EXPECT_THAT(bus.TakeOverlaps(), testing::IsEmpty());
}

}  // namespace
