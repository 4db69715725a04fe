// Every byte string the protocol gives for the settings model and the setting writes,
// as one table: class, model contents, call, the bytes it produces and its result.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/settings/settings_test_support.h"

namespace {

// What a call produced: the packets it sent (or, for the text routines, the field it
// wrote) and its result.
struct Outcome {
    // Packets in the order the send function received them, compared whole against the row's
    // expected list.
    std::vector<Bytes> bytes;
    // The call's return value, compared with the row's result.
    int result = 0;
};

// One row of the table. The test builds a DeviceSettings of kind, starts it, runs model on it,
// then runs call with a fresh recorder's send function. It compares the recorded packets and the
// return value, then runs after if it is set.
struct ByteStringCase {
    std::string name;
    DeviceKind kind;
    // Runs after Start and before call. A fatal assertion inside it ends only this lambda, not the
    // test, so the row still runs its call.
    std::function<void(DeviceSettings&)> model;
    // Gets the recorder's send function. A call that ignores it and uses its own recorder leaves
    // the row's packets empty.
    std::function<int(DeviceSettings&, const SendFunction&)> call;
    std::vector<Bytes> expected;  // packets in order; empty: nothing sent
    int result;
    // Left null by most rows; the test skips it then. It is used where the write must also change
    // what the model holds.
    std::function<void(const DeviceSettings&)> after = nullptr;  // further checks on the model
};

// Leaves the model as Start left it, for rows where nothing is sent or where the default value is
// the point, such as element 187 sending a flag of 0.
void NoModel(DeviceSettings&) {}

// Wraps WriteScalar so a row only names the id. Its return value becomes the row's result, and its
// packets start with 01 and the id byte.
std::function<int(DeviceSettings&, const SendFunction&)> Scalar(int id)
{
    return [id](DeviceSettings& s, const SendFunction& send) { return s.WriteScalar(id, send); };
}

// Wraps WriteIndexed. Its packets start with 02, the id byte and the index byte, for example 02 1C
// 02 for element 2 of 28.
std::function<int(DeviceSettings&, const SendFunction&)> Element(int id, int index)
{
    return [id, index](DeviceSettings& s, const SendFunction& send) { return s.WriteIndexed(id, index, send); };
}

// Sets field 0 of element 0, which is the whole value of a single-field scalar. The ASSERT stops
// the row's setup if SetValue refuses the id.
std::function<void(DeviceSettings&)> Value(int id, uint32_t value)
{
    return [id, value](DeviceSettings& s) { ASSERT_TRUE(s.Model().SetValue(id, 0, 0, value)); };
}

// The std::string's bytes without its terminator, so the write's own padding produces the NUL and
// the 0xFF filler in the expected packet.
std::function<void(DeviceSettings&)> Text(int id, const std::string& text)
{
    return [id, text](DeviceSettings& s) { Fill(s, id, 0, 0, Bytes(text.begin(), text.end())); };
}

// Setting 164: the bytes 01 and 02, the values 0x0304, 0x05060708, 0x090A0B0C and
// 0x0D0E0F10, then one byte per field of tail.
std::function<void(DeviceSettings&)> Setting164(const Bytes& tail)
{
    // Fields 0 and 1 get one byte each, fields 2 to 5 get integers, and field 6 onward gets one
    // tail byte each. For tail 03 02 that means fields 6 and 7.
    return [tail](DeviceSettings& s) {
        Fill(s, 164, 0, 0, Hex("01"));
        Fill(s, 164, 1, 0, Hex("02"));
        // Chosen so the packet reads 01 02 03 ... 10 in order when the integers go out big-endian.
        // 0x0304 fills two bytes and each of the others fills four, so any other byte order or
        // size shows as a break in the run.
        const uint32_t values[] = {0x0304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(s.Model().SetValue(164, 2 + i, 0, values[i]));
        // The tail starts at field 6, right after the four integers. The tail's length is whatever
        // the row needs for its class.
        for (size_t i = 0; i < tail.size(); ++i)
            Fill(s, 164, 6 + static_cast<int>(i), 0, {tail[i]});
    };
}

// Sixteen distinct letters that fill a 16-byte text field exactly, so no NUL or filler is
// expected. Two copies fill the 32-byte field of 51.
const std::string SIXTEEN = "ABCDEFGHIJKLMNOP";
// The same characters as bytes without a terminator, for building expected packets.
const Bytes SIXTEEN_BYTES(SIXTEEN.begin(), SIXTEEN.end());

// Returns count bytes rising by one from first. The cast wraps them past 0xFF, so Counting(0xFE,
// 3) gives FE FF 00. The distinct bytes show exactly where a field was cut or shifted.
Bytes Counting(uint8_t first, size_t count)
{
    Bytes out(count);
    // The sum is taken in size_t and truncated to its low byte by the cast.
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(first + i);
    return out;
}

// Fills the fields of element index of id, one byte string per field in wire order; an
// empty string leaves its field as it is.
std::function<void(DeviceSettings&)> Held(int id, int index, const std::vector<Bytes>& fields)
{
    // The position in fields is the field number, so {} entries let a row skip fields that another
    // helper sets. Element 156 of oxr03 does this with its integer fields 3 and 4.
    return [id, index, fields](DeviceSettings& s) {
        for (size_t f = 0; f < fields.size(); ++f)
            if (!fields[f].empty())
                Fill(s, id, static_cast<int>(f), index, fields[f]);
    };
}

// Sets the integer fields of element index of id, one value per field in wire order.
std::function<void(DeviceSettings&)> Values(int id, int index, const std::vector<uint32_t>& values)
{
    // The message names the field whose SetValue failed, because the trace only names the row.
    return [id, index, values](DeviceSettings& s) {
        for (size_t f = 0; f < values.size(); ++f)
            ASSERT_TRUE(s.Model().SetValue(id, static_cast<int>(f), index, values[f])) << "field " << f;
    };
}

// The setting-159 bytes of the first count elements of 157: 0xA0, 0xA1, ...
std::function<void(DeviceSettings&)> Setting159(int count)
{
    // Writes 0xA0 + k into field k of element 0 of setting 159. Fields 0 and 1 are filled too, and
    // the expected packets show that the classes send from A2 on, four or five bytes depending on
    // the class.
    return [count](DeviceSettings& s) {
        for (int k = 0; k < count; ++k)
            Fill(s, 159, k, 0, {static_cast<uint8_t>(0xA0 + k)});
    };
}

// Runs a before b. Where both touch the same field, b's value is the one the write sees.
std::function<void(DeviceSettings&)> Both(std::function<void(DeviceSettings&)> a, std::function<void(DeviceSettings&)> b)
{
    return [a, b](DeviceSettings& s) {
        a(s);
        b(s);
    };
}

// Each brace is a ByteStringCase in field order: name, kind, model, call, expected packets,
// result, and an optional after.
std::vector<ByteStringCase> Cases()
{
    return {
        // Integers: little-endian as the rule, big-endian where the table says so.
        {"scalar 6 LE16", KIND_OXR03, Value(6, 0x1234), Scalar(6), {Hex("01 06 34 12")}, 0},
        {"scalar 152 BE16", KIND_OXR03, Value(152, 0x1234), Scalar(152), {Hex("01 98 12 34")}, 0},
        {"scalar 4 LE32", KIND_OXR04, Value(4, 1000), Scalar(4), {Hex("01 04 E8 03 00 00")}, 0},
        // Texts: NUL and 0xFF filler, or the full field without NUL.
        {"scalar 3 short text", KIND_OXR03, Text(3, "ABC"), Scalar(3),
         {Hex("01 03 41 42 43 00") + Repeat(0xFF, 12)}, 0},
        {"scalar 3 full text", KIND_OXR03, Text(3, SIXTEEN), Scalar(3), {Hex("01 03") + SIXTEEN_BYTES}, 0},
        // Block 60 with NUL: the last byte goes out as NUL and the model keeps it.
        {"scalar 25 block with NUL", KIND_OXR03, [](DeviceSettings& s) { Fill(s, 25, 0, 0, Repeat(0x41, 60)); },
         Scalar(25), {Hex("01 19") + Repeat(0x41, 59) + Hex("00")}, 0,
         [](const DeviceSettings& s) { EXPECT_EQ(HeldBytes(s, 25, 0, 0), Repeat(0x41, 59) + Hex("00")); }},
        // Setting 28: BE16 element, and the first generation's LE16 with zero fill.
        {"element 28 oxr03", KIND_OXR03, [](DeviceSettings& s) { s.Model().SetValue(28, 0, 2, 0x0102); },
         Element(28, 2), {Hex("02 1C 02 01 02")}, 0},
        {"element 28 oxr01", KIND_OXR01, [](DeviceSettings& s) { s.Model().SetValue(28, 0, 2, 0x0102); },
         Element(28, 2), {Hex("02 1C 02 02 01") + Repeat(0x00, 14)}, 0},
        // Ids a class does not write: 0 for scalars, 1 for indexed, nothing sent.
        {"scalar 200 in oxr01", KIND_OXR01, NoModel, Scalar(200), {}, 0},
        {"element 4", KIND_OXR05_D2, NoModel, Element(4, 0), {}, 1},
        {"scalar 164 in oxr03", KIND_OXR03, NoModel, Scalar(164), {}, 0},
        {"scalar 164 in oxr04_92", KIND_OXR04_92, NoModel, Scalar(164), {}, 0},
        {"scalar 175", KIND_OXR05_94, NoModel, Scalar(175), {}, 0},
        // A write the device never acknowledges; a second call sends the same again.
        {"unacknowledged write repeated", KIND_OXR03, Value(6, 0x1234),
         [](DeviceSettings& s, const SendFunction&) {
             // A recorder of its own, so the row's recorder gets nothing, which is why this row
             // expects no packets.
             SendRecorder never;
             // Set to 0 so the recorder is set up to fail from its first packet on, which is the
             // never-acknowledged device this row describes.
             never.failFrom = 0;
             // Repeating the call checks that a write that was not acknowledged is sent again
             // whole, with the same four bytes.
             const int first = s.WriteScalar(6, never.Function());
             const int second = s.WriteScalar(6, never.Function());
             // Both calls must have produced identical packets, in the order they were sent.
             EXPECT_EQ(never.packets, (std::vector<Bytes>{Hex("01 06 34 12"), Hex("01 06 34 12")}));
             // The row checks the sum of both results against -2, not each call on its own.
             return first + second;
         },
         {}, -2},
        // Blocks of 60 go out whole, also in the first generation.
        {"scalar 154 in oxr01", KIND_OXR01, [](DeviceSettings& s) { Fill(s, 154, 0, 0, Counting(1, 60)); },
         Scalar(154), {Hex("01 9A") + Counting(1, 60)}, 0},
        // Setting 14: bit 7 goes out only in the fifth generation.
        {"scalar 14 oxr03", KIND_OXR03, Value(14, 0xFF), Scalar(14), {Hex("01 0E 7F")}, 0},
        {"scalar 14 oxr05_94", KIND_OXR05_94, Value(14, 0xFF), Scalar(14), {Hex("01 0E FF")}, 0},
        // Setting 58 in the fifth generation: the 50 bytes and 61 zeros.
        {"element 58 oxr05_94", KIND_OXR05_94, [](DeviceSettings& s) { Fill(s, 58, 0, 2, Counting(0x10, 25)); Fill(s, 58, 1, 2, Counting(0x29, 25)); },
         Element(58, 2), {Hex("02 3A 02") + Counting(0x10, 50) + Repeat(0x00, 61)}, 0},
        // Setting 156: the fourth element of oxr04_92, values big-endian.
        {"element 156 oxr04_92", KIND_OXR04_92,
         [](DeviceSettings& s) {
             // Fields 0 to 2 of element 3 are single bytes. They appear right after the index byte
             // 03 as 0A 0B 0C.
             Fill(s, 156, 0, 3, Hex("0A"));
             Fill(s, 156, 1, 3, Hex("0B"));
             Fill(s, 156, 2, 3, Hex("0C"));
             // 0x0102 goes out as 01 02 and 0x03040506 as 03 04 05 06, which shows both integers
             // are big-endian. The 60 bytes of 0x55 in field 5 follow them.
             s.Model().SetValue(156, 3, 3, 0x0102);
             s.Model().SetValue(156, 4, 3, 0x03040506);
             Fill(s, 156, 5, 3, Repeat(0x55, 60));
         },
         Element(156, 3), {Hex("02 9C 03 0A 0B 0C 01 02 03 04 05 06") + Repeat(0x55, 60)}, 0},
        // Setting 157: the seventh element of oxr05_D2; only the two flag bits go out.
        {"element 157 oxr05_D2", KIND_OXR05_D2,
         [](DeviceSettings& s) { Fill(s, 157, 0, 6, Hex("12")); Fill(s, 157, 1, 6, Hex("34")); Fill(s, 157, 2, 6, Hex("FE")); },
         Element(157, 6), {Hex("02 9D 06 12 34 02")}, 0},
        // Setting 159: the bytes kept in the elements of 157, padded in oxr04_92.
        {"scalar 159 oxr04_92", KIND_OXR04_92,
         [](DeviceSettings& s) { for (int k = 0; k < 4; ++k) Fill(s, 159, 2 + k, 0, {static_cast<uint8_t>(k + 1)}); },
         Scalar(159), {Hex("01 9F 01 02 03 04 00")}, 0},
        // Setting 164: two constant bytes in the fourth generation, a held byte and one
        // constant in the fifth.
        {"scalar 164 oxr04", KIND_OXR04, Setting164(Hex("03 02")),
         Scalar(164), {Hex("01 A4 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 03 01 FF FF")}, 0},
        {"scalar 164 oxr05_94", KIND_OXR05_94, Setting164(Hex("03 00 5A")),
         Scalar(164), {Hex("01 A4 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 03 00 5A FF")}, 0},
        // Flags go out as 1.
        {"scalar 166 flag", KIND_OXR04, Value(166, 0x05), Scalar(166), {Hex("01 A6 01")}, 0},
        // Fifth-generation shared records and the value array.
        {"element 173", KIND_OXR05_94,
         [](DeviceSettings& s) { Fill(s, 173, 1, 1, Hex("05")); Fill(s, 173, 2, 1, Counting(0x20, 60)); },
         Element(173, 1), {Hex("02 AD 01 00 05") + Counting(0x20, 60)}, 0},
        {"element 181 oxr05_D2", KIND_OXR05_D2,
         [](DeviceSettings& s) { s.Model().Array() = ValueArray{true, 2, {0, 9}}; },
         Element(181, 1), {Hex("02 B5 01 02 09")}, 0},
        {"element 187 oxr05_94", KIND_OXR05_94, [](DeviceSettings& s) { Fill(s, 187, 1, 3, Hex("02")); },
         Element(187, 3), {Hex("02 BB 03 06 01")}, 0},
        {"element 187 oxr05_D2", KIND_OXR05_D2, [](DeviceSettings& s) { Fill(s, 187, 1, 3, Hex("02")); },
         Element(187, 3), {Hex("02 BB 03 07 01")}, 0},
        {"scalar 182", KIND_OXR05_D2, [](DeviceSettings& s) { Fill(s, 182, 1, 0, Hex("04")); }, Scalar(182),
         {Hex("01 B6 07 04")}, 0},
        {"scalar 200", KIND_OXR05_94,
         [](DeviceSettings& s) {
             // Fields 0 and 1 go out as four bytes each (00 00 00 01, 00 00 00 02) and fields 2
             // and 3 as one byte each (03, 04). The values were picked so each field's width shows
             // in the packet.
             s.Model().SetValue(200, 0, 0, 1); s.Model().SetValue(200, 1, 0, 2);
             s.Model().SetValue(200, 2, 0, 3); s.Model().SetValue(200, 3, 0, 4);
         },
         Scalar(200), {Hex("01 C8 00 00 00 01 00 00 00 02 03 04")}, 0},
        // Setting 127: the first generation converts, the others send the byte.
        {"send 127 oxr01", KIND_OXR01, NoModel,
         [](DeviceSettings& s, const SendFunction& send) { return s.SendValue127(100, send); }, {Hex("29 4B")}, 0},
        {"send 127 oxr03", KIND_OXR03, NoModel,
         [](DeviceSettings& s, const SendFunction& send) { return s.SendValue127(100, send); }, {Hex("29 64")}, 0},

        // Every other row's layout, field by field, with values that show byte order,
        // the bits a packed byte sends and where one field ends and the next begins.
        {"oxr01 scalar 5", KIND_OXR01, Value(5, 0xA5), Scalar(5), {Hex("01 05 A5")}, 0},
        {"oxr01 scalar 22", KIND_OXR01, Value(22, 0x16), Scalar(22), {Hex("01 16 16")}, 0},
        {"oxr01 scalar 23", KIND_OXR01, Value(23, 0x17), Scalar(23), {Hex("01 17 17")}, 0},
        {"oxr01 scalar 48 LE16", KIND_OXR01, Value(48, 0xABCD), Scalar(48), {Hex("01 30 CD AB")}, 0},
        {"oxr01 scalar 139 text 60", KIND_OXR01, Text(139, "XY"), Scalar(139),
         {Hex("01 8B 58 59 00") + Repeat(0xFF, 57)}, 0},
        {"oxr01 scalar 145 two flags", KIND_OXR01, Value(145, 0xFF), Scalar(145), {Hex("01 91 03")}, 0},
        {"oxr01 scalar 14 drops bit 7", KIND_OXR01, Value(14, 0xAA), Scalar(14), {Hex("01 0E 2A")}, 0},
        {"scalar 7", KIND_OXR04_93, Value(7, 0x80), Scalar(7), {Hex("01 07 80")}, 0},
        {"scalar 8 text 25", KIND_OXR04_93, Text(8, "HELLO"), Scalar(8),
         {Hex("01 08 48 45 4C 4C 4F 00") + Repeat(0xFF, 19)}, 0},
        {"scalar 17 LE16", KIND_OXR05_D2, Value(17, 0x0102), Scalar(17), {Hex("01 11 02 01")}, 0},
        {"scalar 26 block with NUL", KIND_OXR05_94, [](DeviceSettings& s) { Fill(s, 26, 0, 0, Counting(0x80, 60)); },
         Scalar(26), {Hex("01 1A") + Counting(0x80, 59) + Hex("00")}, 0,
         [](const DeviceSettings& s) { EXPECT_EQ(HeldBytes(s, 26, 0, 0), Counting(0x80, 59) + Hex("00")); }},
        {"scalar 27 block with NUL keeps 0xFF", KIND_OXR01, [](DeviceSettings& s) { Fill(s, 27, 0, 0, Hex("41 FF 42")); },
         Scalar(27), {Hex("01 1B 41 FF 42") + Repeat(0x00, 57)}, 0},
        {"element 24", KIND_OXR04, [](DeviceSettings& s) { Fill(s, 24, 0, 9, Counting(0x40, 40)); }, Element(24, 9),
         {Hex("02 18 09") + Counting(0x40, 40)}, 0},
        {"element 28 oxr05_D2", KIND_OXR05_D2, [](DeviceSettings& s) { s.Model().SetValue(28, 0, 4, 0xBEEF); },
         Element(28, 4), {Hex("02 1C 04 BE EF")}, 0},
        {"scalar 32 short text 4", KIND_OXR03, Text(32, "A"), Scalar(32), {Hex("01 20 41 00 FF FF")}, 0},
        {"scalar 32 full text 4", KIND_OXR03, Text(32, "ABCD"), Scalar(32), {Hex("01 20 41 42 43 44")}, 0},
        {"scalar 34 two bits", KIND_OXR04_92, Value(34, 0xFF), Scalar(34), {Hex("01 22 03")}, 0},
        {"scalar 41 LE16", KIND_OXR01, Value(41, 0x8001), Scalar(41), {Hex("01 29 01 80")}, 0},
        {"scalar 49 text 48", KIND_OXR04, Text(49, "Q"), Scalar(49), {Hex("01 31 51 00") + Repeat(0xFF, 46)}, 0},
        {"scalar 51 text 32", KIND_OXR05_94, Text(51, SIXTEEN + SIXTEEN), Scalar(51),
         {Hex("01 33") + SIXTEEN_BYTES + SIXTEEN_BYTES}, 0},
        {"scalar 56 LE32", KIND_OXR04_92, Value(56, 0x01020304), Scalar(56), {Hex("01 38 04 03 02 01")}, 0},
        {"element 58 oxr03", KIND_OXR03, [](DeviceSettings& s) { Fill(s, 58, 0, 3, Counting(0x60, 50)); },
         Element(58, 3), {Hex("02 3A 03") + Counting(0x60, 50)}, 0},
        {"element 58 oxr04 has one", KIND_OXR04, [](DeviceSettings& s) { Fill(s, 58, 0, 0, Counting(0x60, 50)); },
         Element(58, 0), {Hex("02 3A 00") + Counting(0x60, 50)}, 0},
        {"element 59 block and four bits", KIND_OXR03, Held(59, 15, {Counting(0x01, 25), Hex("FF")}), Element(59, 15),
         {Hex("02 3B 0F") + Counting(0x01, 25) + Hex("0F")}, 0},
        {"element 59 fifth generation", KIND_OXR05_D2, Held(59, 0, {Counting(0x01, 25), Hex("F5")}), Element(59, 0),
         {Hex("02 3B 00") + Counting(0x01, 25) + Hex("05")}, 0},
        {"scalar 127", KIND_OXR04, Value(127, 0x33), Scalar(127), {Hex("01 7F 33")}, 0},
        {"scalar 131 bits 0-3, 6, 7", KIND_OXR03, Value(131, 0xFF), Scalar(131), {Hex("01 83 CF")}, 0},
        {"scalar 134 text 25", KIND_OXR04_92, Text(134, "AB"), Scalar(134), {Hex("01 86 41 42 00") + Repeat(0xFF, 22)},
         0},
        {"scalar 137 LE32", KIND_OXR05_D2, Value(137, 0xA0B0C0D0), Scalar(137), {Hex("01 89 D0 C0 B0 A0")}, 0},
        {"scalar 138 text 60", KIND_OXR03, Text(138, "Z"), Scalar(138), {Hex("01 8A 5A 00") + Repeat(0xFF, 58)}, 0},
        {"scalar 143", KIND_OXR03, Value(143, 1), Scalar(143), {Hex("01 8F 01")}, 0},
        {"element 144 sends 24 of its 25 text bytes", KIND_OXR04_93,
         Held(144, 3, {Hex("07"), Counting(0x30, 25), Counting(0x80, 60)}), Element(144, 3),
         {Hex("02 90 03 07") + Counting(0x30, 24) + Counting(0x80, 60)}, 0},
        {"scalar 146 three bits", KIND_OXR05_94, Value(146, 0xFF), Scalar(146), {Hex("01 92 07")}, 0},
        {"scalar 151 block 60", KIND_OXR04, [](DeviceSettings& s) { Fill(s, 151, 0, 0, Repeat(0xFF, 60)); },
         Scalar(151), {Hex("01 97") + Repeat(0xFF, 60)}, 0},
        {"scalar 153 block 60", KIND_OXR03, [](DeviceSettings& s) { Fill(s, 153, 0, 0, Counting(2, 60)); }, Scalar(153),
         {Hex("01 99") + Counting(2, 60)}, 0},
        {"scalar 152 BE16 oxr01", KIND_OXR01, Value(152, 0xABCD), Scalar(152), {Hex("01 98 AB CD")}, 0},
        {"element 156 oxr03", KIND_OXR03,
         Both(Held(156, 2, {Hex("01"), Hex("02"), Hex("03"), {}, {}, Counting(0x90, 60)}),
              [](DeviceSettings& s) {
                  // Expected as A1 B2 and C1 D2 E3 F4, so the 16- and 32-bit fields of 156 are
                  // big-endian in oxr03 too.
                  s.Model().SetValue(156, 3, 2, 0xA1B2);
                  // Fields 0 to 2 come from the Held half of Both and field 5 is the 60-byte
                  // counting block, so the packet has every field in wire order.
                  s.Model().SetValue(156, 4, 2, 0xC1D2E3F4);
              }),
         Element(156, 2), {Hex("02 9C 02 01 02 03 A1 B2 C1 D2 E3 F4") + Counting(0x90, 60)}, 0},
        {"element 156 leaves out the text of 172", KIND_OXR05_94,
         Both(Held(156, 0, {Hex("0F"), {}, {}, {}, {}, Repeat(0x77, 60)}), Held(172, 0, {Repeat(0x41, 24)})),
         Element(156, 0), {Hex("02 9C 00 0F 00 00 00 00 00 00 00 00") + Repeat(0x77, 60)}, 0},
        {"element 157 oxr03", KIND_OXR03, Held(157, 5, {Hex("AB"), Hex("CD"), Hex("FF")}), Element(157, 5),
         {Hex("02 9D 05 AB CD 03")}, 0},
        {"element 157 oxr05_94 leaves out 159 and 187", KIND_OXR05_94,
         Both(Held(157, 1, {Hex("11"), Hex("22"), Hex("01")}), Held(187, 1, {{}, Hex("01")})), Element(157, 1),
         {Hex("02 9D 01 11 22 01")}, 0},
        {"scalar 158", KIND_OXR04, Value(158, 0x9E), Scalar(158), {Hex("01 9E 9E")}, 0},
        {"scalar 159 oxr03 sends four", KIND_OXR03,
         Setting159(6),
         Scalar(159), {Hex("01 9F A2 A3 A4 A5")}, 0},
        {"scalar 159 oxr04 sends five", KIND_OXR04,
         Setting159(7),
         Scalar(159), {Hex("01 9F A2 A3 A4 A5 A6")}, 0},
        {"scalar 159 oxr05_D2 sends element 6", KIND_OXR05_D2,
         Setting159(7),
         Scalar(159), {Hex("01 9F A2 A3 A4 A5 A6")}, 0},
        {"scalar 159 oxr05_94 pads", KIND_OXR05_94,
         Setting159(6),
         Scalar(159), {Hex("01 9F A2 A3 A4 A5 00")}, 0},
        {"scalar 161 LE32", KIND_OXR03, Value(161, 0x11223344), Scalar(161), {Hex("01 A1 44 33 22 11")}, 0},
        {"scalar 162 two bits", KIND_OXR04_93, Value(162, 0xFE), Scalar(162), {Hex("01 A2 02")}, 0},
        {"scalar 163 LE16", KIND_OXR05_D2, Value(163, 0x1234), Scalar(163), {Hex("01 A3 34 12")}, 0},
        {"scalar 164 oxr04_93 sends flag as 1", KIND_OXR04_93, Setting164(Hex("01 80")),
         Scalar(164), {Hex("01 A4 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 01 01 FF FF")}, 0},
        {"scalar 164 oxr05_D2", KIND_OXR05_D2, Setting164(Hex("02 01 33")),
         Scalar(164), {Hex("01 A4 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 02 01 33 FF")}, 0},
        {"scalar 165", KIND_OXR03, Value(165, 0x42), Scalar(165), {Hex("01 A5 42")}, 0},
        {"scalar 167 flag of 0", KIND_OXR04_92, Value(167, 0x00), Scalar(167), {Hex("01 A7 00")}, 0},
        {"scalar 168", KIND_OXR04_93, Value(168, 0x99), Scalar(168), {Hex("01 A8 99")}, 0},
        {"scalar 169", KIND_OXR05_D2, Value(169, 0x01), Scalar(169), {Hex("01 A9 01")}, 0},
        {"scalar 170 byte and three BE32", KIND_OXR04_92, Values(170, 0, {1, 0x01020304, 0x05060708, 0x090A0B0C}),
         Scalar(170), {Hex("01 AA 01 01 02 03 04 05 06 07 08 09 0A 0B 0C")}, 0},
        {"scalar 171 block with NUL", KIND_OXR04, [](DeviceSettings& s) { Fill(s, 171, 0, 0, Repeat(0x41, 60)); },
         Scalar(171), {Hex("01 AB") + Repeat(0x41, 59) + Hex("00")}, 0,
         [](const DeviceSettings& s) { EXPECT_EQ(HeldBytes(s, 171, 0, 0), Repeat(0x41, 59) + Hex("00")); }},
        {"element 172 block 24", KIND_OXR05_D2, Held(172, 3, {Counting(0xE0, 24)}), Element(172, 3),
         {Hex("02 AC 03") + Counting(0xE0, 24)}, 0},
        {"scalar 174", KIND_OXR05_94, Value(174, 1), Scalar(174), {Hex("01 AE 01")}, 0},
        {"scalar 179", KIND_OXR05_D2, Value(179, 0xB3), Scalar(179), {Hex("01 B3 B3")}, 0},
        {"element 181 oxr05_94", KIND_OXR05_94,
         [](DeviceSettings& s) { s.Model().Array() = ValueArray{true, 6, {1, 2, 3, 4, 5, 6}}; }, Element(181, 5),
         {Hex("02 B5 05 06 06")}, 0},
        {"scalar 183 BE32", KIND_OXR05_94, Value(183, 0x01020304), Scalar(183), {Hex("01 B7 01 02 03 04")}, 0},
        {"scalar 184 BE32", KIND_OXR05_D2, Value(184, 0xA1B2C3D4), Scalar(184), {Hex("01 B8 A1 B2 C3 D4")}, 0},
        {"element 187 flag of 0", KIND_OXR05_D2, NoModel, Element(187, 6), {Hex("02 BB 06 07 00")}, 0},
        {"scalar 192 BE16", KIND_OXR05_94, Value(192, 0x1234), Scalar(192), {Hex("01 C0 12 34")}, 0},
        {"scalar 193 text 24", KIND_OXR05_94, Text(193, "AB"), Scalar(193), {Hex("01 C1 41 42 00") + Repeat(0xFF, 21)},
         0},
        {"scalar 196 text 32", KIND_OXR05_D2, Text(196, "C"), Scalar(196), {Hex("01 C4 43 00") + Repeat(0xFF, 30)}, 0},
        {"scalar 197", KIND_OXR05_D2, Value(197, 2), Scalar(197), {Hex("01 C5 02")}, 0},
        {"scalar 199 block 32", KIND_OXR05_94, [](DeviceSettings& s) { Fill(s, 199, 0, 0, Repeat(0xFF, 32)); },
         Scalar(199), {Hex("01 C7") + Repeat(0xFF, 32)}, 0},
        {"scalar 201", KIND_OXR05_D2, Values(201, 0, {0x01020304, 0x05060708, 0x09, 0x0A}), Scalar(201),
         {Hex("01 C9 01 02 03 04 05 06 07 08 09 0A")}, 0},
    };
}

// The text routines, with the field they write as their "packet".
struct TextCase {
    // Printed through SCOPED_TRACE when a check fails.
    std::string name;
    // Gets a 32-byte field filled with UNTOUCHED and returns the routine's result as an int.
    std::function<int(unsigned char* field)> call;
    // Compared with the start of the field. The byte just after it must still be UNTOUCHED, so
    // writing too far fails the row.
    Bytes expected;  // the field's bytes that the routine wrote
    // For PadText, the rows expect the size that was passed in: 5, 4 and 16.
    int result;
};

std::vector<TextCase> TextCases()
{
    // Adapts a routine that takes a char destination, a byte source and a length into a TextCase
    // call. The source is copied into the returned lambda, so src.data() still points to live
    // bytes when the test runs it later.
    const auto unpad = [](int (*routine)(char*, const unsigned char*, unsigned), Bytes src) {
        return [routine, src](unsigned char* field) {
            // The routines take char* while the field is unsigned char; the cast changes only the
            // pointer type.
            return routine(reinterpret_cast<char*>(field), src.data(), static_cast<unsigned>(src.size()));
        };
    };
    // The rows show the rules. PadText writes the characters, one NUL and 0xFF filler, or the full
    // field with no NUL. UnpadText stops at 0xFF by writing NUL and returns 1, but copies a NUL
    // and goes on. UnpadTextEx stops at NUL, and on a full field it puts NUL in place of the last
    // byte and returns 0.
    return {
        {"pad AB into 5", [](unsigned char* f) { return static_cast<int>(PadText(f, "AB", 5)); },
         Hex("41 42 00 FF FF"), 5},
        {"pad empty into 4", [](unsigned char* f) { return static_cast<int>(PadText(f, "", 4)); },
         Hex("00 FF FF FF"), 4},
        {"pad 16 into 16", [](unsigned char* f) { return static_cast<int>(PadText(f, SIXTEEN.c_str(), 16)); },
         SIXTEEN_BYTES, 16},
        {"unpad stops at FF", unpad(UnpadText, Hex("41 42 FF 43")), Hex("41 42 00"), 1},
        {"unpad copies NUL", unpad(UnpadText, Hex("41 00 42 43")), Hex("41 00 42 43"), 0},
        {"unpadEx stops at NUL", unpad(UnpadTextEx, Hex("41 00 42 43")), Hex("41 00"), 1},
        {"unpadEx terminates a full field", unpad(UnpadTextEx, Hex("41 42 43 44")), Hex("41 42 43 00"), 0},
    };
}

// A byte the routines under test never write, so the test sees where they stopped.
constexpr uint8_t UNTOUCHED = 0xEE;

}  // namespace

// Each row runs on its own DeviceSettings, so no value or mark carries from one row into the next.
TEST(SettingsByteStrings, EveryCaseProducesItsPacketAndResult)
{
    for (const ByteStringCase& c : Cases()) {
        // Names the row in every failure inside the loop, since every row shares the same checks.
        SCOPED_TRACE(c.name);
        DeviceSettings s(c.kind);
        // Start comes before the row's model is filled, so the model's contents are the ones the
        // call writes.
        s.Start();
        c.model(s);
        // A fresh recorder per row, so its packets are only this row's.
        SendRecorder recorder;
        EXPECT_EQ(c.call(s, recorder.Function()), c.result);
        // Compares whole vectors, so a missing packet, an extra packet or a wrong order fails the
        // row. An empty expected list means nothing may be sent.
        EXPECT_EQ(recorder.packets, c.expected);
        // Runs only for rows that check the model after the write, such as a block whose last byte
        // is kept as NUL.
        if (c.after)
            c.after(s);
    }
}

TEST(SettingsByteStrings, TextRoutinesWriteTheirFields)
{
    for (const TextCase& c : TextCases()) {
        SCOPED_TRACE(c.name);
        // 32 bytes is more than the longest expected field of 16, so the byte after each expected
        // field is still inside the array.
        unsigned char field[32];
        // Fills every byte with a value the routines never write, so both where they wrote and
        // where they stopped show up.
        std::memset(field, UNTOUCHED, sizeof field);
        EXPECT_EQ(c.call(field), c.result);
        // Checks only as many bytes as the row expects. The next line checks the byte after them.
        EXPECT_EQ(Bytes(field, field + c.expected.size()), c.expected);
        // One byte past the expected field must be unchanged, which catches a routine that writes
        // a terminator or filler too far.
        EXPECT_EQ(field[c.expected.size()], UNTOUCHED) << "wrote past its end";
    }
}
