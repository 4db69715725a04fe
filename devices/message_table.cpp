#include "devices/message_table.h"

#include <array>
#include <span>

namespace {

// Message ids first to last, both included.
struct IdRange {
    uint8_t first;
    uint8_t last;
};

// The ids all seven classes handle: the information messages 0, 61, 63-65, 76 and 77,
// and the settings every class reads back.
constexpr IdRange IDS_ALL[] = {
    {0, 0},     {3, 4},     {6, 21},    {24, 46},   {49, 59},   {61, 61},   {63, 65},   {76, 77},
    {120, 124}, {128, 129}, {131, 131}, {133, 138}, {140, 144}, {146, 146}, {151, 154},
};

// 130 is taken and has no effect.
constexpr IdRange IDS_OXR01[] = {{5, 5}, {22, 23}, {48, 48}, {130, 130}, {139, 139}, {145, 145}};

constexpr IdRange IDS_OXR03[] = {{156, 159}, {161, 163}, {165, 165}};

constexpr IdRange IDS_OXR04[] = {{156, 159}, {161, 171}};

constexpr IdRange IDS_OXR04_92[] = {{156, 159}, {161, 163}, {165, 167}, {170, 170}};

// The maintenance state (68), the command result (71), the host file service (79), and
// settings 127 (stored, not marked) and 130 (no effect).
constexpr IdRange IDS_FIFTH[] = {
    {68, 68},   {71, 71},   {79, 79},   {127, 127}, {130, 130}, {156, 159}, {161, 167},
    {170, 170}, {172, 174}, {177, 182}, {184, 189}, {191, 201},
};

// The P reply (80) reaches only this class.
constexpr IdRange IDS_OXR05_94[] = {{80, 80}};

constexpr IdRange IDS_OXR05_D2[] = {{168, 169}, {171, 171}};

using Ranges = std::span<const IdRange>;

struct ClassMessages {
    DeviceKind kind;
    Ranges groups[3];
    IdentificationForm identification;
    SerialForm serial;
    uint8_t gsmTextBytes;
    uint8_t gsmTextKept;
    GpsForm gps;
    bool moduleText131;
};

// The fourth generation and before read a 20-byte GSM text and keep all of it; the fifth
// reads 50 bytes and keeps 49 characters.
constexpr uint8_t GSM_TEXT_EARLY = 20;
constexpr uint8_t GSM_TEXT_FIFTH = 50;

// In kind order.
const ClassMessages CLASSES[] = {
    {KIND_OXR01, {IDS_ALL, IDS_OXR01}, ID_TEXT4_LOCKED, SERIAL_BYTES_0_5_16_23, GSM_TEXT_EARLY, GSM_TEXT_EARLY,
     GPS_AFTER_PATTERN, true},
    {KIND_OXR03, {IDS_ALL, IDS_OXR03}, ID_TEXT4_LOCKED, SERIAL_BYTES_0_5_16_23, GSM_TEXT_EARLY, GSM_TEXT_EARLY,
     GPS_BYTES_2_21, true},
    {KIND_OXR04, {IDS_ALL, IDS_OXR04}, ID_TEXT4_LOCKED, SERIAL_BYTES_0_5_16_23, GSM_TEXT_EARLY, GSM_TEXT_EARLY,
     GPS_BYTES_2_21, true},
    {KIND_OXR04_92, {IDS_ALL, IDS_OXR04_92}, ID_TEXT4_LOCKED, SERIAL_BYTES_0_5_16_23, GSM_TEXT_EARLY,
     GSM_TEXT_EARLY, GPS_BYTES_2_21, true},
    {KIND_OXR04_93, {IDS_ALL, IDS_OXR04}, ID_TEXT4_LOCKED, SERIAL_BYTES_0_5_16_23, GSM_TEXT_EARLY,
     GSM_TEXT_EARLY, GPS_BYTES_2_21, true},
    {KIND_OXR05_94, {IDS_ALL, IDS_FIFTH, IDS_OXR05_94}, ID_TEXT4_AND_5, SERIAL_MODULE_INFO_TEXT, GSM_TEXT_FIFTH,
     GSM_TEXT_FIFTH - 1, GPS_CHECKED, false},
    {KIND_OXR05_D2, {IDS_ALL, IDS_FIFTH, IDS_OXR05_D2}, ID_TEXT4_AND_5, SERIAL_MODULE_INFO_TEXT, GSM_TEXT_FIFTH,
     GSM_TEXT_FIFTH - 1, GPS_CHECKED, false},
};

MessageTable Build(const ClassMessages& c)
{
    MessageTable t{c.kind, {}, c.identification, c.serial, c.gsmTextBytes, c.gsmTextKept, c.gps, c.moduleText131};
    for (const Ranges& group : c.groups)
        for (const IdRange& range : group)
            for (int id = range.first; id <= range.last; ++id)
                t.ids.set(static_cast<size_t>(id));
    return t;
}

}  // namespace

const MessageTable& MessageTableFor(DeviceKind kind)
{
    static const auto tables = [] {
        std::array<MessageTable, std::size(CLASSES)> built{};
        for (size_t i = 0; i < std::size(CLASSES); ++i)
            built[i] = Build(CLASSES[i]);
        return built;
    }();
    for (const MessageTable& t : tables)
        if (t.kind == kind)
            return t;
    return tables[KIND_OXR03];
}
