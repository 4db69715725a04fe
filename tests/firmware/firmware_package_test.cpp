/*
 * Checks the compiled firmware catalogue. It confirms that the identifiers appear in table order
 * and that each is NUL-padded to its field size. It also checks that every image is a
 * NUL-terminated S-record text of bounded size with valid records. Images whose header names their
 * own identifier must all differ in size, with the first and last entries pinned to the size
 * bounds. CheckRecord validates one line, while the image test walks the lines and enforces their
 * order: header first, then data records, then one end record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "firmware/firmware_catalogue.h"

namespace {

// The inclusive size bounds for every image, in characters.
constexpr uint32_t IMAGE_SIZE_MIN = 423598;
constexpr uint32_t IMAGE_SIZE_MAX = 1486604;
constexpr size_t RECORD_LINE_MAX = 214;

// The last identifier is longer than the others, so the padding check starts after its full
// length.
const char* const EXPECTED_IDS[FIRMWARE_COUNT] = {
    "GN1A.01.047.0000", "GN1D.01.047.0000", "GN1E.01.047.0000", "GN1E.01.047.0001",
    "GN1N.01.017.0000", "GN1N.01.017.0001", "GN1P.01.047.0000", "GN1P.01.047.0001",
    "GN1P.01.047.0002", "GN3A.01.051.0000", "GN3E.01.051.0000", "GN3E.01.051.0003",
    "GN3N.01.018.0000", "GN3N.01.018.0001", "GN3P.01.051.0000", "GN3S.01.051.0000",
    "GN4B.01.075.0000", "GN4E.01.075.0000", "GN4P.01.075.0000", "GN4W.01.075.0000",
    "GN5P.01.075.0000", "GN5P.02.036.0000-20260523-182612-5be07c13-master",
};

// Returns -1 for any character that is not a hexadecimal digit, which CheckRecord reports as "not
// hex".
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Checks one record line (without CR LF); returns an empty text or what is wrong.
std::string CheckRecord(std::string_view line)
{
    if (line.size() > RECORD_LINE_MAX) return "line longer than 214 characters";
    if (line.size() < 10 || line[0] != 'S') return "not a record";
    // After 'S' and the type character, the rest must be whole hex pairs.
    if ((line.size() - 2) % 2 != 0) return "odd number of hex digits";
    unsigned sum = 0;
    for (size_t i = 2; i < line.size(); i += 2) {
        // The even length guarantees line[i + 1] exists.
        const int hi = HexValue(line[i]), lo = HexValue(line[i + 1]);
        if (hi < 0 || lo < 0) return "not hex";
        // The sum covers the count, address, data and checksum bytes.
        sum += static_cast<unsigned>(hi * 16 + lo);
    }
    const unsigned count = static_cast<unsigned>(HexValue(line[2]) * 16 + HexValue(line[3]));
    // The count gives the number of bytes after itself: a count of 0x13 needs 38 hex digits after
    // the first four characters.
    if (count * 2 != line.size() - 4) return "count does not match the line";
    // The checksum is the ones' complement of the other bytes' sum, so the low byte of the total
    // is 0xFF.
    if ((sum & 0xFF) != 0xFF) return "bad checksum";
    return {};
}

}  // namespace

TEST(FirmwarePackage, HoldsTheIdentifiersInTableOrderNulPadded)
{
    for (int i = 0; i < FIRMWARE_COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(firmwareCatalogue[i].id, EXPECTED_IDS[i]);
        const size_t length = std::strlen(EXPECTED_IDS[i]);
        // Every byte past the identifier must be NUL, not just the first one.
        for (size_t c = length; c < sizeof firmwareCatalogue[i].id; ++c)
            ASSERT_EQ(firmwareCatalogue[i].id[c], '\0');
    }
}

// Every image, real or stand-in, has the package's form: an S0 header, data records of
// the generation's type, one end record, CR LF line ends, valid checksums, short lines.
TEST(FirmwarePackage, ImagesAreWellFormedSRecordTexts)
{
    for (int i = 0; i < FIRMWARE_COUNT; ++i) {
        SCOPED_TRACE(firmwareCatalogue[i].id);
        const FirmwareCatalogEntry& entry = firmwareCatalogue[i];
        ASSERT_NE(entry.srecText, nullptr);
        EXPECT_GE(entry.size, IMAGE_SIZE_MIN);
        EXPECT_LE(entry.size, IMAGE_SIZE_MAX);
        // The NUL at size, together with strlen equal to size, rules out an embedded NUL.
        EXPECT_EQ(entry.srecText[entry.size], '\0');
        EXPECT_EQ(std::strlen(entry.srecText), entry.size);

        // Entries 0–15 (GN1 and GN3) must use S3 data and S7 end records with 32-bit addresses.
        // The rest must use S2 and S8 records with 24-bit addresses.
        const bool wide = i <= 15;
        const char dataType = wide ? '3' : '2';
        const char endType = wide ? '7' : '8';
        const std::string_view text(entry.srecText, entry.size);
        size_t pos = 0, lines = 0, dataLines = 0, endLines = 0;
        while (pos < text.size()) {
            const size_t end = text.find("\r\n", pos);
            ASSERT_NE(end, std::string_view::npos) << "last line without CR LF";
            const std::string_view line = text.substr(pos, end - pos);
            ASSERT_EQ(line.find('\r'), std::string_view::npos) << "line " << lines;
            ASSERT_EQ(line.find('\n'), std::string_view::npos) << "line " << lines;
            const std::string fault = CheckRecord(line);
            ASSERT_TRUE(fault.empty()) << fault << " in line " << lines;
            if (lines == 0) {
                ASSERT_EQ(line[1], '0') << "the first record is not a header";
            } else if (endLines != 0) {
                FAIL() << "records after the end record";
            } else if (line[1] == dataType) {
                ++dataLines;
            } else if (line[1] == endType) {
                ++endLines;
            } else {
                FAIL() << "unexpected record type S" << line[1] << " in line " << lines;
            }
            ++lines;
            // Skips the two characters of CR LF.
            pos = end + 2;
        }
        EXPECT_GT(dataLines, 0u);
        EXPECT_EQ(endLines, 1u);
    }
}

// A generated stand-in names its identifier in its header; real images name what they like.
static bool IsStandIn(const FirmwareCatalogEntry& entry)
{
    const std::string_view text(entry.srecText, entry.size);
    const std::string_view header = text.substr(0, text.find("\r\n"));
    // A header shorter than 10 characters holds no data bytes.
    if (header.size() < 10) return false;
    std::string name;
    // Data starts after "S0", the count and the four-digit address, at index 8. The loop stops
    // before the two checksum digits.
    for (size_t i = 8; i + 2 < header.size(); i += 2)
        name += static_cast<char>(HexValue(header[i]) * 16 + HexValue(header[i + 1]));
    return name == entry.id;
}

TEST(FirmwarePackage, StandInsDifferInSizeAndSpanTheRange)
{
    std::set<uint32_t> sizes;
    for (int i = 0; i < FIRMWARE_COUNT; ++i) {
        if (!IsStandIn(firmwareCatalogue[i])) continue;
        // insert reports false when the size is already present.
        EXPECT_TRUE(sizes.insert(firmwareCatalogue[i].size).second) << "size repeated at " << i;
    }
    if (IsStandIn(firmwareCatalogue[0])) {
        EXPECT_EQ(firmwareCatalogue[0].size, IMAGE_SIZE_MIN);
    }
    // Index 21 is the last of the 22 catalogue entries.
    if (IsStandIn(firmwareCatalogue[21])) {
        EXPECT_EQ(firmwareCatalogue[21].size, IMAGE_SIZE_MAX);
    }
}
