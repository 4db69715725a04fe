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
    std::vector<Bytes> bytes;
    int result = 0;
};

struct ByteStringCase {
    std::string name;
    DeviceKind kind;
    std::function<void(DeviceSettings&)> model;
    std::function<int(DeviceSettings&, const SendFunction&)> call;
    std::vector<Bytes> expected;  // packets in order; empty: nothing sent
    int result;
    std::function<void(const DeviceSettings&)> after = nullptr;  // further checks on the model
};

void NoModel(DeviceSettings&) {}

std::function<int(DeviceSettings&, const SendFunction&)> Scalar(int id)
{
    return [id](DeviceSettings& s, const SendFunction& send) { return s.WriteScalar(id, send); };
}

std::function<int(DeviceSettings&, const SendFunction&)> Element(int id, int index)
{
    return [id, index](DeviceSettings& s, const SendFunction& send) { return s.WriteIndexed(id, index, send); };
}

std::function<void(DeviceSettings&)> Value(int id, uint32_t value)
{
    return [id, value](DeviceSettings& s) { ASSERT_TRUE(s.Model().SetValue(id, 0, 0, value)); };
}

std::function<void(DeviceSettings&)> Text(int id, const std::string& text)
{
    return [id, text](DeviceSettings& s) { Fill(s, id, 0, 0, Bytes(text.begin(), text.end())); };
}

// Setting 164: the bytes 01 and 02, the values 0x0304, 0x05060708, 0x090A0B0C and
// 0x0D0E0F10, then one byte per field of tail.
std::function<void(DeviceSettings&)> Setting164(const Bytes& tail)
{
    return [tail](DeviceSettings& s) {
        Fill(s, 164, 0, 0, Hex("01"));
        Fill(s, 164, 1, 0, Hex("02"));
        const uint32_t values[] = {0x0304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(s.Model().SetValue(164, 2 + i, 0, values[i]));
        for (size_t i = 0; i < tail.size(); ++i)
            Fill(s, 164, 6 + static_cast<int>(i), 0, {tail[i]});
    };
}

const std::string SIXTEEN = "ABCDEFGHIJKLMNOP";
const Bytes SIXTEEN_BYTES(SIXTEEN.begin(), SIXTEEN.end());

Bytes Counting(uint8_t first, size_t count)
{
    Bytes out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(first + i);
    return out;
}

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
             SendRecorder never;
             never.failFrom = 0;
             const int first = s.WriteScalar(6, never.Function());
             const int second = s.WriteScalar(6, never.Function());
             EXPECT_EQ(never.packets, (std::vector<Bytes>{Hex("01 06 34 12"), Hex("01 06 34 12")}));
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
             Fill(s, 156, 0, 3, Hex("0A"));
             Fill(s, 156, 1, 3, Hex("0B"));
             Fill(s, 156, 2, 3, Hex("0C"));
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
             s.Model().SetValue(200, 0, 0, 1); s.Model().SetValue(200, 1, 0, 2);
             s.Model().SetValue(200, 2, 0, 3); s.Model().SetValue(200, 3, 0, 4);
         },
         Scalar(200), {Hex("01 C8 00 00 00 01 00 00 00 02 03 04")}, 0},
        // Setting 127: the first generation converts, the others send the byte.
        {"send 127 oxr01", KIND_OXR01, NoModel,
         [](DeviceSettings& s, const SendFunction& send) { return s.SendValue127(100, send); }, {Hex("29 4B")}, 0},
        {"send 127 oxr03", KIND_OXR03, NoModel,
         [](DeviceSettings& s, const SendFunction& send) { return s.SendValue127(100, send); }, {Hex("29 64")}, 0},
    };
}

// The text routines, with the field they write as their "packet".
struct TextCase {
    std::string name;
    std::function<int(unsigned char* field)> call;
    Bytes expected;  // the field's bytes that the routine wrote
    int result;
};

std::vector<TextCase> TextCases()
{
    const auto unpad = [](int (*routine)(char*, const unsigned char*, unsigned), Bytes src) {
        return [routine, src](unsigned char* field) {
            return routine(reinterpret_cast<char*>(field), src.data(), static_cast<unsigned>(src.size()));
        };
    };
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

TEST(SettingsByteStrings, EveryCaseProducesItsPacketAndResult)
{
    for (const ByteStringCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        DeviceSettings s(c.kind);
        s.Start();
        c.model(s);
        SendRecorder recorder;
        EXPECT_EQ(c.call(s, recorder.Function()), c.result);
        EXPECT_EQ(recorder.packets, c.expected);
        if (c.after)
            c.after(s);
    }
}

TEST(SettingsByteStrings, TextRoutinesWriteTheirFields)
{
    for (const TextCase& c : TextCases()) {
        SCOPED_TRACE(c.name);
        unsigned char field[32];
        std::memset(field, UNTOUCHED, sizeof field);
        EXPECT_EQ(c.call(field), c.result);
        EXPECT_EQ(Bytes(field, field + c.expected.size()), c.expected);
        EXPECT_EQ(field[c.expected.size()], UNTOUCHED) << "wrote past its end";
    }
}
