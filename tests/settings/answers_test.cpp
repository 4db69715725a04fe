// Answers to setting reads, taken into the model by the same rows the writes use.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "devices/settings_decoder.h"
#include "devices/settings_encoder.h"
#include "tests/settings/settings_test_support.h"

namespace {

// Every class the loops below cover.
const DeviceKind KINDS[] = {KIND_OXR01, KIND_OXR03, KIND_OXR04, KIND_OXR04_92,
                            KIND_OXR04_93, KIND_OXR05_94, KIND_OXR05_D2};

// The two OXR05 kinds make up the fifth generation.
bool Fifth(DeviceKind kind) { return kind == KIND_OXR05_94 || kind == KIND_OXR05_D2; }

// Stores an answer given as hex followed by extra bytes.
bool Answer(DeviceSettings& s, const Bytes& payload)
{
    // Passes the whole payload, id byte first, and returns whether StoreSettingAnswer took it.
    return StoreSettingAnswer(s, payload.data(), static_cast<int>(payload.size()));
}

// One answer, fed to a fresh, started model of one class.
struct AnswerCase {
    std::string name;
    DeviceKind kind;
    Bytes payload;
    bool taken;                                            // StoreSettingAnswer's result
    std::function<void(const DeviceSettings&)> expect;    // the model and the marks afterwards
};

// Expectation for rows that must leave every element unmarked.
void NothingMarked(const DeviceSettings& s) { EXPECT_EQ(s.MarkedCount(), 0); }

// Rows cover unknown ids, element indices at and past their limits, short answers, byte orders,
// text ends and flag bits, per class.
std::vector<AnswerCase> Cases()
{
    // Forty bytes make a full element of setting 24.
    const Bytes forty = Repeat(0x41, 40);
    // Shared tail of the two 156 rows; the byte before it, 0x22 or 0x12, decides whether the
    // element is marked.
    const Bytes element156 = Hex("0B 0C 01 02 03 04 05 06") + Repeat(0x55, 60);
    // In these rows taken is false only for ids with no setting in the class or whose answer the
    // class ignores; short or out-of-range answers are still taken but mark nothing.
    return {
        {"id 255 is no setting", KIND_OXR03, Hex("FF 01"), false, NothingMarked},
        {"id 60 is no setting", KIND_OXR04, Hex("3C 01"), false, NothingMarked},
        {"id 125 is no setting", KIND_OXR05_D2, Hex("7D 01"), false, NothingMarked},
        {"24 index 10 out of range", KIND_OXR03, Hex("18 0A") + forty, true, NothingMarked},
        {"24 index 9", KIND_OXR03, Hex("18 09") + forty, true,
         [&](const DeviceSettings& s) {
             // Index 9 is the highest taken: it is stored and marked, while index 10 in the row
             // before marks nothing.
             EXPECT_EQ(HeldBytes(s, 24, 0, 9), Repeat(0x41, 40));
             EXPECT_TRUE(s.IsMarked(24, 9));
             EXPECT_EQ(s.MarkedCount(), 1);
         }},
        {"58 index 1 on oxr04", KIND_OXR04, Hex("3A 01") + Repeat(0x42, 50), true, NothingMarked},
        {"58 index 1 on oxr03", KIND_OXR03, Hex("3A 01") + Repeat(0x42, 50), true,
         [](const DeviceSettings& s) {
             // On OXR03 setting 58 stores and marks the answer; the same answer on OXR04 marks
             // nothing.
             EXPECT_EQ(HeldBytes(s, 58, 0, 1), Repeat(0x42, 50));
             EXPECT_TRUE(s.IsMarked(58, 1));
         }},
        {"157 index 6 on oxr04", KIND_OXR04, Hex("9D 06 12 34 03"), true,
         [](const DeviceSettings& s) { EXPECT_TRUE(s.IsMarked(157, 6)); }},
        {"157 index 6 on oxr04_93", KIND_OXR04_93, Hex("9D 06 12 34 03"), true,
         [](const DeviceSettings& s) { EXPECT_TRUE(s.IsMarked(157, 6)); }},
        {"157 index 6 on oxr03", KIND_OXR03, Hex("9D 06 12 34 03"), true, NothingMarked},
        {"157 index 6 on oxr04_92", KIND_OXR04_92, Hex("9D 06 12 34 03"), true, NothingMarked},
        {"163 on oxr03 stays unmarked", KIND_OXR03, Hex("A3 34 12"), true,
         [](const DeviceSettings& s) {
             // The bytes 34 12 are read little-endian as 0x1234; on OXR03 the setting is only
             // touched, while OXR04 marks it.
             EXPECT_EQ(s.Model().Value(163, 0, 0), 0x1234u);
             EXPECT_EQ(s.MarkedCount(), 0);
             EXPECT_TRUE(s.IsTouched(163));
         }},
        {"163 on oxr04", KIND_OXR04, Hex("A3 34 12"), true,
         [](const DeviceSettings& s) { EXPECT_TRUE(s.IsMarked(163, 0)); }},
        {"159 on oxr03 over 10", KIND_OXR03, Hex("9F 0B 00 00 00"), true,
         [](const DeviceSettings& s) {
             // 0x0B is over 10 on OXR03, so the answer is rejected and field 0 keeps its single
             // zero byte.
             EXPECT_EQ(s.MarkedCount(), 0);
             EXPECT_EQ(HeldBytes(s, 159, 0, 0), Hex("00")) << "no fill on a rejected answer";
         }},
        {"159 on oxr04 at 11", KIND_OXR04, Hex("9F 0B 01 02 03 04"), true,
         [](const DeviceSettings& s) {
             EXPECT_TRUE(s.IsMarked(159, 0));
             // Worked: fields 0 and 1 are filled with 0xFF, field 2 holds 11 and fields 3 to 6 the
             // bytes 01 to 04.
             for (int k = 0; k < 7; ++k)
                 EXPECT_EQ(HeldBytes(s, 159, k, 0), Bytes{static_cast<uint8_t>(k < 2 ? 0xFF : (k == 2 ? 11 : k - 2))});
         }},
        {"159 on oxr04_92 checks the fifth byte", KIND_OXR04_92, Hex("9F 01 02 03 04 0C"), true, NothingMarked},
        {"159 on oxr05_94 over 11 fills and marks", KIND_OXR05_94, Hex("9F 01 02 03 0C"), true,
         [](const DeviceSettings& s) {
             // The 0x0C in the fifth byte is over 11: the fill and the mark happen, but no value
             // is stored.
             EXPECT_TRUE(s.IsMarked(159, 0));
             EXPECT_EQ(HeldBytes(s, 159, 0, 0) + HeldBytes(s, 159, 1, 0), Hex("FF FF"));
             EXPECT_EQ(HeldBytes(s, 159, 2, 0), Hex("00")) << "no value stored";
         }},
        {"143 as a flag", KIND_OXR03, Hex("8F 80"), true,
         [](const DeviceSettings& s) { EXPECT_EQ(s.Model().Value(143, 0, 0), 1u); }},
        {"152 big-endian", KIND_OXR01, Hex("98 12 34"), true,
         [](const DeviceSettings& s) { EXPECT_EQ(s.Model().Value(152, 0, 0), 0x1234u); }},
        {"6 little-endian", KIND_OXR01, Hex("06 12 34"), true,
         [](const DeviceSettings& s) { EXPECT_EQ(s.Model().Value(6, 0, 0), 0x3412u); }},
        {"3 without 0xFF", KIND_OXR03, Hex("03") + Hex("41 00 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F"), true,
         [](const DeviceSettings& s) {
             EXPECT_EQ(HeldBytes(s, 3, 0, 0), Hex("41 00 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F"));
         }},
        {"3 ended by 0xFF", KIND_OXR03, Hex("03 41 42 FF") + Repeat(0x43, 13), true,
         [](const DeviceSettings& s) { EXPECT_EQ(HeldBytes(s, 3, 0, 0), Hex("41 42 00") + Repeat(0x00, 13)); }},
        {"3 full in the fifth generation", KIND_OXR05_D2, Hex("03") + Repeat(0x43, 16), true,
         [](const DeviceSettings& s) { EXPECT_EQ(HeldBytes(s, 3, 0, 0), Repeat(0x43, 15) + Hex("00")); }},
        {"134 takes 16 of 25", KIND_OXR03, Hex("86") + Repeat(0x44, 25), true,
         [](const DeviceSettings& s) { EXPECT_EQ(HeldBytes(s, 134, 0, 0), Repeat(0x44, 16) + Repeat(0x00, 9)); }},
        {"151 up to its NUL", KIND_OXR03, Hex("97 41 42 00 43") + Repeat(0x44, 56), true,
         [](const DeviceSettings& s) { EXPECT_EQ(HeldBytes(s, 151, 0, 0), Hex("41 42") + Repeat(0x00, 58)); }},
        {"14 keeps bit 7 only in the fifth generation", KIND_OXR04, Hex("0E FF"), true,
         [](const DeviceSettings& s) { EXPECT_EQ(s.Model().Value(14, 0, 0), 0x7Fu); }},
        {"14 in the fifth generation", KIND_OXR05_94, Hex("0E FF"), true,
         [](const DeviceSettings& s) { EXPECT_EQ(s.Model().Value(14, 0, 0), 0xFFu); }},
        {"127 ignored before the fifth generation", KIND_OXR04, Hex("7F 09"), false,
         [](const DeviceSettings& s) { EXPECT_EQ(s.Model().Value(127, 0, 0), 0u); }},
        {"127 stored unmarked in the fifth generation", KIND_OXR05_94, Hex("7F 09"), true,
         [](const DeviceSettings& s) {
             EXPECT_EQ(s.Model().Value(127, 0, 0), 9u);
             EXPECT_EQ(s.MarkedCount(), 0);
         }},
        {"130 is no setting", KIND_OXR05_94, Hex("82") + Repeat(0x01, 16), false, NothingMarked},
        {"164 keeps two bits and a flag bit", KIND_OXR04, Hex("A4 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 FF FE"), true,
         [](const DeviceSettings& s) {
             // Field 2 takes 03 04 big-endian and field 5 takes 0D 0E 0F 10; 0xFF keeps its two
             // low bits as 3, and 0xFE, whose lowest bit is clear, gives flag 0.
             EXPECT_EQ(s.Model().Value(164, 2, 0), 0x0304u);
             EXPECT_EQ(s.Model().Value(164, 5, 0), 0x0D0E0F10u);
             EXPECT_EQ(s.Model().Value(164, 6, 0), 0x03u);
             EXPECT_EQ(s.Model().Value(164, 7, 0), 0x00u);
         }},
        {"170 flag and big-endian values", KIND_OXR04_92, Hex("AA 05 00 00 00 01 00 00 01 00 01 00 00 00"), true,
         [](const DeviceSettings& s) {
             // After the id, 0x05 becomes flag 1 and the next twelve bytes are three big-endian
             // values: 00 00 00 01, 00 00 01 00 and 01 00 00 00.
             EXPECT_EQ(s.Model().Value(170, 0, 0), 1u);
             EXPECT_EQ(s.Model().Value(170, 1, 0), 1u);
             EXPECT_EQ(s.Model().Value(170, 2, 0), 0x100u);
             EXPECT_EQ(s.Model().Value(170, 3, 0), 0x01000000u);
         }},
        // Fifth generation.
        {"187 with the count of oxr05_D2", KIND_OXR05_D2, Hex("BB 03 07 05"), true,
         [](const DeviceSettings& s) {
             // OXR05_D2 takes this answer only with the count 07; 06 stores nothing marked.
             EXPECT_EQ(HeldBytes(s, 187, 1, 3), Hex("01"));
             EXPECT_TRUE(s.IsMarked(187, 3));
         }},
        {"187 with another count", KIND_OXR05_D2, Hex("BB 03 06 01"), true, NothingMarked},
        {"187 with the count oxr05_94 writes", KIND_OXR05_94, Hex("BB 03 06 01"), true,
         [](const DeviceSettings& s) { EXPECT_TRUE(s.IsMarked(187, 3)); }},
        {"187 past the elements of oxr05_94", KIND_OXR05_94, Hex("BB 06 06 01"), true, NothingMarked},
        {"157 index 6 on oxr05_94", KIND_OXR05_94, Hex("9D 06 12 34 01"), true, NothingMarked},
        {"157 index 2 on oxr05_94", KIND_OXR05_94, Hex("9D 02 12 34 01"), true,
         [](const DeviceSettings& s) {
             // 157 on OXR05_94 also marks setting 159's element 0, so two marks in all.
             EXPECT_EQ(HeldBytes(s, 157, 0, 2) + HeldBytes(s, 157, 1, 2), Hex("12 34"));
             EXPECT_EQ(HeldBytes(s, 157, 2, 2), Hex("01")) << "flag bits where they came";
             EXPECT_TRUE(s.IsMarked(157, 2));
             EXPECT_TRUE(s.IsMarked(159, 0));
             EXPECT_EQ(s.MarkedCount(), 2);
         }},
        // The fifth generation marks the element an answer carried, as the others do.
        {"24 index 9 in the fifth generation", KIND_OXR05_94, Hex("18 09") + forty, true,
         [](const DeviceSettings& s) {
             // Index 9 and index 3 are each stored in full and marked alone; index 10 marks
             // nothing.
             EXPECT_EQ(HeldBytes(s, 24, 0, 9), Repeat(0x41, 40));
             EXPECT_TRUE(s.IsMarked(24, 9));
             EXPECT_EQ(s.MarkedCount(), 1);
         }},
        {"24 index 3 in the fifth generation", KIND_OXR05_94, Hex("18 03") + forty, true,
         [](const DeviceSettings& s) {
             EXPECT_EQ(HeldBytes(s, 24, 0, 3), Repeat(0x41, 40));
             EXPECT_TRUE(s.IsMarked(24, 3));
             EXPECT_EQ(s.MarkedCount(), 1);
         }},
        {"24 index 10 in the fifth generation", KIND_OXR05_94, Hex("18 0A") + forty, true, NothingMarked},
        {"28 before its last element", KIND_OXR05_D2, Hex("1C 03 12 34"), true,
         [](const DeviceSettings& s) {
             // The value bytes 12 34 are read big-endian as 0x1234.
             EXPECT_EQ(s.Model().Value(28, 0, 3), 0x1234u);
             EXPECT_TRUE(s.IsMarked(28, 3));
             EXPECT_EQ(s.MarkedCount(), 1);
         }},
        {"28 at its last element", KIND_OXR05_D2, Hex("1C 04 12 34"), true,
         [](const DeviceSettings& s) {
             EXPECT_TRUE(s.IsMarked(28, 4));
             EXPECT_EQ(s.MarkedCount(), 1);
         }},
        {"59 in the fifth generation", KIND_OXR05_94, Hex("3B 07") + Repeat(0x41, 25) + Hex("FF"), true,
         [](const DeviceSettings& s) {
             // The last byte 0xFF keeps only its low four bits, 0x0F.
             EXPECT_EQ(HeldBytes(s, 59, 1, 7), Hex("0F"));
             EXPECT_TRUE(s.IsMarked(59, 7));
             EXPECT_EQ(s.MarkedCount(), 1);
         }},
        {"156 with matching halves", KIND_OXR05_D2, Hex("9C 01 22") + element156, true,
         [](const DeviceSettings& s) {
             // 0x22 is stored as 2, and the element bytes 03 04 05 06 become field 4, read
             // big-endian.
             EXPECT_EQ(HeldBytes(s, 156, 0, 1), Hex("02"));
             EXPECT_EQ(s.Model().Value(156, 4, 1), 0x03040506u);
             EXPECT_TRUE(s.IsMarked(156, 1));
             EXPECT_EQ(s.MarkedCount(), 1);
         }},
        {"156 with other halves", KIND_OXR05_D2, Hex("9C 01 12") + element156, true,
         [](const DeviceSettings& s) {
             // 0x12 is still stored as 2, but the element is not marked.
             EXPECT_EQ(HeldBytes(s, 156, 0, 1), Hex("02"));
             EXPECT_EQ(s.MarkedCount(), 0);
         }},
        {"144 index 4", KIND_OXR05_94, Hex("90 04") + Repeat(0x01, 85), true, NothingMarked},
        {"144 marks its element", KIND_OXR05_94, Hex("90 02") + Repeat(0x01, 85), true,
         [](const DeviceSettings& s) {
             // Index 2 with 85 bytes is marked; index 4 and an 84-byte answer mark nothing.
             EXPECT_TRUE(s.IsMarked(144, 2));
             EXPECT_EQ(s.MarkedCount(), 1);
         }},
        {"182 below its limit", KIND_OXR05_94, Hex("B6 07 06"), true,
         [](const DeviceSettings& s) {
             // 6 is below the limit 7 and is stored and marked; 7 itself is rejected.
             EXPECT_EQ(HeldBytes(s, 182, 1, 0), Hex("06"));
             EXPECT_TRUE(s.IsMarked(182, 0));
         }},
        {"182 at its limit", KIND_OXR05_94, Hex("B6 07 07"), true, NothingMarked},
        {"197 out of range", KIND_OXR05_94, Hex("C5 03"), true,
         [](const DeviceSettings& s) {
             // Out of range, the stored value stays 0, yet the element is marked.
             EXPECT_EQ(s.Model().Value(197, 0, 0), 0u);
             EXPECT_TRUE(s.IsMarked(197, 0));
         }},
        {"168 in oxr05_D2", KIND_OXR05_D2, Hex("A8 01"), true,
         [](const DeviceSettings& s) { EXPECT_TRUE(s.IsMarked(168, 0)); }},
        {"168 in oxr05_94", KIND_OXR05_94, Hex("A8 01"), false, NothingMarked},
        {"183 in the fifth generation", KIND_OXR05_94, Hex("B7 00 00 00 01"), false, NothingMarked},
        {"58 in the fifth generation", KIND_OXR05_D2, Hex("3A 01") + Repeat(0x41, 24) + Hex("99") + Repeat(0x42, 24),
         true,
         [](const DeviceSettings& s) {
             // Each 25-byte field keeps 23 bytes of its half and ends in two zeros.
             EXPECT_EQ(HeldBytes(s, 58, 0, 1), Repeat(0x41, 23) + Hex("00 00"));
             EXPECT_EQ(HeldBytes(s, 58, 1, 1), Repeat(0x42, 23) + Hex("00 00"));
             EXPECT_TRUE(s.IsMarked(58, 1));
         }},
        {"172 text", KIND_OXR05_94, Hex("AC 02") + Repeat(0x41, 24), true,
         [](const DeviceSettings& s) { EXPECT_EQ(HeldBytes(s, 172, 0, 2), Repeat(0x41, 23) + Hex("00")); }},
        {"173 skips a byte", KIND_OXR05_94, Hex("AD 03 77 05 41 42 FF") + Repeat(0x43, 57), true,
         [](const DeviceSettings& s) {
             // 0x77 is skipped: field 1 takes 05 and field 2 the text up to 0xFF, zero-filled to
             // 60 bytes.
             EXPECT_EQ(HeldBytes(s, 173, 1, 3), Hex("05"));
             EXPECT_EQ(HeldBytes(s, 173, 2, 3), Hex("41 42") + Repeat(0x00, 58));
             EXPECT_TRUE(s.IsMarked(173, 3));
         }},
        {"short answer", KIND_OXR03, Hex("04 01 02 03"), true, NothingMarked},
        {"short indexed answer", KIND_OXR05_94, Hex("90 01") + Repeat(0x01, 84), true, NothingMarked},
        {"index alone", KIND_OXR03, Hex("18"), true, NothingMarked},
    };
}

}  // namespace

TEST(SettingAnswers, EveryCaseStoresAndMarksAsItsRowSays)
{
    for (const AnswerCase& c : Cases()) {
        // Names the row in any failure, since all rows run in one test.
        SCOPED_TRACE(c.name);
        DeviceSettings s(c.kind);
        s.Start();
        EXPECT_EQ(Answer(s, c.payload), c.taken);
        // Runs the row's expectation on the model the answer left.
        c.expect(s);
    }
}

TEST(SettingAnswers, ValueArrayIsMadeByTheFirstAnswerWithinBounds)
{
    DeviceSettings d2(KIND_OXR05_D2);
    d2.Start();
    // Index 2 is past OXR05_D2's highest, so the answer makes no array.
    EXPECT_TRUE(Answer(d2, Hex("B5 02 02 09")));
    EXPECT_FALSE(d2.Model().Array().made) << "index 2 is past oxr05_D2's highest";
    // Index 1 with count 2 makes the array: count 2, value 9 at index 1, element 1 of setting 181
    // marked.
    EXPECT_TRUE(Answer(d2, Hex("B5 01 02 09")));
    EXPECT_TRUE(d2.Model().Array().made);
    EXPECT_EQ(d2.Model().Array().count, 2);
    EXPECT_EQ(d2.Model().Array().values[1], 9);
    EXPECT_TRUE(d2.IsMarked(181, 1));
    // A count other than the array's own, 1 against 2, changes no value and marks nothing.
    EXPECT_TRUE(Answer(d2, Hex("B5 00 01 04")));
    EXPECT_EQ(d2.Model().Array().values[0], 0) << "another count is ignored";
    EXPECT_FALSE(d2.IsMarked(181, 0));

    DeviceSettings o94(KIND_OXR05_94);
    o94.Start();
    // Here the array is made with count 3, but index 4 is not below the count, so nothing is
    // marked.
    EXPECT_TRUE(Answer(o94, Hex("B5 04 03 01")));
    EXPECT_TRUE(o94.Model().Array().made);
    EXPECT_EQ(o94.Model().Array().count, 3);
    EXPECT_EQ(o94.MarkedCount(), 0) << "index 4 is not below the count";
}

// A value read before an update goes back byte for byte: for every class and every id
// it writes, the write's bytes, taken back as an answer, write the same packet again.
// The ids listed are those whose answers are taken otherwise on purpose; the cases
// above cover them.
TEST(SettingAnswers, AnsweredValuesWriteBackTheSamePacket)
{
    // Ids excluded in every class, then those excluded only in the fifth generation.
    const std::set<int> takenOtherwise = {143, 164, 169, 170, 174, 177, 178, 180, 182, 185};
    const std::set<int> takenOtherwiseInFifth = {58, 156, 159, 172, 173};
    for (DeviceKind kind : KINDS) {
        for (int id = 0; id < 256; ++id) {
            DeviceSettings written(kind);
            written.Start();
            const SettingRow* row = written.Table().Row(id);
            // Ids without a row in this class are skipped too.
            if (!row || takenOtherwise.count(id) || (Fifth(kind) && takenOtherwiseInFifth.count(id)))
                continue;
            // Settings without elements are written once, as element 0.
            const int elements = row->elements == 0 ? 1 : row->elements;
            DeviceSettings answered(kind);
            answered.Start();
            for (int e = 0; e < elements; ++e) {
                SCOPED_TRACE("class " + std::to_string(kind) + " id " + std::to_string(id) + " element " +
                             std::to_string(e));
                for (int f = 0; f < row->fieldCount; ++f) {
                    // A field with no held bytes for this element is skipped.
                    unsigned char* held = written.Model().Held(*row, f, e);
                    if (!held)
                        continue;
                    for (unsigned b = 0; b < row->fields[f].held; ++b)
                        held[b] = static_cast<unsigned char>(0x21 + (id + f * 13 + e * 5 + b * 7) % 0x5D);
                    if (row->fields[f].limit != LIMIT_NONE)
                        held[0] = static_cast<unsigned char>((id + f) % (row->fields[f].limit + 1));
                    if (row->fields[f].coding == CODING_TEXT)
                        held[std::min(3, row->fields[f].held - 1)] = 0x00;
                }
                // A made array with this setting's element count, for the encoders that read it.
                written.Model().Array() = ValueArray{true, static_cast<uint8_t>(elements), {0x31, 0x32, 0x33, 0x34, 0x35, 0x36}};

                unsigned char packet[SETTING_PACKET_MAX];
                unsigned char again[SETTING_PACKET_MAX];
                const int length = row->elements == 0 ? EncodeScalarWrite(written.Model(), id, packet)
                                                      : EncodeElementWrite(written.Model(), id, e, packet);
                ASSERT_GT(length, 0);
                // The answer is the write packet without its first byte, so it starts at the id.
                const bool taken = StoreSettingAnswer(answered, packet + 1, length - 1);
                // A class that ignores this answer must refuse it; nothing is re-encoded.
                if (row->answer == ANSWER_IGNORED) {
                    EXPECT_FALSE(taken);
                    continue;
                }
                EXPECT_TRUE(taken);
                const int againLength = row->elements == 0 ? EncodeScalarWrite(answered.Model(), id, again)
                                                           : EncodeElementWrite(answered.Model(), id, e, again);
                // Encoded again from the answered model, the packet must match the first byte for
                // byte.
                EXPECT_EQ(Bytes(again, again + againLength), Bytes(packet, packet + length));
            }
        }
    }
}

// Every id with every length from empty to past the longest answer, in buffers of
// exactly that size: the sanitizer build reports any byte read past a payload.
TEST(SettingAnswers, NoAnswerIsReadPastItsEnd)
{
    for (DeviceKind kind : KINDS) {
        DeviceSettings s(kind);
        s.Start();
        for (int id = 0; id < 256; ++id)
            for (int length = 1; length <= 120; ++length) {
                // Sized exactly to the length, so the sanitizer sees any read past the payload.
                std::vector<unsigned char> payload(length);
                for (int i = 0; i < length; ++i)
                    payload[i] = static_cast<unsigned char>(i == 0 ? id : (i == 1 ? length % 8 : 0x30 + i));
                // The result is not checked: only the reads matter here.
                StoreSettingAnswer(s, payload.data(), length);
            }
        EXPECT_GT(s.MarkedCount(), 0) << "answers of full length are taken";
    }
}

// An answer of 157 carries the flag byte in the layout of the write: both flags stay
// in their places, the held byte's other bits are kept, and the write sends the flags
// as they came. The same in every class that has the setting.
TEST(SettingAnswers, FlagsOf157AreKeptWhereTheyCame)
{
    // Expected is held's upper six bits with the answer's low two: 0xF3 & 0xFC = 0xF0, then 0x02
    // gives 0xF2; 0xFC adds nothing.
    const struct {
        uint8_t held;
        uint8_t answer;
        uint8_t expected;
    } cases[] = {
        {0x00, 0x01, 0x01}, {0x00, 0x02, 0x02}, {0x00, 0x03, 0x03}, {0x03, 0x00, 0x00},
        {0xF0, 0x01, 0xF1}, {0xF3, 0x02, 0xF2}, {0x00, 0xFC, 0x00},
    };
    for (DeviceKind kind : KINDS) {
        if (kind == KIND_OXR01)
            continue;
        for (const auto& c : cases) {
            SCOPED_TRACE("class " + std::to_string(kind) + " answer " + std::to_string(c.answer));
            DeviceSettings s(kind);
            s.Start();
            // Presets field 2 of element 4, where the flag byte is held.
            Fill(s, 157, 2, 4, {c.held});
            EXPECT_TRUE(Answer(s, Hex("9D 04 12 34") + Bytes{c.answer}));
            EXPECT_EQ(HeldBytes(s, 157, 2, 4), Bytes{c.expected});
            EXPECT_TRUE(s.IsMarked(157, 4));
            SendRecorder rec;
            EXPECT_EQ(s.WriteIndexed(157, 4, rec.Function()), 0);
            // The write sends only the answer's two flag bits.
            EXPECT_EQ(rec.packets.at(0), Hex("02 9D 04 12 34") + Bytes{static_cast<uint8_t>(c.answer & 0x03)});
        }
    }
}

// Answers for every element of the fifth generation's indexed settings mark every
// element, so the write-back walk after an update writes each one back as it came.
TEST(SettingAnswers, FifthGenerationWriteBackCarriesEveryElement)
{
    for (DeviceKind kind : {KIND_OXR05_94, KIND_OXR05_D2}) {
        DeviceSettings s(kind);
        s.Start();
        std::map<std::pair<int, int>, Bytes> answered;
        for (int id : {24, 28, 59, 144, 156}) {
            const int count = s.IndexedCount(id);
            ASSERT_GT(count, 0) << id;
            // The byte count of one element on the wire.
            const unsigned length = WireLength(*s.Table().Row(id));
            for (int e = 0; e < count; ++e) {
                Bytes element(length);
                for (unsigned b = 0; b < length; ++b)
                    element[b] = static_cast<uint8_t>(0x21 + (id + e * 7 + b * 3) % 0x5D);
                // Setting 59 keeps only the low four bits of its last byte, so the expected packet
                // must hold the same.
                if (id == 59)
                    element[length - 1] &= 0x0F;
                // The answer carries (e + 1) * 0x11, matching halves, so each element is marked;
                // the write carries e + 1.
                if (id == 156)
                    element[0] = static_cast<uint8_t>((e + 1) * 0x11);
                StoreSettingAnswer(s, (Bytes{static_cast<uint8_t>(id), static_cast<uint8_t>(e)} + element).data(),
                                   static_cast<int>(2 + length));
                if (id == 156)
                    element[0] = static_cast<uint8_t>(e + 1);
                // Expected write: 02, the id, the index, then the element bytes.
                answered[{id, e}] = Hex("02") + Bytes{static_cast<uint8_t>(id), static_cast<uint8_t>(e)} + element;
            }
        }
        // Each answered element must be marked.
        EXPECT_EQ(s.MarkedCount(), answered.size());

        const std::vector<Bytes> packets = WriteBackWalk(s);
        std::map<std::pair<int, int>, Bytes> written;
        for (const Bytes& p : packets)
            written[{p[1], p[2]}] = p;
        EXPECT_EQ(written, answered) << "class " << kind;
        EXPECT_EQ(packets.size(), answered.size());
        // The walk clears each mark it writes back.
        EXPECT_EQ(s.MarkedCount(), 0);
    }
}
