// Settings 3 and 127 as the accessors reach them.

#include <gtest/gtest.h>

#include "tests/settings/settings_test_support.h"

TEST(Value127, FirstGenerationConvertsTheRawByte)
{
    // The first-generation class, whose setting 127 is held as a converted raw byte.
    DeviceSettings s(KIND_OXR01);
    s.Start();
    // The pairs fit value = (raw - 25) * 2 kept to 8 bits: raw 0 gives -50, read as 206; raw 255
    // gives 460, read as 204.
    struct { uint8_t raw; uint8_t value; } reads[] = {{25, 0}, {0, 206}, {75, 100}, {255, 204}};
    for (const auto& r : reads) {
        ASSERT_TRUE(s.Model().SetValue(127, 0, 0, r.raw));
        EXPECT_EQ(s.GetValue127(), r.value) << int(r.raw);
    }
    // The inverse: 100 is stored as 100 / 2 + 25 = 75.
    s.SetValue127(100);
    EXPECT_EQ(s.Model().Value(127, 0, 0), 75u);
    EXPECT_EQ(s.GetValue127(), 100);
    // 101 halves to 50 as well, so 75 is stored again and 100 reads back.
    s.SetValue127(101);
    EXPECT_EQ(s.GetValue127(), 100) << "an odd value loses its lowest bit";
    EXPECT_FALSE(s.IsMarked(127, 0));

    SendRecorder rec;
    // Sending takes the value as given and does not write it into the model.
    EXPECT_EQ(s.SendValue127(8, rec.Function()), 0);
    EXPECT_EQ(s.Model().Value(127, 0, 0), 75u) << "sending leaves the model alone";
}

TEST(Value127, OtherClassesKeepTheValue)
{
    DeviceSettings s(KIND_OXR05_D2);
    s.Start();
    // Outside the first generation the value is stored as given.
    s.SetValue127(200);
    EXPECT_EQ(s.Model().Value(127, 0, 0), 200u);
    EXPECT_EQ(s.GetValue127(), 200);
    SendRecorder rec;
    // failFrom = 0 makes the recorder fail from the first packet, so SendValue127 returns -1, yet
    // the packet is recorded.
    rec.failFrom = 0;
    EXPECT_EQ(s.SendValue127(7, rec.Function()), -1);
    EXPECT_EQ(rec.packets, std::vector<Bytes>{Hex("29 07")});
}

TEST(Text3, StoresLikeStrncpyOfSixteen)
{
    DeviceSettings s(KIND_OXR03);
    s.Start();
    // Twenty characters: the first 16 fill the field with no terminator, and GetText3 reads all
    // 16.
    s.SetText3("ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(HeldBytes(s, 3, 0, 0), Hex("41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50"));
    EXPECT_EQ(s.GetText3(), "ABCDEFGHIJKLMNOP");

    // Shorter text is followed by zeros to the field's end, as strncpy pads.
    s.SetText3("Ab");
    EXPECT_EQ(HeldBytes(s, 3, 0, 0), Hex("41 62") + Repeat(0x00, 14));
    EXPECT_EQ(s.GetText3(), "Ab");
    EXPECT_FALSE(s.IsMarked(3, 0));

    // Each character becomes its ISO-8859-1 byte, so e-acute is stored as E9.
    s.SetText3(wxString::FromUTF8("\xC3\xA9t\xC3\xA9"));  // Latin-1 e-acute
    EXPECT_EQ(HeldBytes(s, 3, 0, 0), Hex("E9 74 E9") + Repeat(0x00, 13));
    EXPECT_EQ(s.GetText3(), wxString(L"\u00E9t\u00E9"));
}

// The field holds the device's bytes: each byte from 0x80 on is its ISO-8859-1
// character, whatever the program's locale makes of it.
TEST(Text3, ReadsEveryByteAsLatin1)
{
    const struct {
        Bytes held;
        const wchar_t* text;
    } cases[] = {
        {Hex("80 41") + Repeat(0x00, 14), L"\u0080A"},
        {Hex("4E 41 A0 E9 FF") + Repeat(0x00, 11), L"NA\u00A0\u00E9\u00FF"},
        {Repeat(0xC3, 16), L"\u00C3\u00C3\u00C3\u00C3\u00C3\u00C3\u00C3\u00C3"
                           L"\u00C3\u00C3\u00C3\u00C3\u00C3\u00C3\u00C3\u00C3"},
    };
    DeviceSettings s(KIND_OXR05_94);
    s.Start();
    for (const auto& c : cases) {
        // Fill writes the bytes straight into the field, not through SetText3.
        Fill(s, 3, 0, 0, c.held);
        EXPECT_EQ(s.GetText3(), wxString(c.text)) << "held starts " << int(c.held[0]);
    }
}

TEST(Text3, TextOutsideLatin1StoresNothing)
{
    DeviceSettings s(KIND_OXR03);
    s.Start();
    s.SetText3("old");
    // One character without an ISO-8859-1 byte clears the whole field, the earlier text included.
    s.SetText3(wxString::FromUTF8("\xE2\x82\xAC 5"));  // the euro sign has no Latin-1 byte
    EXPECT_EQ(HeldBytes(s, 3, 0, 0), Repeat(0x00, 16));
    EXPECT_EQ(s.GetText3(), "");
}
