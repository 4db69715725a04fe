// The small text routines of the package unit and the frame's build information.
#include <gtest/gtest.h>

#include <cstring>

#include <wx/version.h>

#include "app/main_frame.h"
#include "app/wide_text.h"

TEST(PackageText, NarrowCopyKeepsTheLowByteAndWritesNoTerminator)
{
    const wchar_t src[] = {L'G', L'N', 0x01E9, 0x00E9, L'\0'};
    char dst[6];
    std::memset(dst, '#', sizeof dst);
    NarrowCopy(dst, src, 4);
    EXPECT_EQ(std::memcmp(dst, "GN\xE9\xE9##", 6), 0);
}

TEST(PackageText, DottedNumbers)
{
    struct Case {
        const char* text;
        uint32_t value;
    };
    const Case cases[] = {
        {"1.2.3", 0x010203},
        {"v01.047", 0x012F},        // characters other than digits and points are skipped
        {"", 0},
        {"7", 7},
        {"1.300", 256 + 300},       // a number above 255 is added, not cut to 8 bits
        {"1.2.3.4", 0x01020304},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDottedNumber(c.text), c.value) << c.text;
}

TEST(BuildInfo, ShortIsTheLibraryVersionAndLongAddsPlatformAndUnicode)
{
    EXPECT_EQ(BuildInfo(BUILD_INFO_SHORT), wxString(wxVERSION_STRING));
    const wxString full = BuildInfo(BUILD_INFO_LONG);
    EXPECT_TRUE(full.StartsWith(wxVERSION_STRING));
    EXPECT_TRUE(full.EndsWith("-Unicode build"));
}
