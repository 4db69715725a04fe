/*
 * Turns the hand-written ROWS text, once and on first use, into a table giving each listed id one
 * SettingLayout per class. LayoutOf reads that table for one class index, and SettingIds walks it
 * to list the ids a class writes. ClassIndexOfProduct maps a product id to its position in
 * SIM_CLASS_PRODUCT_IDS, which is the class index the other two take.
 */
#include "tests/sim/sim_settings_layout.h"

#include <map>
#include <sstream>
#include <string>

namespace sim {

const uint16_t SIM_CLASS_PRODUCT_IDS[SIM_CLASS_COUNT] = {4, 7, 8, 9, 10, 11, 12};

namespace {

// Per id: one token for all seven classes, or seven tokens in class order.
// "S<n>": scalar write of n bytes. "I<e>/<n>": e elements, each written in n bytes.
// "-": the class does not write the id. Ids not listed: no class writes them.
const char* const ROWS[] = {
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

// Any token that is not "S" or "I" followed by at least one more character, "-" included, keeps
// the default NONE layout with zero elements and zero packet length.
SettingLayout ParseToken(const std::string& token)
{
    SettingLayout layout;
    if (token.size() > 1 && token[0] == 'S') {
        layout.kind = SettingLayout::SCALAR;
        layout.elements = 1;
        layout.packetLength = std::stoi(token.substr(1));
    } else if (token.size() > 1 && token[0] == 'I') {
        const size_t slash = token.find('/');
        layout.kind = SettingLayout::INDEXED;
        // The element count lies between the letter and the slash. For "I10/43" the slash is at 3,
        // so substr(1, 2) gives "10" elements, and "43" is the packet length, leaving 40 value
        // bytes per element.
        layout.elements = std::stoi(token.substr(1, slash - 1));
        layout.packetLength = std::stoi(token.substr(slash + 1));
    }
    return layout;
}

using Table = std::map<int, std::vector<SettingLayout>>;

const Table& Layouts()
{
    // A function-local static, so the text is parsed only on the first call, and C++ makes that
    // first initialization run once even when threads race to it.
    static const Table table = [] {
        Table out;
        for (const char* row : ROWS) {
            std::istringstream in(row);
            int id = 0;
            in >> id;
            std::vector<SettingLayout> layouts;
            std::string token;
            while (in >> token) layouts.push_back(ParseToken(token));
            // A row with a single token applies it to every class. The resize then pads a shorter
            // row with NONE layouts, so indexing by any valid class index is always in range.
            if (layouts.size() == 1) layouts.assign(SIM_CLASS_COUNT, layouts[0]);
            layouts.resize(SIM_CLASS_COUNT);
            out.emplace(id, layouts);
        }
        return out;
    }();
    return table;
}

}  // namespace

int ClassIndexOfProduct(uint16_t productId)
{
    for (int i = 0; i < SIM_CLASS_COUNT; ++i)
        if (SIM_CLASS_PRODUCT_IDS[i] == productId) return i;
    return -1;
}

SettingLayout LayoutOf(int classIndex, int id)
{
    // An out-of-range index is rejected here, before it could index the seven-entry vector.
    if (classIndex < 0 || classIndex >= SIM_CLASS_COUNT) return {};
    const auto it = Layouts().find(id);
    return it == Layouts().end() ? SettingLayout{} : it->second[static_cast<size_t>(classIndex)];
}

std::vector<int> SettingIds(int classIndex)
{
    std::vector<int> ids;
    // The map iterates in ascending id order, which is what keeps the returned ids sorted.
    for (const auto& [id, layouts] : Layouts())
        if (LayoutOf(classIndex, id).kind != SettingLayout::NONE) ids.push_back(id);
    return ids;
}

}  // namespace sim
