/*
 * Checks how identification messages are turned into the shared IdTextBuffer, and how the small
 * text helpers convert bytes. ExtractIdText and ExtractIdTextEx both write that buffer, so each
 * table case calls one, reads the buffer through Buffer, then calls the other, which replaces what
 * the first left. The table covers messages of 55 and 56 bytes and a text 4 closed at byte 200 or
 * 201. The other tests pin down widening, narrowing, the module information text, pattern search
 * and dotted versions with small traced inputs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/device_info_text.h"
#include "devices/probe_data.h"

namespace {

using Bytes = std::vector<unsigned char>;

// An identification message: id 0, then each text closed by a NUL.
Bytes Identification(std::initializer_list<std::string> texts)
{
    // The id byte comes first, so text 1 starts at index 1; texts A to D with a 16-character text
    // 4 make 26 bytes.
    Bytes m{0};
    for (const std::string& t : texts) {
        m.insert(m.end(), t.begin(), t.end());
        m.push_back(0);
    }
    return m;
}

// Reads at most ID_TEXT_SIZE characters, so a buffer left without a NUL still gives a bounded
// string.
std::string Buffer() { return std::string(IdTextBuffer, strnlen(IdTextBuffer, ID_TEXT_SIZE)); }

struct IdCase {
    const char* name;
    Bytes message;
    bool plainOk;
    std::string plain;
    bool extendedOk;
    std::string extended;
};

// resize would also cut a longer message; here it only lengthens, filling with 'x'.
Bytes Padded(Bytes m, size_t length)
{
    m.resize(length, 'x');
    return m;
}

}  // namespace

TEST(ExtractIdText, TableOfMessages)
{
    const Bytes typical = Identification({"A", "B", "C", "D", "GN3N.01.018.0000", "R1"});
    // A message of exactly 55 bytes ends with the dash; one more byte brings text 5.
    Bytes at55 = Identification({"a", "b", "c", "d", "GN5P.01.075.0000"});
    // tail5 is padded with 't' to 54 bytes and closed by a NUL, giving 55 bytes whose 28 t's must
    // not be taken as text 5.
    Bytes tail5 = at55;
    while (tail5.size() < 54) tail5.push_back('t');
    tail5.push_back(0);
    // The 'u' goes before the final NUL, so 28 t's and a 'u' form text 5 in exactly 56 bytes.
    Bytes at56 = tail5;
    at56.insert(at56.end() - 1, 'u');
    // Text 4 closed only at byte 201: outside the bytes that may close it.
    Bytes late{0, 0, 0, 0, 0};
    // Five zeros are the id and four empty texts; 196 'z' fill indices 5 to 200, and the NUL lands
    // at index 201.
    late.resize(201, 'z');
    late.push_back(0);
    Bytes justInTime = late;
    // Dropping one 'z' leaves 195 and moves the NUL to index 200, the last place that still closes
    // text 4.
    justInTime.erase(justInTime.begin() + 5);

    // A failed call still leaves what it copied in the buffer; in the unclosed long case 12 bytes
    // precede the padding, so 68 'x' follow the dash.
    const IdCase cases[] = {
        {"typical", typical, true, "GN3N.01.018.0000", true, "GN3N.01.018.0000-"},
        {"empty text 4", Identification({"A", "B", "C", "D", ""}), true, "", true, "-"},
        {"four texts only", Identification({"A", "B", "C", "D"}), false, "", false, ""},
        {"text 4 cut by the end", Bytes{0, 0, 0, 0, 0, 'G', 'N'}, false, "GN", false, "GN"},
        {"only the id byte", Bytes{0}, false, "", false, ""},
        {"55 bytes", tail5, true, "GN5P.01.075.0000", true, "GN5P.01.075.0000-"},
        {"56 bytes", at56, true, "GN5P.01.075.0000", true,
         "GN5P.01.075.0000-" + std::string(at56.begin() + static_cast<long>(at55.size()), at56.end() - 1)},
        {"long message, text 5 unclosed", Padded(Identification({"a", "b", "c", "d", "GN"}), 80),
         true, "GN", false, "GN-" + std::string(80 - 12, 'x')},
        {"closed at byte 201", late, false, std::string(196, 'z'), false, std::string(196, 'z')},
        // A long message also needs text 5 closed by byte 200.
        {"closed at byte 200", justInTime, true, std::string(195, 'z'), false, std::string(195, 'z') + "-"},
    };
    // The 56-byte case only tests the boundary if the insert above really made 56 bytes.
    ASSERT_EQ(at56.size(), 56u);
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractIdText(c.message.data(), static_cast<int>(c.message.size())), c.plainOk);
        EXPECT_EQ(Buffer(), c.plain);
        EXPECT_EQ(ExtractIdTextEx(c.message.data(), static_cast<int>(c.message.size())), c.extendedOk);
        EXPECT_EQ(Buffer(), c.extended);
    }
}

TEST(ExtractIdText, NeverReadsPastTheGivenLength)
{
    // The bytes after the length would close text 4; they must not be looked at.
    const Bytes message = Identification({"A", "B", "C", "D", "GN1A.01.047.0000"});
    const int cut = static_cast<int>(message.size()) - 1;  // without the closing NUL
    // Both calls fail, yet the buffer already holds all of text 4, because no NUL closes it within
    // cut bytes.
    EXPECT_FALSE(ExtractIdText(message.data(), cut));
    EXPECT_EQ(Buffer(), "GN1A.01.047.0000");
    EXPECT_FALSE(ExtractIdTextEx(message.data(), cut));
}

TEST(WidenText, SignExtendsAndStopsAtNulOrCount)
{
    const unsigned char bytes[] = {'3', 0xE9, 'a', 0, 'z'};
    wchar_t out[6];
    // 0xE9 comes out as 0xFFE9, the byte widened with its sign, and the NUL at index 3 is copied
    // and ends the copy.
    WidenText(out, bytes, 5);
    EXPECT_EQ(out[0], L'3');
    EXPECT_EQ(static_cast<unsigned>(out[1]), 0xFFE9u);
    EXPECT_EQ(out[2], L'a');
    EXPECT_EQ(out[3], 0);
    // With a count of 2 only '3' and 0xE9 are copied, and a terminator follows at index 2.
    WidenText(out, bytes, 2);
    EXPECT_EQ(out[2], 0);
}

TEST(ModuleInfoText, TakesBytes0To5_14To15_18To23)
{
    ModuleInfo block{};
    for (int i = 0; i < MODULE_INFO_SIZE; ++i) block.bytes[i] = static_cast<uint8_t>('A' + i);
    EXPECT_EQ(ModuleInfoText(block), "ABCDEFOPSTUVWX");
    // A zero at byte 15 ends the text right after byte 14.
    block.bytes[15] = 0;
    EXPECT_EQ(ModuleInfoText(block), "ABCDEFO");
    // 0xE9 is read as the Latin-1 character U+00E9, written here in its UTF-8 form.
    block.bytes[15] = 0xE9;
    EXPECT_EQ(ModuleInfoText(block), wxString::FromUTF8("ABCDEFO\xC3\xA9STUVWX"));
}

TEST(FindPattern, FirstStartBelowCount)
{
    const unsigned char data[] = "GSD4xxGSD4";
    const unsigned char gsd4[] = "GSD4";
    // The count bounds the start index: a match at 5 counts with a count of 7 but not 5, and a
    // count of 0 finds nothing.
    EXPECT_EQ(FindPattern(data, gsd4, 4, 1), 0);
    EXPECT_EQ(FindPattern(data + 1, gsd4, 4, 7), 5);
    EXPECT_EQ(FindPattern(data + 1, gsd4, 4, 5), -1);
    EXPECT_EQ(FindPattern(data, gsd4, 4, 0), -1);
}

TEST(DottedVersion, FormatAndParse)
{
    const uint8_t bytes[4] = {1, 2, 255, 0};
    EXPECT_EQ(FormatDottedVersion(bytes), "1.2.255.0");
    // Non-digits are skipped and the parts packed into the low bytes, so three parts give
    // 0x010203.
    EXPECT_EQ(ParseDottedVersion("1.2.3.4"), 0x01020304u);
    EXPECT_EQ(ParseDottedVersion("v1.x2.3"), 0x010203u);
    EXPECT_EQ(ParseDottedVersion(""), 0u);
}

TEST(NarrowText, LowBytesWithAndWithoutTerminator)
{
    char out[8];
    std::memset(out, '#', sizeof out);
    // Only the low byte of each wide character is kept, so 0x1E9 becomes 0xE9, and no terminator
    // is written: out[3] keeps '#'.
    NarrowText(out, L"ab\x1E9");
    EXPECT_EQ(std::string(out, 4), "ab\xE9#");
    std::memset(out, '#', sizeof out);
    // A NUL follows the third character when the source is longer, but none is written when the
    // source ends first.
    NarrowTextN(out, L"abcdef", 3);
    EXPECT_EQ(std::string(out, 5), std::string("abc\0#", 5));
    std::memset(out, '#', sizeof out);
    NarrowTextN(out, L"ab", 3);
    EXPECT_EQ(std::string(out, 4), "ab##");
}
