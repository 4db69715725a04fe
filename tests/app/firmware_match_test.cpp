/*
 * Tests matching a device's firmware id against the package catalogue, the version text taken from
 * an id, the listing of candidate images for a product id and the modal choice of one image.
 * Records start zeroed byte for byte so that a call which must leave one alone can be checked with
 * memcmp. MatchCountScope counts matches only while it lives, and DialogAnswerer answers the
 * choice dialog with a chosen selection.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include <wx/choicdlg.h>

#include "app/firmware_match.h"
#include "firmware/firmware_catalogue.h"
#include "tests/app/dialog_answerer.h"

namespace {

// memset clears padding bytes as well, which the memcmp comparisons in these tests depend on.
DeviceRecord ZeroRecord()
{
    DeviceRecord r;
    std::memset(&r, 0, sizeof r);
    return r;
}

struct MatchCase {
    const char* deviceId;
    const char* modelCode;
    // Written into moduleInfo[4]; for RWN53EU the cases show 0x41 and 0xFF choosing the major-2
    // image and 0x40 the major-1 one.
    uint8_t moduleByte4;
    int expectedIndex;  // -1: no match
};

const MatchCase MATCH_CASES[] = {
    // The fifth generation has two major versions; the model code decides which is wanted.
    {"GN5P.01.075.0000", "RWN50EU", 0x00, 20},
    {"GN5P.02.036.0000", "RWN50EU", 0x00, 21},
    {"GN5P.01.075.0000", "RWN51EU", 0x00, 20},
    {"GN5P.02.036.0000", "RWN52EU", 0x00, 21},
    {"GN5P.01.075.0000", "RWN53EU", 0x41, 21},
    {"GN5P.01.075.0000", "RWN53EU", 0xFF, 21},  // byte read as unsigned
    {"GN5P.01.075.0000", "RWN53EU", 0x40, 20},
    {"GN5P.02.036.0000", "RWN53EU", 0x00, 21},
    {"GN5P.01.075.0000", "", 0x00, 20},           // no model code: never offered major 2
    {"GN5P.02.036.0000", "", 0x00, 21},
    {"GN5P.01.075.0000", "RWN50EUX", 0x00, 20},  // not 7 characters: decided by the running firmware
    {"GN5P.01.075.0000", "ABCDEFG", 0x00, 21},   // any other 7-character code prefers major 2
    {"GN5P.01.075.0001", "", 0x00, -1},           // hardware code must be equal
    // Generations with one major version: the wish for 2 falls back to 1.
    {"GN1A.01.047.0000", "ABCDEFG", 0x00, 0},
    {"GN1A.02.047.0000", "", 0x00, 0},
    {"GN1P.01.047.0002", "", 0x00, 8},
    {"GN1P.01.047.0003", "", 0x00, -1},
    {"GN1E.01.047.0001", "", 0x00, 3},
    {"GN3E.01.051.0003", "", 0x00, 11},
    {"GN4W.01.075.0000", "", 0x00, 19},
    // Character 0, the minor version and any suffix are not compared.
    {"XN1A.01.047.0000", "", 0x00, 0},
    {"GN1A.01.999.0000", "", 0x00, 0},
    {"GN4B.01.075.0000-extra", "", 0x00, 16},
    {"GN4B.01.075.000", "", 0x00, -1},            // shorter than 16 characters
    {"GN4X.01.075.0000", "", 0x00, -1},           // variant not in the package
    {"", "", 0x00, -1},
};

}  // namespace

TEST(MatchPackageFirmware, TakesTheFirstFittingEntryByTheRules)
{
    for (const MatchCase& c : MATCH_CASES) {
        SCOPED_TRACE(std::string(c.deviceId) + " / " + c.modelCode);
        DeviceRecord r = ZeroRecord();
        std::strcpy(r.modelCode, c.modelCode);
        r.moduleInfo[4] = c.moduleByte4;
        // Snapshot used to prove that a failed match leaves every byte of the record as it was.
        const DeviceRecord before = r;
        uint32_t count = 0;
        bool matched;
        {
            // The scope's braces end the counting before the checks below.
            MatchCountScope scope(count);
            matched = MatchPackageFirmware(c.deviceId, r);
        }
        if (c.expectedIndex < 0) {
            EXPECT_FALSE(matched);
            EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << "record changed without a match";
            EXPECT_EQ(count, 0u);
            continue;
        }
        ASSERT_TRUE(matched);
        EXPECT_EQ(r.catalogueIndex, c.expectedIndex);
        EXPECT_EQ(r.hasPackageFw, 1);
        EXPECT_EQ(count, 1u);
        const char* id = firmwareCatalogue[c.expectedIndex].id;
        // The version is built from characters 5–6 and 8–10 of the catalogue id:
        // "GN1A.01.047.0000" gives "01.047".
        EXPECT_EQ(wxString(r.packageFwVersion), wxString::Format("%c%c.%c%c%c", id[5], id[6], id[8], id[9], id[10]));
        // Only the first 41 characters are kept: for the 48-character id ending in "-master" that
        // drops the last 7 characters, "-master", while ChooseFirmware keeps the whole id.
        EXPECT_EQ(wxString(r.packageFwId), wxString::FromAscii(id).Left(41));
    }
}

TEST(MatchPackageFirmware, NewestImageShowsItsVersionAndLosesOnlyTheBranchSuffix)
{
    DeviceRecord r = ZeroRecord();
    // A device running an older minor version of major 2 still matches index 21, since the minor
    // version is not compared.
    ASSERT_TRUE(MatchPackageFirmware("GN5P.02.001.0000", r));
    EXPECT_STREQ(r.packageFwVersion, L"02.036");
    EXPECT_STREQ(r.packageFwId, L"GN5P.02.036.0000-20260523-182612-5be07c13");
    EXPECT_EQ(r.notUpdatable, 0) << "the match leaves the flag to the probe";
}

// The innermost living scope takes each count: the call made while b lives counts only in inner,
// and outer counts the two calls made before and after b.
TEST(MatchPackageFirmware, CountsOnlyWhileAScopeLives)
{
    uint32_t outer = 0, inner = 0;
    DeviceRecord r = ZeroRecord();
    MatchPackageFirmware("GN1A.01.047.0000", r);  // no scope: counted nowhere
    {
        MatchCountScope a(outer);
        MatchPackageFirmware("GN1A.01.047.0000", r);
        {
            MatchCountScope b(inner);
            MatchPackageFirmware("GN1A.01.047.0000", r);
        }
        MatchPackageFirmware("GN1A.01.047.0000", r);
    }
    MatchPackageFirmware("GN1A.01.047.0000", r);
    EXPECT_EQ(outer, 2u);
    EXPECT_EQ(inner, 1u);
}

TEST(FirmwareVersionText, TakesMajorAndMinorOrNothingFromShortTexts)
{
    // Seven characters hold the six-character version and its terminator.
    wchar_t version[7] = L"--.---";
    EXPECT_TRUE(FirmwareVersionText("GN1A.01.047.0000", version));
    EXPECT_STREQ(version, L"01.047");
    // Too short to hold a minor version, so false is returned and the buffer keeps its earlier
    // text.
    EXPECT_FALSE(FirmwareVersionText("GN1A.01.04", version));
    EXPECT_STREQ(version, L"01.047");
}

TEST(ListCandidateFirmwares, AppendsTheEntriesOfEachProductIdInTableOrder)
{
    const struct {
        uint16_t productId;
        std::vector<int> indices;
    } cases[] = {
        {7, {9, 10, 11, 12, 13, 14, 15}},
        {4, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {8, {19}},
        {9, {17, 18}},
        {10, {16}},
        {11, {20, 21}},
        {12, {20, 21}},
        {5, {}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.productId);
        wxArrayString texts;
        // Entries already present must survive: the call only appends and returns how many it
        // added.
        texts.Add("kept");
        std::vector<int> indices{-7};
        EXPECT_EQ(ListCandidateFirmwares(c.productId, texts, indices), static_cast<int>(c.indices.size()));
        ASSERT_EQ(indices.size(), c.indices.size() + 1);
        ASSERT_EQ(texts.size(), c.indices.size() + 1);
        EXPECT_EQ(texts[0], "kept");
        EXPECT_EQ(indices[0], -7);
        for (size_t i = 0; i < c.indices.size(); ++i) {
            EXPECT_EQ(indices[i + 1], c.indices[i]);
            EXPECT_EQ(texts[i + 1], wxString::FromAscii(firmwareCatalogue[c.indices[i]].id));
        }
    }
}

TEST(ChooseFirmware, OffersTheCandidatesWithTheFirstPreselected)
{
    wxArrayString offered;
    int preselected = -1;
    DialogAnswerer answerer([&](wxDialog* dialog) {
        auto* choice = dynamic_cast<wxSingleChoiceDialog*>(dialog);
        EXPECT_NE(choice, nullptr);
        // The lambda must return int on every path, so the cancel code is cast like the OK code.
        if (!choice) return static_cast<int>(wxID_CANCEL);
        preselected = choice->GetSelection();
        // The dialog preselected the first candidate, catalogue entry 17; selecting 1 picks entry
        // 18.
        choice->SetSelection(1);
        return static_cast<int>(wxID_OK);
    });
    DeviceRecord r = ZeroRecord();
    r.productId = 9;
    std::wcscpy(r.packageFwVersion, L"??.???");
    ASSERT_TRUE(ChooseFirmware(r, nullptr));
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Choose correct firmware from the list.");
    EXPECT_EQ(preselected, 0);
    EXPECT_EQ(r.catalogueIndex, 18);
    EXPECT_STREQ(r.packageFwId, L"GN4P.01.075.0000");
    // A chosen image leaves the version text as it was and clears hasPackageFw.
    EXPECT_STREQ(r.packageFwVersion, L"??.???");
    EXPECT_EQ(r.hasPackageFw, 0);
}

TEST(ChooseFirmware, KeepsTheWholeIdentifierOfTheChosenImage)
{
    DialogAnswerer answerer([](wxDialog* dialog) {
        static_cast<wxSingleChoiceDialog*>(dialog)->SetSelection(1);
        return static_cast<int>(wxID_OK);
    });
    DeviceRecord r = ZeroRecord();
    r.productId = 12;
    r.catalogueIndex = -1;
    ASSERT_TRUE(ChooseFirmware(r, nullptr));
    // Product id 12 has candidates 20 and 21, so selection 1 stores 21 together with its whole
    // 48-character id.
    EXPECT_EQ(r.catalogueIndex, 21);
    EXPECT_STREQ(r.packageFwId, L"GN5P.02.036.0000-20260523-182612-5be07c13-master");
}

TEST(ChooseFirmware, CancelOrNoCandidateLeavesTheRecordAlone)
{
    DialogAnswerer answerer([](wxDialog*) { return static_cast<int>(wxID_CANCEL); });
    DeviceRecord r = ZeroRecord();
    r.productId = 7;
    r.catalogueIndex = -1;
    const DeviceRecord before = r;
    EXPECT_FALSE(ChooseFirmware(r, nullptr));
    EXPECT_EQ(answerer.seen.size(), 1u);
    r.productId = 3;
    // Product id 3 has no candidates, so false is returned without any dialog being shown.
    EXPECT_FALSE(ChooseFirmware(r, nullptr));
    EXPECT_EQ(answerer.seen.size(), 1u) << "no dialog without candidates";
    r.productId = 7;
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}
