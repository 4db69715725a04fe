// The settings model: every field has bytes of its own, the shared element records
// put the fields of several settings in one element, and clearing leaves nothing.

#include <gtest/gtest.h>

#include <map>

#include "tests/settings/settings_test_support.h"

namespace {

// The order matches the class columns of IndexedCountsOfEveryClass: index k reads column k + 1.
const DeviceKind KINDS[] = {KIND_OXR01, KIND_OXR03, KIND_OXR04, KIND_OXR04_92,
                            KIND_OXR04_93, KIND_OXR05_94, KIND_OXR05_D2};

// Offset of a held field inside the model's store.
ptrdiff_t Offset(DeviceSettings& s, int id, int field, int index)
{
    // The result is a byte distance from setting 3's first held field, which NoTwoFieldsShareAByte
    // treats as the start of the store. This lets the tests compare positions across different
    // settings.
    return s.Model().Held(id, field, index) - s.Model().Held(3, 0, 0);
}

}  // namespace

// For each class, every held byte of every field is claimed in a map from store offset to
// "id.field[element]". A second claim on the same offset fails and reports both names. Every
// offset must also lie in [0, storeSize).
TEST(SettingsModel, NoTwoFieldsShareAByte)
{
    for (DeviceKind kind : KINDS) {
        DeviceSettings s(kind);
        const SettingsTable& t = s.Table();
        const unsigned char* store = s.Model().Held(3, 0, 0);
        std::map<ptrdiff_t, std::string> owner;
        for (int id = 0; id < 256; ++id) {
            const SettingRow* row = t.Row(id);
            if (!row)
                continue;
            // A scalar row has 0 elements but still holds one copy of its fields.
            const int elements = row->elements == 0 ? 1 : row->elements;
            for (int f = 0; f < row->fieldCount; ++f)
                for (int e = 0; e < elements; ++e) {
                    const SettingField& field = row->fields[f];
                    // Fields that hold no bytes are skipped. Fields not stored per element exist
                    // once, so they are checked only at element 0.
                    if (field.held == 0 || (field.element != ELEMENT_WRITTEN && e > 0))
                        continue;
                    const unsigned char* held = s.Model().Held(id, f, e);
                    ASSERT_NE(held, nullptr) << kind << " id " << id << " field " << f << " element " << e;
                    const std::string name = std::to_string(id) + "." + std::to_string(f) + "[" + std::to_string(e) + "]";
                    for (unsigned b = 0; b < field.held; ++b) {
                        const ptrdiff_t at = held - store + b;
                        ASSERT_GE(at, 0);
                        ASSERT_LT(static_cast<unsigned>(at), t.storeSize);
                        // emplace returns false in fresh when another field already owns this
                        // byte.
                        const auto [it, fresh] = owner.emplace(at, name);
                        EXPECT_TRUE(fresh) << kind << ": " << name << " overlaps " << it->second;
                    }
                }
        }
    }
}

// In OXR05_D2, element 3 of setting 157 also holds byte 3 (field 3 of 159) and byte 4 (187's
// flag). Setting 172's text sits 69 bytes after 156's element 2. Setting 173's fields follow 58's
// element 1 at offsets 50 and 110.
TEST(SettingsModel, SharedRecordsKeepSeveralSettingsInOneElement)
{
    DeviceSettings d2(KIND_OXR05_D2);
    const ptrdiff_t element157 = Offset(d2, 157, 0, 3);
    EXPECT_EQ(Offset(d2, 159, 3, 0), element157 + 3) << "159's second value is element 3's byte";
    EXPECT_EQ(Offset(d2, 159, 0, 0), Offset(d2, 157, 0, 0) + 3) << "the byte an answer fills with 0xFF";
    EXPECT_EQ(Offset(d2, 187, 1, 3), element157 + 4) << "187's flag of element 3";
    EXPECT_EQ(Offset(d2, 172, 0, 2), Offset(d2, 156, 0, 2) + 69) << "172's text after 156's bytes";
    EXPECT_EQ(Offset(d2, 173, 2, 1), Offset(d2, 58, 0, 1) + 50) << "173's text after 58's 50 bytes";
    EXPECT_EQ(Offset(d2, 173, 1, 1), Offset(d2, 58, 0, 1) + 110) << "173's byte after its text";

    DeviceSettings o3(KIND_OXR03);
    EXPECT_EQ(Offset(o3, 159, 2, 0), Offset(o3, 157, 0, 2) + 3);
    EXPECT_EQ(Offset(o3, 159, 5, 0), Offset(o3, 157, 0, 5) + 3);
    // OXR03 holds elements 0 to 5 of setting 157, matching the count of 6 in the table below, so
    // element 6 has no storage.
    EXPECT_EQ(o3.Model().Held(157, 0, 6), nullptr) << "oxr03 keeps six elements of 157";
}

// Start leaves every byte of the store at zero. ResetModel zeroes the filled fields, drops the
// value array (made false, count 0) and clears marks. After that, writing setting 181 returns 1
// and sends nothing.
TEST(SettingsModel, StartAndResetClearEveryFieldAndTheValueArray)
{
    DeviceSettings s(KIND_OXR05_94);
    s.Start();
    for (unsigned i = 0; i < s.Table().storeSize; ++i)
        ASSERT_EQ(s.Model().Held(3, 0, 0)[i], 0) << i;
    Fill(s, 138, 0, 0, Repeat(0x41, 60));
    Fill(s, 187, 1, 5, Hex("01"));
    s.Model().Array() = ValueArray{true, 3, {1, 2, 3}};
    s.Mark(181, 1);
    s.ResetModel();
    EXPECT_EQ(HeldBytes(s, 138, 0, 0), Repeat(0x00, 60));
    EXPECT_EQ(HeldBytes(s, 187, 1, 5), Hex("00"));
    EXPECT_FALSE(s.Model().Array().made);
    EXPECT_EQ(s.Model().Array().count, 0);
    EXPECT_EQ(s.MarkedCount(), 0);

    SendRecorder rec;
    EXPECT_EQ(s.WriteIndexed(181, 0, rec.Function()), 1) << "no array, nothing to write";
    EXPECT_TRUE(rec.packets.empty());
}

// Each row lists an id and then one count per class. Ids that are not indexed or are out of range
// give 0, and no Start is needed.
TEST(SettingsModel, IndexedCountsOfEveryClass)
{
    // id, then oxr01 oxr03 oxr04 oxr04_92 oxr04_93 oxr05_94 oxr05_D2
    const int counts[][8] = {
        {24, 10, 10, 10, 10, 10, 10, 10}, {28, 5, 5, 5, 5, 5, 5, 5},   {58, 4, 4, 1, 4, 1, 4, 4},
        {59, 16, 16, 16, 16, 16, 16, 16}, {144, 4, 4, 4, 4, 4, 4, 4},  {156, 0, 3, 4, 4, 4, 4, 4},
        {157, 0, 6, 7, 6, 7, 6, 7},       {172, 0, 0, 0, 0, 0, 4, 4},  {173, 0, 0, 0, 0, 0, 4, 4},
        {181, 0, 0, 0, 0, 0, 6, 2},       {187, 0, 0, 0, 0, 0, 6, 7},  {4, 0, 0, 0, 0, 0, 0, 0},
        {255, 0, 0, 0, 0, 0, 0, 0},       {-1, 0, 0, 0, 0, 0, 0, 0},   {300, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& row : counts)
        for (int k = 0; k < 7; ++k) {
            DeviceSettings s(KINDS[k]);
            EXPECT_EQ(s.IndexedCount(row[0]), row[k + 1]) << "id " << row[0] << " class " << k;
        }
}

// With a held count of 3, element 2 sends 02 B5 02 (0xB5 is 181) followed by 03 and that element's
// value 9. Element 3 returns 1 and sends no packet.
TEST(SettingsModel, ValueArrayElementsOutsideTheHeldCountAreNotWritten)
{
    DeviceSettings s(KIND_OXR05_94);
    s.Start();
    s.Model().Array() = ValueArray{true, 3, {7, 8, 9}};
    SendRecorder rec;
    EXPECT_EQ(s.WriteIndexed(181, 2, rec.Function()), 0);
    EXPECT_EQ(s.WriteIndexed(181, 3, rec.Function()), 1);
    EXPECT_EQ(rec.packets, std::vector<Bytes>{Hex("02 B5 02 03 09")});
}
