// The carry-over of an update, per class: every setting the class reads is answered in
// the layout of its own write, the answers go through HandleMessage of a real device
// object, and the write-back walk then sends the same bytes, apart from the documented
// differences listed below. Nothing else may differ, and nothing else may be sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "devices/device_class_table.h"
#include "devices/device_classes.h"
#include "devices/message_table.h"
#include "tests/settings/settings_test_support.h"
#include "tests/sim/short_waits.h"

namespace {

const DeviceKind KINDS[] = {KIND_OXR01, KIND_OXR03, KIND_OXR04, KIND_OXR04_92,
                            KIND_OXR04_93, KIND_OXR05_94, KIND_OXR05_D2};

// Classes as bits.
constexpr unsigned C01 = 1u << KIND_OXR01;
constexpr unsigned C03 = 1u << KIND_OXR03;
constexpr unsigned C04 = 1u << KIND_OXR04;
constexpr unsigned C92 = 1u << KIND_OXR04_92;
constexpr unsigned C93 = 1u << KIND_OXR04_93;
constexpr unsigned C94 = 1u << KIND_OXR05_94;
constexpr unsigned CD2 = 1u << KIND_OXR05_D2;
constexpr unsigned FIFTH = C94 | CD2;
constexpr unsigned EARLY = C01 | C03 | C04 | C92 | C93;
constexpr unsigned ALL = EARLY | FIFTH;
constexpr unsigned FROM_THIRD = ALL & ~C01;
constexpr unsigned FROM_FOURTH = FROM_THIRD & ~C03;

// How the bytes written back differ from the answer's.
enum Difference {
    NOT_WRITTEN_BACK,  // stored but not marked (or outside the walk): nothing is sent
    FLAG,              // a byte that is not 0 goes back as 1
    BITS,              // only the bits given go back, the others as 0
    ZERO,              // not kept: goes back as 0x00
    LOW_NIBBLE,        // only the low four bits go back
    AT_MOST_2,         // a byte above 2 goes back as 0
    CUT_AT_FF,         // from the first 0xFF on, 0x00 goes back
    CUT_AT_FF_OR_NUL,  // from the first 0xFF or 0x00 on, 0x00 goes back
    CUT_AFTER_NUL,     // after the first 0x00, 0x00 goes back
    TEXT_OF_16,        // the first 16 bytes go back as a text: up to a NUL, a NUL, 0xFF filler
    FULL_TEXT_SHORTER, // a text that fills its field loses its last character
};

struct Exception {
    unsigned classes;
    int id;
    int from;  // value bytes [from, to), counted after the id (and index)
    int to;
    Difference difference;
    uint8_t bits;
};

// Every documented difference between a setting answer and the write of that setting.
const Exception EXCEPTIONS[] = {
    // Read, but the walk starts at 4.
    {ALL, 3, 0, 0, NOT_WRITTEN_BACK, 0},
    // Stored and unmarked on purpose.
    {C03, 163, 0, 0, NOT_WRITTEN_BACK, 0},
    {C03, 165, 0, 0, NOT_WRITTEN_BACK, 0},
    // Stored with its own command, without a mark.
    {FIFTH, 127, 0, 0, NOT_WRITTEN_BACK, 0},
    // Flags: stored as 0 or 1, or written as 1 when not 0.
    {ALL, 143, 0, 1, FLAG, 0},
    {FROM_FOURTH, 166, 0, 1, FLAG, 0},
    {FROM_FOURTH, 167, 0, 1, FLAG, 0},
    {C04 | C93 | CD2, 169, 0, 1, FLAG, 0},
    {FROM_FOURTH, 170, 0, 1, FLAG, 0},
    {FIFTH, 174, 0, 1, FLAG, 0},
    {FIFTH, 177, 0, 1, FLAG, 0},
    {FIFTH, 178, 0, 1, FLAG, 0},
    {FIFTH, 180, 0, 1, FLAG, 0},
    {FIFTH, 185, 0, 1, FLAG, 0},
    {FIFTH, 187, 1, 2, FLAG, 0},
    // 164: two bits of byte 17, bit 0 of byte 18; the fifth generation's byte 19 is
    // filled by no answer.
    {C04 | C93 | FIFTH, 164, 16, 17, BITS, 0x03},
    {C04 | C93 | FIFTH, 164, 17, 18, BITS, 0x01},
    {FIFTH, 164, 18, 19, ZERO, 0},
    // Bit fields: the bits not kept go back as 0.
    {EARLY, 14, 0, 1, BITS, 0x7F},
    {ALL, 34, 0, 1, BITS, 0x03},
    {ALL, 131, 0, 1, BITS, 0xCF},
    {C01, 145, 0, 1, BITS, 0x03},
    {ALL, 146, 0, 1, BITS, 0x07},
    {FROM_THIRD, 157, 2, 3, BITS, 0x03},
    {FROM_THIRD, 162, 0, 1, BITS, 0x03},
    {ALL, 59, 25, 26, BITS, 0x0F},
    // Bytes the write sends as zeros: the first generation's padding of 28, the unkept
    // last value of 159, and what the fifth generation skips or ends with a NUL.
    {C01, 28, 2, 16, ZERO, 0},
    {C92 | FIFTH, 159, 4, 5, ZERO, 0},
    {FIFTH, 58, 23, 25, ZERO, 0},
    {FIFTH, 58, 48, 111, ZERO, 0},
    {FIFTH, 173, 0, 1, ZERO, 0},
    {FIFTH, 156, 0, 1, LOW_NIBBLE, 0},
    {FIFTH, 197, 0, 1, AT_MOST_2, 0},
    // Texts and blocks.
    {EARLY, 25, 0, 60, CUT_AT_FF, 0},
    {EARLY, 26, 0, 60, CUT_AT_FF, 0},
    {EARLY, 27, 0, 60, CUT_AT_FF, 0},
    {C04 | C93, 171, 0, 60, CUT_AT_FF, 0},
    {FIFTH, 25, 0, 60, CUT_AT_FF_OR_NUL, 0},
    {FIFTH, 26, 0, 60, CUT_AT_FF_OR_NUL, 0},
    {FIFTH, 27, 0, 60, CUT_AT_FF_OR_NUL, 0},
    {CD2, 171, 0, 60, CUT_AT_FF_OR_NUL, 0},
    {FIFTH, 172, 0, 24, CUT_AT_FF_OR_NUL, 0},
    {FIFTH, 172, 23, 24, ZERO, 0},
    {FIFTH, 173, 2, 62, CUT_AT_FF_OR_NUL, 0},
    {FIFTH, 173, 61, 62, ZERO, 0},
    {ALL, 151, 0, 60, CUT_AFTER_NUL, 0},
    {ALL, 153, 0, 60, CUT_AFTER_NUL, 0},
    {ALL, 154, 0, 60, CUT_AFTER_NUL, 0},
    {ALL, 134, 0, 25, TEXT_OF_16, 0},
    {ALL, 135, 0, 25, TEXT_OF_16, 0},
    {FIFTH, 193, 0, 24, TEXT_OF_16, 0},
    {FIFTH, 8, 0, 25, FULL_TEXT_SHORTER, 0},
    {FIFTH, 32, 0, 4, FULL_TEXT_SHORTER, 0},
    {FIFTH, 45, 0, 25, FULL_TEXT_SHORTER, 0},
    {FIFTH, 46, 0, 25, FULL_TEXT_SHORTER, 0},
    {FIFTH, 49, 0, 48, FULL_TEXT_SHORTER, 0},
    {FIFTH, 50, 0, 32, FULL_TEXT_SHORTER, 0},
    {FIFTH, 51, 0, 32, FULL_TEXT_SHORTER, 0},
};

bool Applies(const Exception& x, DeviceKind kind, int id) { return x.id == id && (x.classes & (1u << kind)); }

// Bytes [from, to) of value made 0x00 from the first byte for which stop holds.
template <class Stop>
void ZeroFrom(Bytes& value, int from, int to, Stop stop)
{
    const auto end = value.begin() + to;
    std::fill(std::find_if(value.begin() + from, end, stop), end, 0x00);
}

void Apply(const Exception& x, Bytes& value)
{
    const auto first = value.begin() + x.from;
    const auto last = value.begin() + x.to;
    switch (x.difference) {
    case NOT_WRITTEN_BACK:
        break;
    case FLAG:
        for (auto it = first; it != last; ++it) *it = *it != 0 ? 1 : 0;
        break;
    case BITS:
        for (auto it = first; it != last; ++it) *it &= x.bits;
        break;
    case ZERO:
        std::fill(first, last, 0x00);
        break;
    case LOW_NIBBLE:
        for (auto it = first; it != last; ++it) *it &= 0x0F;
        break;
    case AT_MOST_2:
        for (auto it = first; it != last; ++it) *it = *it <= 2 ? *it : 0;
        break;
    case CUT_AT_FF:
        ZeroFrom(value, x.from, x.to, [](uint8_t b) { return b == 0xFF; });
        break;
    case CUT_AT_FF_OR_NUL:
        ZeroFrom(value, x.from, x.to, [](uint8_t b) { return b == 0xFF || b == 0x00; });
        break;
    case CUT_AFTER_NUL:
        ZeroFrom(value, x.from, x.to, [](uint8_t b) { return b == 0x00; });
        break;
    case TEXT_OF_16: {
        const auto end = std::find(first, first + 16, 0x00);
        auto out = end;
        if (out != last) *out++ = 0x00;
        std::fill(out, last, 0xFF);
        break;
    }
    case FULL_TEXT_SHORTER:
        if (std::find(first, last, 0x00) == last) *(last - 1) = 0x00;
        break;
    }
}

// An answer's value bytes in the layout of the class's write: texts as the write sends
// them (characters, a NUL, 0xFF filler, or the field full), constants as written,
// values within their limits, the rest any byte.
Bytes AnswerValue(const SettingRow& row, int index, int elements, std::mt19937& rng)
{
    auto any = [&] { return static_cast<uint8_t>(rng() & 0xFF); };
    Bytes value;
    for (int i = 0; i < row.fieldCount; ++i) {
        const SettingField& f = row.fields[i];
        Bytes bytes(f.size);
        switch (f.coding) {
        case CODING_TEXT: {
            const unsigned length = rng() % (f.size + 1u);
            for (unsigned k = 0; k < f.size; ++k)
                bytes[k] = k < length ? static_cast<uint8_t>(0x20 + rng() % 0x5F) : (k == length ? 0x00 : 0xFF);
            break;
        }
        case CODING_BLOCK_NUL:
            std::generate(bytes.begin(), bytes.end(), any);
            bytes.back() = 0x00;
            break;
        case CODING_CONSTANT:
            bytes[0] = f.bits;
            break;
        case CODING_ARRAY_COUNT:
            bytes[0] = static_cast<uint8_t>(elements);
            break;
        default:
            std::generate(bytes.begin(), bytes.end(), any);
            if (f.limit != LIMIT_NONE && f.take != TAKE_OR_ZERO) bytes[0] = static_cast<uint8_t>(rng() % (f.limit + 1u));
            break;
        }
        value.insert(value.end(), bytes.begin(), bytes.end());
    }
    // Answers the class stores only in one form: a value below the limit the write
    // sends, and the first byte of 156 that repeats index + 1 in both halves.
    if (row.answer == ANSWER_BELOW_LIMIT) value[1] = static_cast<uint8_t>(rng() % value[0]);
    if (row.mark == MARK_ON_NIBBLES) value[0] = static_cast<uint8_t>((index + 1) * 0x11);
    return value;
}

DeviceRecord AbsentRecord(DeviceKind kind)
{
    DeviceRecord record{};
    record.vendorId = 0x0001;
    record.productId = ClassInfo(kind).productId;
    return record;
}

using Pair = std::pair<int, int>;

// Runs the read and the write-back of one class with answers drawn from seed. The
// packets expected and those written, by (id, element).
void CarryOver(DeviceKind kind, unsigned seed)
{
    std::mt19937 rng(seed);
    std::unique_ptr<FamilyDevice> device(
        static_cast<FamilyDevice*>(CreateDialogDevice(nullptr, AbsentRecord(kind), false)));
    const MessageTable& messages = MessageTableFor(kind);
    const SettingsTable& table = device->Settings().Table();

    std::map<Pair, Bytes> expected;
    int answers = 0;
    // The update reads ids 3 to 60 and 120 to 203; the settings among them are answered.
    for (int id = 3; id <= 203; ++id) {
        const SettingRow* row = table.Row(id);
        if ((id > 60 && id < 120) || !messages.Handles(id) || !row || row->answer == ANSWER_IGNORED) continue;
        const int elements = std::max<int>(row->elements, 1);
        bool writtenBack = true;
        for (const Exception& x : EXCEPTIONS)
            if (Applies(x, kind, id) && x.difference == NOT_WRITTEN_BACK) writtenBack = false;
        for (int e = 0; e < elements; ++e) {
            const Bytes value = AnswerValue(*row, e, elements, rng);
            const Bytes head = row->elements == 0 ? Bytes{static_cast<uint8_t>(id)}
                                                  : Bytes{static_cast<uint8_t>(id), static_cast<uint8_t>(e)};
            const Bytes answer = head + value;
            EXPECT_EQ(device->HandleMessage(answer.data(), static_cast<int>(answer.size())), 0);
            ++answers;
            if (!writtenBack) continue;
            Bytes back = value;
            for (const Exception& x : EXCEPTIONS)
                if (Applies(x, kind, id)) Apply(x, back);
            expected[{id, row->elements == 0 ? 0 : e}] =
                Bytes{static_cast<uint8_t>(row->elements == 0 ? CMD_WRITE_SCALAR : CMD_WRITE_INDEXED)} + head + back;
        }
    }
    EXPECT_GT(answers, 80);

    std::map<Pair, Bytes> written;
    for (const Bytes& packet : WriteBackWalk(device->Settings())) {
        const bool indexed = packet[0] == CMD_WRITE_INDEXED;
        EXPECT_TRUE(written.emplace(Pair{packet[1], indexed ? packet[2] : 0}, packet).second)
            << "written twice: id " << int(packet[1]);
    }
    for (const auto& [pair, packet] : expected) {
        const auto it = written.find(pair);
        if (it == written.end()) {
            ADD_FAILURE() << "not written back: id " << pair.first << " element " << pair.second;
            continue;
        }
        EXPECT_EQ(it->second, packet) << "id " << pair.first << " element " << pair.second;
    }
    for (const auto& [pair, packet] : written)
        EXPECT_TRUE(expected.count(pair)) << "written without answer: id " << pair.first << " element " << pair.second;
    EXPECT_EQ(device->MarkedCount(), device->IsMarked(3, 0) ? 1 : 0) << "only setting 3 stays marked";
}

}  // namespace

// Several seeds, so that empty, short and full texts, and bytes that end a text early,
// all occur in every class.
TEST(CarryOver, EveryAnsweredSettingIsWrittenBackAsItCame)
{
    sim::ShortWaits waits;
    for (DeviceKind kind : KINDS)
        for (unsigned seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(std::string(ClassInfo(kind).name) + " seed " + std::to_string(seed));
            CarryOver(kind, seed);
        }
}

// The exceptions are the documented ones only: each names an id the class reads.
TEST(CarryOver, EveryExceptionNamesASettingTheClassReads)
{
    for (const Exception& x : EXCEPTIONS)
        for (DeviceKind kind : KINDS) {
            if (!(x.classes & (1u << kind))) continue;
            const SettingRow* row = SettingsTableFor(kind).Row(x.id);
            EXPECT_TRUE(MessageTableFor(kind).Handles(x.id) && row && row->answer != ANSWER_IGNORED)
                << ClassInfo(kind).name << " id " << x.id;
            if (row) {
                EXPECT_LE(x.to, static_cast<int>(WireLength(*row))) << ClassInfo(kind).name << " id " << x.id;
            }
        }
}
