/*
 * Helpers for the settings tests. Hex turns whitespace-separated hex tokens into bytes.
 * SendRecorder hands out a send function that records packets and fails calls from a chosen one
 * onward. WriteBackWalk drives WriteScalar and WriteIndexed over marked pairs. Fill and HeldBytes
 * access model fields, bounded by each field's held size from its table row.
 */
#include "tests/settings/settings_test_support.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

Bytes Hex(const std::string& text)
{
    Bytes out;
    std::istringstream in(text);
    std::string token;
    while (in >> token)
        out.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    return out;
}

Bytes Repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

SendFunction SendRecorder::Function()
{
    // The lambda captures this, so the recorder must outlive it. For example, with failFrom 1,
    // call 0 returns 0 and calls 1 onward return -1.
    return [this](const unsigned char* packet, int length) {
        packets.emplace_back(packet, packet + length);
        const int call = static_cast<int>(packets.size()) - 1;
        return failFrom >= 0 && call >= failFrom ? -1 : 0;
    };
}

std::vector<Bytes> WriteBackWalk(DeviceSettings& s)
{
    constexpr int FIRST_ID = 4;
    constexpr int LAST_ID = 202;
    SendRecorder rec;
    for (int id = FIRST_ID; id <= LAST_ID; ++id) {
        const int count = s.IndexedCount(id);
        // Scalars, whose count is 0, still visit element 0.
        for (int e = 0; e < std::max(count, 1); ++e) {
            if (s.IsMarked(id, e)) {
                const int result = count == 0 ? s.WriteScalar(id, rec.Function()) : s.WriteIndexed(id, e, rec.Function());
                EXPECT_EQ(result, 0) << "id " << id << " element " << e;
            }
            // Every pair is unmarked, marked or not, so each visited id becomes touched.
            s.Unmark(id, e);
        }
    }
    return rec.packets;
}

namespace {

unsigned HeldSize(const DeviceSettings& s, int id, int field)
{
    const SettingRow* row = s.Table().Row(id);
    // A missing row, or a field past fieldCount, gives 0.
    return row && field < row->fieldCount ? row->fields[field].held : 0;
}

}  // namespace

void Fill(DeviceSettings& s, int id, int field, int index, const Bytes& bytes)
{
    unsigned char* held = s.Model().Held(id, field, index);
    ASSERT_NE(held, nullptr) << "no field " << field << " of setting " << id;
    // Surplus bytes are dropped. A shorter input leaves the rest of the field as it was.
    const size_t n = std::min<size_t>(bytes.size(), HeldSize(s, id, field));
    std::copy_n(bytes.begin(), n, held);
}

Bytes HeldBytes(const DeviceSettings& s, int id, int field, int index)
{
    const unsigned char* held = s.Model().Held(id, field, index);
    if (!held)
        return {};
    return Bytes(held, held + HeldSize(s, id, field));
}
