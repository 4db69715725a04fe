// Walks ids 0 to 255 in every class and compares what the class writes with the table
// that the simulated devices use, transcribed by hand from the protocol's setting
// tables independently of the production rows: a wrong or missing row shows at once.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/settings/settings_test_support.h"
#include "tests/sim/sim_settings_layout.h"

namespace {

const DeviceKind KINDS[] = {KIND_OXR01, KIND_OXR03, KIND_OXR04, KIND_OXR04_92,
                            KIND_OXR04_93, KIND_OXR05_94, KIND_OXR05_D2};

// The token the transcribed table gives for id in class k: "S<n>" a scalar write of n
// bytes, "I<e>/<n>" e elements written in n bytes each, "-" no write.
std::string ExpectedToken(size_t k, int id)
{
    const sim::SettingLayout layout = sim::LayoutOf(static_cast<int>(k), id);
    std::ostringstream token;
    if (layout.kind == sim::SettingLayout::SCALAR)
        token << "S" << layout.packetLength;
    else if (layout.kind == sim::SettingLayout::INDEXED)
        token << "I" << layout.elements << "/" << layout.packetLength;
    else
        token << "-";
    return token.str();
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
    static_assert(std::size(KINDS) == sim::SIM_CLASS_COUNT);
    for (size_t k = 0; k < std::size(KINDS); ++k) {
        DeviceSettings s(KINDS[k]);
        s.Start();
        for (int id = 0; id <= 255; ++id) {
            EXPECT_EQ(Observe(s, id), ExpectedToken(k, id)) << "class " << k << " id " << id;
        }
    }
}
