/*
 * Tests the device class table and the classes built on it. It covers each kind's markers, product
 * id and generation, which firmware catalogue entries each class accepts, and which id characters
 * FirmwareFits looks at. It then exercises device objects: firmware selection, the factories'
 * choice by product id, the behaviour once the link is dropped, the packet queue and the
 * setting-24 limit. Most objects use AbsentRecord, so their links never open and no simulated
 * device is needed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "devices/device_classes.h"
#include "firmware/firmware_catalogue.h"
#include "tests/devices/device_test_support.h"

using devtest::AbsentRecord;
using devtest::Inspectable;

namespace {

FirmwareCatalogEntry Entry(const char* id)
{
    FirmwareCatalogEntry entry{};
    // Copies at most sizeof entry.id - 1 characters into the zeroed entry, so the id ends with a
    // NUL even when the text is longer.
    std::strncpy(entry.id, id, sizeof entry.id - 1);
    return entry;
}

// The package entries a class accepts, as a string of 'x' (accepted) and '.'.
std::string Accepted(DeviceKind kind)
{
    std::string marks;
    for (const FirmwareCatalogEntry& entry : firmwareCatalogue)
        marks += FirmwareFits(ClassInfo(kind), &entry) ? 'x' : '.';
    return marks;
}

}  // namespace

TEST(DeviceClassTable, MarkersAndProductIds)
{
    struct Row {
        DeviceKind kind;
        uint16_t productId;
        const char* greeting;
        const wchar_t* serial;
        int generation;
    };
    const Row rows[] = {
        {KIND_OXR01, 4, "_OXR01", L"1.0.0.0.0.0.A", 1},  {KIND_OXR03, 7, "_OXR03", L"1.0.0.0.0.0.A", 3},
        {KIND_OXR04, 8, "_OXR04", L"12345678", 4},        {KIND_OXR04_92, 9, "_OXR04", L"12345678", 4},
        {KIND_OXR04_93, 10, "_OXR04", L"12345678", 4},    {KIND_OXR05_94, 11, "_J5_BOOT_V", L"12345678", 5},
        {KIND_OXR05_D2, 12, "_J5_BOOT_V", L"12345678", 5},
    };
    for (const Row& row : rows) {
        const DeviceClassInfo& info = ClassInfo(row.kind);
        SCOPED_TRACE(info.name);
        EXPECT_EQ(info.kind, row.kind);
        EXPECT_EQ(info.productId, row.productId);
        EXPECT_STREQ(info.greeting, row.greeting);
        EXPECT_STREQ(info.bootSerial, row.serial);
        EXPECT_EQ(info.generation, row.generation);
        // The lookup must return the table's own entry, so the pointers are compared, not the
        // contents.
        EXPECT_EQ(ClassInfoForProduct(row.productId), &info);
    }
    // Product ids 5 and 0 belong to no class, and the lookup answers null.
    EXPECT_EQ(ClassInfoForProduct(5), nullptr);
    EXPECT_EQ(ClassInfoForProduct(0), nullptr);
}

TEST(DeviceClassTable, PackageEntriesEachClassAccepts)
{
    // Entries 0 to 8 fit oxr01 and entries 9 to 15 fit oxr03. The fourth generation splits entries
    // 16 to 19 among its three classes: 16 for oxr04_93, 17 and 18 for oxr04_92, 19 for oxr04.
    // Entries 20 and 21 fit both fifth-generation classes.
    EXPECT_EQ(Accepted(KIND_OXR01), "xxxxxxxxx.............");
    EXPECT_EQ(Accepted(KIND_OXR03), ".........xxxxxxx......");
    EXPECT_EQ(Accepted(KIND_OXR04), "...................x..");
    EXPECT_EQ(Accepted(KIND_OXR04_92), ".................xx...");
    EXPECT_EQ(Accepted(KIND_OXR04_93), "................x.....");
    EXPECT_EQ(Accepted(KIND_OXR05_94), "....................xx");
    EXPECT_EQ(Accepted(KIND_OXR05_D2), "....................xx");
}

TEST(DeviceClassTable, CharactersOutsideTheRulesAreNotTested)
{
    struct Case {
        DeviceKind kind;
        const char* id;
        bool fits;
    };
    // These ids are not in the catalogue. Only the characters that a class's rules look at decide
    // the result, so the expected values show which positions each generation tests.
    const Case cases[] = {
        {KIND_OXR01, "ZZ1E", true},           // characters 0 and 1 are free in oxr01
        {KIND_OXR01, "GN1B.01.047.0000", false},
        {KIND_OXR03, "GN3D.01.051.0000", false},
        {KIND_OXR03, "XY3S", true},
        {KIND_OXR04_92, "XN4N.09.999.9999", true},
        {KIND_OXR04_92, "GX4N.01.075.0000", false},  // character 1 counts from the fourth generation on
        {KIND_OXR05_94, "GN5", false},               // too short: character 3 is the NUL
        {KIND_OXR01, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const FirmwareCatalogEntry entry = Entry(c.id);
        EXPECT_EQ(FirmwareFits(ClassInfo(c.kind), &entry), c.fits);
    }
    // A null entry never fits.
    EXPECT_FALSE(FirmwareFits(ClassInfo(KIND_OXR03), nullptr));
}

TEST(DeviceClasses, SelectFirmwareSetsOrEmptiesTheSelection)
{
    devtest::ShortWaits waits;
    oxr04_92 device(nullptr, AbsentRecord(9), false);
    const FirmwareCatalogEntry good = Entry("GN4E.01.075.0000");
    const FirmwareCatalogEntry bad = Entry("GN4W.01.075.0000");
    EXPECT_EQ(device.SelectedFirmware(), nullptr);
    EXPECT_TRUE(device.SelectFirmware(&good));
    EXPECT_EQ(device.SelectedFirmware(), &good);
    // A refused selection also clears the earlier one: SelectedFirmware is null afterwards, not
    // &good.
    EXPECT_FALSE(device.SelectFirmware(&bad));
    EXPECT_EQ(device.SelectedFirmware(), nullptr);
    // A null entry is refused as well.
    EXPECT_FALSE(device.SelectFirmware(nullptr));
}

TEST(DeviceClasses, FactoriesChooseTheClassByProductId)
{
    devtest::ShortWaits waits;
    struct Case {
        uint16_t productId;
        const char* probeClass;
        const char* dialogClass;  // null: no object
    };
    const Case cases[] = {
        {4, "oxr01", "oxr01"},       {7, "oxr03", "oxr03"},       {8, "oxr04", "oxr04"},
        {9, "oxr04_92", "oxr04_92"}, {10, "oxr04_93", "oxr04_93"}, {11, "oxr05_94", "oxr05_94"},
        {12, "oxr05_D2", "oxr05_D2"}, {5, "oxr03", nullptr},       {0x7FFF, "oxr03", nullptr},
    };
    devtest::FakeOwner owner;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.productId);
        // The probe factory always builds an object and falls back to oxr03 for an unknown product
        // id such as 5 or 0x7FFF. The dialog factory returns null for those ids.
        std::unique_ptr<oxr_device> probe(CreateProbeDevice(AbsentRecord(c.productId)));
        ASSERT_NE(probe, nullptr);
        EXPECT_STREQ(static_cast<FamilyDevice*>(probe.get())->Class().name, c.probeClass);
        EXPECT_FALSE(probe->InBootloader());
        EXPECT_EQ(probe->Record().productId, c.productId);
        // With true as the last argument the dialog object counts as in its boot loader, so its
        // greeting must be the one in its class's table entry.
        std::unique_ptr<oxr_device> dialog(CreateDialogDevice(&owner, AbsentRecord(c.productId), true));
        if (!c.dialogClass) {
            EXPECT_EQ(dialog, nullptr);
            continue;
        }
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(static_cast<FamilyDevice*>(dialog.get())->Class().name, c.dialogClass);
        EXPECT_TRUE(dialog->InBootloader());
        EXPECT_STREQ(dialog->BootloaderGreeting(), ClassInfo(static_cast<FamilyDevice*>(dialog.get())->Class().kind).greeting);
    }
    // The concrete types, for callers that name them.
    oxr05_D2 named(nullptr, AbsentRecord(12), false);
    EXPECT_STREQ(named.BootloaderGreeting(), "_J5_BOOT_V");
    EXPECT_STREQ(named.BootloaderSerial(), L"12345678");
}

TEST(DeviceClasses, WithoutLinkNothingIsSentAndNothingConnects)
{
    devtest::ShortWaits waits;
    Inspectable<oxr04> device(AbsentRecord(8));
    EXPECT_TRUE(device.HasLink());
    // DropLink stops the link and clears the pointer, as the burner does; each call below then
    // takes its no-link path.
    device.DropLink();
    EXPECT_FALSE(device.IsConnected());
    const unsigned char packet[] = {0x0D};
    // The calls that need a link return -1. RequestExtraInfo and SendRaw return 0 here, yet the
    // zero-wait ReceiveTimeout below finds nothing queued.
    EXPECT_EQ(device.SendAndWait(packet, 1), -1);
    EXPECT_EQ(device.RequestId(), -1);
    EXPECT_EQ(device.QueryPasswordState(), -1);
    EXPECT_EQ(device.SendPassword("secret"), -1);
    EXPECT_EQ(device.EndSession(), -1);
    EXPECT_EQ(device.SendSubcommand(0x105), -1);
    EXPECT_EQ(device.RequestExtraInfo(), 0);  // only the fifth generation asks for more
    EXPECT_EQ(device.SendRaw(packet, 1), 0);
    QueuedPacket leftover;
    EXPECT_EQ(device.GetQueue()->ReceiveTimeout(0, leftover), wxMSGQUEUE_TIMEOUT);

    Inspectable<oxr05_94> fifth(AbsentRecord(11));
    fifth.DropLink();
    // The fifth generation does ask for more information, so without a link the request fails with
    // -1.
    EXPECT_EQ(fifth.RequestExtraInfo(), -1);
    EXPECT_EQ(fifth.GetMaintenanceState(), -1);
    EXPECT_EQ(device.GetMaintenanceState(), -1);
}

TEST(DeviceClasses, PostPacketQueuesACopyAndDestructionFreesWhatIsLeft)
{
    devtest::ShortWaits waits;
    // Kept in a unique_ptr so that the reset at the end runs the destructor while a packet is
    // still queued.
    auto device = std::make_unique<Inspectable<oxr01>>(AbsentRecord(4));
    device->DropLink();
    unsigned char bytes[] = {0x03, 0x2A};
    // Two packets are queued here. The test takes only one off the queue, and the destructor must
    // free the other.
    EXPECT_EQ(device->PostReadSetting(0x2A), 0);
    EXPECT_EQ(device->PostPacket(bytes, 2), 0);
    bytes[1] = 0;  // the queued copy must not change
    QueuedPacket packet{};
    // A zero timeout takes a packet that is already queued without waiting. Its data is a new[]
    // array that the receiver owns, hence the delete[] below.
    ASSERT_EQ(device->GetQueue()->ReceiveTimeout(0, packet), wxMSGQUEUE_NO_ERROR);
    EXPECT_EQ(packet.type, PACKET_SEND);
    ASSERT_EQ(packet.length, 2);
    EXPECT_EQ(packet.data[0], 0x03);
    EXPECT_EQ(packet.data[1], 0x2A);
    delete[] packet.data;
    // The second packet stays queued; the destructor frees it (the sanitizer build sees a leak otherwise).
    device.reset();
}

TEST(DeviceClasses, Setting24LimitCountsUsedElements)
{
    devtest::ShortWaits waits;
    oxr05_94 device(nullptr, AbsentRecord(11), false);
    // With no element of setting 24 in use, the limit holds.
    EXPECT_TRUE(device.CheckSetting24Limit());
    SettingsModel& model = *device.GetModel();
    // Writes the first two bytes of element index of setting 24, held in the model.
    auto use = [&](int index, uint8_t b0, uint8_t b1) {
        unsigned char* element = model.Held(24, 0, index);
        ASSERT_NE(element, nullptr);
        element[0] = b0;
        element[1] = b1;
    };
    // An element counts only with byte 0 equal to 2 and byte 1 non-zero. Indexes 0, 3 and 9 count;
    // 5 and 6 do not. Three counted elements still pass, and a fourth, index 7, makes the check
    // fail.
    use(0, 2, 1);
    use(3, 2, 9);
    use(9, 2, 0xFF);
    use(5, 2, 0);  // byte 1 zero: not counted
    use(6, 3, 1);  // byte 0 not 2: not counted
    EXPECT_TRUE(device.CheckSetting24Limit());
    use(7, 2, 1);
    EXPECT_FALSE(device.CheckSetting24Limit());
}
