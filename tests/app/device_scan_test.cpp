/*
 * Tests the device scan against a simulated bus: each test plugs simulated devices, runs the scan
 * for one vendor id and checks the rows it records, their order, their column texts and the count
 * of updatable rows. The fixture empties the bus and refuses every open before each test, so a
 * normal-mode device's probe fails at once and only devices recognised as boot loaders by their
 * serial text come out updatable. One scan object lives for the whole test, so later runs can be
 * checked against rows an earlier run filled. The last test starts a link thread that keeps
 * retrying an open and asks the bus whether any enumeration overlapped one of those opens.
 */
#include <gmock/gmock.h>

#include <chrono>
#include <cwchar>
#include <memory>
#include <string>
#include <thread>

#include "app/device_scan.h"
#include "link/link_thread.h"
#include "tests/sim/short_waits.h"
#include "tests/sim/sim_bus.h"

namespace {

using sim::SimBus;
using sim::SimDevice;

class DeviceScanTest : public testing::Test {
protected:
    // Devices in normal mode cannot be opened here, so that their probe gives up at once:
    // the scan's own rules are under test, the probe's answers are not.
    void SetUp() override { UnplugAll(); }
    void TearDown() override { SimBus::Instance().Reset(); }

    // Tests also call this between cases to start again from an empty bus; opens are refused again
    // after the reset, so devices plugged later in the same test keep the fixture's rule.
    static void UnplugAll()
    {
        SimBus::Instance().Reset();
        SimBus::Instance().SetOpenAllowed(false);
    }

    // A vendor id other than USB_VENDOR_ID makes a device that a scan for USB_VENDOR_ID must leave
    // out, as in the first test.
    std::shared_ptr<SimDevice> Plug(uint16_t productId, const std::wstring& serial,
                                    const std::wstring& product = L"Tracker", uint16_t vendorId = USB_VENDOR_ID)
    {
        auto device = std::make_shared<SimDevice>(vendorId, productId, serial, product);
        SimBus::Instance().Plug(device);
        return device;
    }

    // The row indexes scan.devices directly, with no check against the count the last Run
    // returned, so rows beyond it can be read as well.
    wxString Column(uint32_t row, DeviceColumn column) const { return DeviceColumnText(scan.devices[row], column); }

    // Normal-mode devices here never answer: their probes must not wait long.
    sim::ShortWaits waits;
    // Kept across Run calls within one test, which is what lets EveryScanStartsFromZeroedRecords
    // inspect a row the second run no longer fills.
    DeviceScan scan;
};

}  // namespace

TEST_F(DeviceScanTest, ListsRowsGroupedByProductIdInScanOrder)
{
    Plug(12, L"12345678");
    Plug(4, L"1.0.0.0.0.0.A");
    Plug(7, L"00000031", L"Tracker Seven");
    Plug(9, L"12345678");
    Plug(7, L"1.0.0.0.0.0.A");
    Plug(8, L"55");
    Plug(7, L"1.0.0.0.0.0.A", L"Other vendor", USB_VENDOR_ID + 1);
    // Seven devices are plugged, but the one with vendor id USB_VENDOR_ID + 1 is not listed,
    // leaving 6 rows.
    ASSERT_EQ(scan.Run(USB_VENDOR_ID), 6u);
    // Product id 7 comes before 4, then 8, 9 and 12: rows follow the scan's own product-id order,
    // not the plug order, while the two id-7 devices keep the order in which they were plugged.
    const uint16_t order[] = {7, 7, 4, 8, 9, 12};
    for (uint32_t row = 0; row < 6; ++row) EXPECT_EQ(scan.devices[row].productId, order[row]) << row;
    EXPECT_EQ(scan.devices[0].vendorId, USB_VENDOR_ID);
    EXPECT_EQ(Column(0, COLUMN_SERIAL), "00000031");
    // The boot loader's serial text "1.0.0.0.0.0.A" is shown by its leading digits, 1, padded to
    // eight digits.
    EXPECT_EQ(Column(1, COLUMN_SERIAL), "00000001");
    const wxString designations[] = {"RQM90EU", "RQM90EU", "RXD90EU", "RQM91EU", "RQM92EU", "RWN52EU"};
    for (uint32_t row = 0; row < 6; ++row) EXPECT_EQ(Column(row, COLUMN_DEVICE), designations[row]) << row;
}

TEST_F(DeviceScanTest, ModelDesignationsByProductId)
{
    EXPECT_STREQ(ModelDesignation(7), L"RQM90EU");
    EXPECT_STREQ(ModelDesignation(4), L"RXD90EU");
    EXPECT_STREQ(ModelDesignation(8), L"RQM91EU");
    EXPECT_STREQ(ModelDesignation(9), L"RQM92EU");
    EXPECT_STREQ(ModelDesignation(10), L"RQM93EU");
    EXPECT_STREQ(ModelDesignation(11), L"RWN50/51EU");
    EXPECT_STREQ(ModelDesignation(12), L"RWN52EU");
    // Ids 3 and 4 share one designation, and id 11 stands for two models in one text.
    EXPECT_STREQ(ModelDesignation(3), L"RXD90EU");
}

// Boot loaders are told by their whole serial text; "12345678" only for product ids 8 to 12.
TEST_F(DeviceScanTest, RecognisesBootLoadersByTheirWholeSerialText)
{
    const struct {
        uint16_t productId;
        const wchar_t* serial;
        bool bootLoader;
    } cases[] = {
        {7, L"1.0.0.0.0.0.A", true},  {4, L"1.0.0.0.0.0.A", true},   {12, L"1.0.0.0.0.0.A", true},
        {4, L"12345678", false},      {7, L"12345678", false},       {8, L"12345678", true},
        {10, L"12345678", true},      {12, L"12345678", true},       {8, L"1.0.0.0.0.0.AB", false},
        {9, L"123456789", false},     {9, L"1234567", false},        {11, L" 12345678", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.productId << " " << wxString(c.serial));
        // Emptying the bus before each case keeps this case's device as the only row, row 0.
        UnplugAll();
        Plug(c.productId, c.serial, L"Reported name");
        ASSERT_EQ(scan.Run(USB_VENDOR_ID), 1u);
        const DeviceRecord& r = scan.devices[0];
        // Checked directly as well, so that the classification and the record the scan built agree
        // case by case.
        EXPECT_EQ(IsBootLoaderSerial(c.serial, c.productId), c.bootLoader);
        // A boot loader is offered for update with an assumed package image: catalogueIndex -1
        // means no image chosen yet, and the reported name is replaced by the family's name.
        if (c.bootLoader) {
            EXPECT_EQ(r.notUpdatable, 0);
            EXPECT_EQ(r.hasPackageFw, 1);
            EXPECT_EQ(r.catalogueIndex, -1);
            EXPECT_STREQ(r.deviceFwVersion, L"--.---");
            EXPECT_STREQ(r.packageFwVersion, L"??.???");
            EXPECT_STREQ(r.productName, L"KESTRANEL");
            EXPECT_EQ(scan.updatableCount, 1u);
        } else {
            // Probed, but the device cannot be opened: nothing to offer.
            EXPECT_EQ(r.notUpdatable, 1);
            // Read through the column texts, since both firmware columns show the same placeholder
            // for a device whose probe failed.
            EXPECT_EQ(Column(0, COLUMN_DEVICE_FW), "--.---");
            EXPECT_EQ(Column(0, COLUMN_PACKAGE_FW), "--.---");
            EXPECT_EQ(scan.updatableCount, 0u);
        }
    }
}

TEST_F(DeviceScanTest, SerialTextsAndProductNames)
{
    Plug(7, L"abc");                                         // no leading digits
    Plug(7, L"  42x");                                       // white space and trailing text
    Plug(7, L"-1");                                          // shown as unsigned
    Plug(7, L"99999999999999999999999");                     // beyond 32 bits: saturated
    Plug(7, L"1234567890ABCDEFGHIJKLMN");                    // kept to 19 characters
    Plug(4, L"00000007", L"First generation");               // product id 4: the family's name
    Plug(8, L"00000008", std::wstring(150, L'n'));           // long product string cut
    auto nameless = Plug(9, L"00000009");
    nameless->hasProduct = false;
    // The five id-7 devices fill rows 0 to 4 in plug order, then come ids 4, 8 and 9 in rows 5, 6
    // and 7.
    ASSERT_EQ(scan.Run(USB_VENDOR_ID), 8u);
    EXPECT_EQ(Column(0, COLUMN_SERIAL), "00000000");
    EXPECT_EQ(Column(1, COLUMN_SERIAL), "00000042");
    // "-1" comes out as 4294967295, the unsigned view of -1, while the 23-digit text is held at
    // 2147483647, the largest signed 32-bit value.
    EXPECT_EQ(Column(2, COLUMN_SERIAL), "4294967295");
    EXPECT_EQ(Column(3, COLUMN_SERIAL), "2147483647");
    EXPECT_STREQ(scan.devices[4].serialNumber, L"1234567890ABCDEFGHI");
    EXPECT_STREQ(scan.devices[0].productName, L"Tracker");
    EXPECT_STREQ(scan.devices[5].productName, L"KESTRANEL");
    // The 150-character product string keeps its first 99 characters.
    EXPECT_EQ(wxString(scan.devices[6].productName), wxString(99, 'n'));
    EXPECT_STREQ(scan.devices[7].productName, L"KESTRANEL");
}

TEST_F(DeviceScanTest, KeepsTheFirstTwentyAndSkipsEntriesWithoutSerial)
{
    // With hasSerial false the device has no serial at all, and the scan skips it rather than
    // listing an empty serial.
    auto noSerial = Plug(7, L"");
    noSerial->hasSerial = false;
    for (int i = 0; i < 12; ++i) Plug(12, L"12345678");
    for (int i = 0; i < 12; ++i) Plug(4, L"1.0.0.0.0.0.A");
    // 24 devices remain after the skipped one; the first 20 in scan order are kept, so all 12 with
    // product id 4 come first although they were plugged last, followed by 8 of the 12 with id 12.
    // All of them are boot loaders, so every kept row counts as updatable.
    ASSERT_EQ(scan.Run(USB_VENDOR_ID), MAX_DEVICES);
    for (uint32_t row = 0; row < 12; ++row) EXPECT_EQ(scan.devices[row].productId, 4) << row;
    for (uint32_t row = 12; row < MAX_DEVICES; ++row) EXPECT_EQ(scan.devices[row].productId, 12) << row;
    EXPECT_EQ(scan.updatableCount, MAX_DEVICES);
}

TEST_F(DeviceScanTest, EveryScanStartsFromZeroedRecords)
{
    Plug(9, L"12345678");
    Plug(7, L"00000001");
    ASSERT_EQ(scan.Run(USB_VENDOR_ID), 2u);
    // Written into the second row by hand, so that the next run has to clear it.
    scan.devices[1].catalogueIndex = 17;  // an image chosen for the boot loader
    UnplugAll();
    Plug(7, L"00000001");
    // Only the normal-mode device is left, and its probe fails, so nothing counts as updatable.
    ASSERT_EQ(scan.Run(USB_VENDOR_ID), 1u);
    EXPECT_EQ(scan.updatableCount, 0u);
    // Row 1 lies beyond the one row returned but has been zeroed, catalogueIndex included, so it
    // reads 0 and not the 17 written above or the -1 of a boot loader.
    const DeviceRecord& stale = scan.devices[1];
    EXPECT_EQ(stale.productId, 0);
    EXPECT_EQ(stale.catalogueIndex, 0);
    EXPECT_STREQ(stale.serialNumber, L"");
    UnplugAll();
    EXPECT_EQ(scan.Run(USB_VENDOR_ID), 0u);
}

namespace {
// The link is built for a device that is never plugged, so its payload callback is never reached
// with data and has nothing to do.
int IgnorePayload(unsigned char*, int) { return 0; }
}  // namespace

// The scan runs on the window's thread while links retry their opens; the library's
// enumeration replaces its one error text as an open does, so the two must never run at
// once.
TEST_F(DeviceScanTest, EnumerationsNeverRunDuringALinksOpen)
{
    SimBus& bus = SimBus::Instance();
    // Never plugged, so the link's open keeps failing and the link keeps retrying, which gives the
    // scan opens to run into.
    DeviceRecord absent{};
    absent.vendorId = USB_VENDOR_ID;
    absent.productId = 8;
    std::wcsncpy(absent.serialNumber, L"00000008", 30);
    PacketQueue queue;
    auto* link = new CommunicationThread(IgnorePayload, nullptr, &queue, absent, false);
    ASSERT_EQ(link->Run(), wxTHREAD_NO_ERROR);
    // Waits until at least two further opens have been counted, proving that the retries are
    // running, but no longer than 10 seconds.
    const int opens = bus.OpenCalls();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bus.OpenCalls() < opens + 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // One held enumeration is enough to meet an open; every product id would only be slow.
    const SimBus::EnumerateHook hold = bus.HoldUntilAnotherOpen(300);
    // Only the enumeration of the first scanned product id is held, which keeps the scan short.
    bus.SetAfterEnumerate([&](uint16_t vendorId, uint16_t productId) {
        if (productId == SCAN_PRODUCT_IDS[0]) hold(vendorId, productId);
    });
    // Nothing is plugged, so the scan lists no rows; what counts is whether its enumerations
    // overlapped an open.
    EXPECT_EQ(scan.Run(USB_VENDOR_ID), 0u);
    // Removed before the link stops, so no later enumeration calls the hook, which refers to this
    // test's locals.
    bus.SetAfterEnumerate(nullptr);
    link->Stop();
    EXPECT_GE(bus.OpenCalls(), opens + 2);
    // An empty list means that no enumeration was in progress while the link was opening.
    EXPECT_THAT(bus.TakeOverlaps(), testing::IsEmpty());
}
