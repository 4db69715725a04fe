// Walks ids 0 to 255 in every class and compares what the class writes with a table
// transcribed by hand from the protocol's setting tables, independent of the
// production rows: a wrong or missing row shows at once.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/settings/settings_test_support.h"

namespace {

const DeviceKind KINDS[] = {KIND_OXR01, KIND_OXR03, KIND_OXR04, KIND_OXR04_92,
                            KIND_OXR04_93, KIND_OXR05_94, KIND_OXR05_D2};

// Per id: one token for all seven classes, or seven tokens in the order of KINDS.
// "S<n>": scalar write of n bytes. "I<e>/<n>": e elements, each written in n bytes.
// "-": the class does not write the id. Ids not listed: no class writes them.
const char* const EXPECTED[] = {
    "3 S18", "4 S6", "5 S3 - - - - - -", "6 S4", "7 S3", "8 S27", "9 S3", "10 S3", "11 S3",
    "12 S4", "13 S4", "14 S3", "15 S3", "16 S3", "17 S4", "18 S3", "19 S3", "20 S3", "21 S3",
    "22 S3 - - - - - -", "23 S3 - - - - - -", "24 I10/43", "25 S62", "26 S62", "27 S62",
    "28 I5/19 I5/5 I5/5 I5/5 I5/5 I5/5 I5/5", "29 S3", "30 S4", "31 S3", "32 S6", "33 S3",
    "34 S3", "35 S3", "36 S3", "37 S3", "38 S4", "39 S4", "40 S3", "41 S4", "42 S3", "43 S3",
    "44 S3", "45 S27", "46 S27", "48 S4 - - - - - -", "49 S50", "50 S34", "51 S34", "52 S6",
    "53 S6", "54 S3", "55 S6", "56 S6", "57 S3",
    "58 I4/53 I4/53 I1/53 I4/53 I1/53 I4/114 I4/114", "59 I16/29",
    "120 S3", "121 S3", "122 S3", "123 S3", "124 S3", "127 S3", "128 S3", "129 S3", "131 S3",
    "133 S3", "134 S27", "135 S27", "136 S6", "137 S6", "138 S62", "139 S62 - - - - - -",
    "140 S4", "141 S3", "142 S3", "143 S3", "144 I4/88", "145 S3 - - - - - -", "146 S3",
    "151 S62", "152 S4", "153 S62", "154 S62",
    "156 - I3/72 I4/72 I4/72 I4/72 I4/72 I4/72", "157 - I6/6 I7/6 I6/6 I7/6 I6/6 I7/6",
    "158 - S3 S3 S3 S3 S3 S3", "159 - S6 S7 S7 S7 S7 S7", "161 - S6 S6 S6 S6 S6 S6",
    "162 - S3 S3 S3 S3 S3 S3", "163 - S4 S4 S4 S4 S4 S4", "164 - - S22 - S22 S22 S22",
    "165 - S3 S3 S3 S3 S3 S3", "166 - - S3 S3 S3 S3 S3", "167 - - S3 S3 S3 S3 S3",
    "168 - - S3 - S3 S3 S3", "169 - - S3 - S3 S3 S3", "170 - - S15 S15 S15 S15 S15",
    "171 - - S62 - S62 S62 S62",
    "172 - - - - - I4/27 I4/27", "173 - - - - - I4/65 I4/65", "174 - - - - - S3 S3",
    "177 - - - - - S3 S3", "178 - - - - - S3 S3", "179 - - - - - S3 S3", "180 - - - - - S3 S3",
    "181 - - - - - I6/5 I2/5", "182 - - - - - S4 S4", "183 - - - - - S6 S6",
    "184 - - - - - S6 S6", "185 - - - - - S3 S3", "186 - - - - - S3 S3",
    "187 - - - - - I6/5 I7/5", "188 - - - - - S3 S3", "189 - - - - - S3 S3",
    "191 - - - - - S3 S3", "192 - - - - - S4 S4", "193 - - - - - S26 S26",
    "194 - - - - - S3 S3", "195 - - - - - S3 S3", "196 - - - - - S34 S34",
    "197 - - - - - S3 S3", "198 - - - - - S3 S3", "199 - - - - - S34 S34",
    "200 - - - - - S12 S12", "201 - - - - - S12 S12",
};

// The expected token of every (id, class index).
std::map<int, std::vector<std::string>> ExpectedTokens()
{
    std::map<int, std::vector<std::string>> out;
    for (const char* line : EXPECTED) {
        std::istringstream in(line);
        int id;
        in >> id;
        std::vector<std::string> tokens;
        std::string t;
        while (in >> t)
            tokens.push_back(t);
        if (tokens.size() == 1)
            tokens.assign(std::size(KINDS), tokens[0]);
        EXPECT_EQ(tokens.size(), std::size(KINDS)) << "id " << id;
        EXPECT_TRUE(out.emplace(id, tokens).second) << "id " << id << " listed twice";
    }
    return out;
}

// What the class does with id, as a token, checking each packet's header on the way.
std::string Observe(DeviceSettings& s, int id)
{
    SendRecorder rec;
    std::ostringstream token;
    const int count = s.IndexedCount(id);
    const int scalar = s.WriteScalar(id, rec.Function());
    if (!rec.packets.empty()) {
        EXPECT_EQ(scalar, 0);
        EXPECT_EQ(rec.packets.size(), 1u);
        EXPECT_EQ(rec.packets[0][0], 0x01);
        EXPECT_EQ(rec.packets[0][1], id);
        EXPECT_EQ(count, 0) << "id " << id << " written as scalar and indexed";
        token << "S" << rec.packets[0].size();
    }
    EXPECT_EQ(scalar, 0) << "id " << id;

    if (count == 0) {
        EXPECT_EQ(s.WriteIndexed(id, 0, rec.Function()), 1) << "id " << id;
        EXPECT_EQ(rec.packets.size(), token.str().empty() ? 0u : 1u) << "id " << id;
        return token.str().empty() ? "-" : token.str();
    }
    if (id == 181)
        s.Model().Array() = ValueArray{true, static_cast<uint8_t>(count), {}};
    rec.packets.clear();
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(s.WriteIndexed(id, i, rec.Function()), 0) << "id " << id << " element " << i;
    EXPECT_EQ(s.WriteIndexed(id, count, rec.Function()), 1) << "id " << id << " past its elements";
    EXPECT_EQ(rec.packets.size(), static_cast<size_t>(count));
    for (size_t i = 0; i < rec.packets.size(); ++i) {
        EXPECT_EQ(rec.packets[i][0], 0x02);
        EXPECT_EQ(rec.packets[i][1], id);
        EXPECT_EQ(rec.packets[i][2], i);
        EXPECT_EQ(rec.packets[i].size(), rec.packets[0].size());
    }
    token << "I" << count << "/" << (rec.packets.empty() ? 0 : rec.packets[0].size());
    return token.str();
}

}  // namespace

TEST(SettingsIdWalk, EveryClassWritesExactlyTheTranscribedIds)
{
    const auto expected = ExpectedTokens();
    for (size_t k = 0; k < std::size(KINDS); ++k) {
        DeviceSettings s(KINDS[k]);
        s.Start();
        for (int id = 0; id <= 255; ++id) {
            const auto it = expected.find(id);
            const std::string want = it == expected.end() ? "-" : it->second[k];
            EXPECT_EQ(Observe(s, id), want) << "class " << k << " id " << id;
        }
    }
}
