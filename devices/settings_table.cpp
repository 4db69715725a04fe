#include "devices/settings_table.h"

#include <algorithm>
#include <span>

namespace {

constexpr SettingField Field(FieldCoding coding, int size, int held, int bits = 0)
{
    SettingField f;
    f.coding = coding;
    f.size = static_cast<uint8_t>(size);
    f.held = static_cast<uint8_t>(held);
    f.bits = static_cast<uint8_t>(bits);
    switch (coding) {
    case CODING_TEXT:
    case CODING_BLOCK_NUL:
        f.take = TAKE_TEXT;
        break;
    case CODING_PACKED:
        f.keep = f.bits;
        break;
    case CODING_CONSTANT:
    case CODING_ZERO:
        f.take = TAKE_SKIP;
        break;
    case CODING_ARRAY_COUNT:
    case CODING_ARRAY_VALUE:
        f.take = TAKE_BY_RULE;
        break;
    default:
        break;
    }
    return f;
}

constexpr SettingField Byte() { return Field(CODING_BYTE, 1, 1); }
constexpr SettingField Le16() { return Field(CODING_LE16, 2, 2); }
constexpr SettingField Le32() { return Field(CODING_LE32, 4, 4); }
constexpr SettingField Be16() { return Field(CODING_BE16, 2, 2); }
constexpr SettingField Be32() { return Field(CODING_BE32, 4, 4); }
constexpr SettingField Text(int n) { return Field(CODING_TEXT, n, n); }
constexpr SettingField Block(int n) { return Field(CODING_BLOCK, n, n); }
// The first n bytes of a longer held field.
constexpr SettingField BlockOf(int n, int held) { return Field(CODING_BLOCK, n, held); }
constexpr SettingField BlockNul(int n) { return Field(CODING_BLOCK_NUL, n, n); }
constexpr SettingField Packed(int wireBits) { return Field(CODING_PACKED, 1, 1, wireBits); }
constexpr SettingField Flag() { return Field(CODING_FLAG, 1, 1); }
constexpr SettingField Constant(int byte) { return Field(CODING_CONSTANT, 1, 0, byte); }
constexpr SettingField Zero(int n) { return Field(CODING_ZERO, n, 0); }
constexpr SettingField ArrayCount() { return Field(CODING_ARRAY_COUNT, 1, 0); }
constexpr SettingField ArrayValue() { return Field(CODING_ARRAY_VALUE, 1, 0); }

// A byte only the model has: no wire bytes.
constexpr SettingField HeldOnly() { return Field(CODING_NONE, 0, 1); }

// A field kept at byte `at` of another setting's element record: of the element being
// written, or of a fixed element.
constexpr SettingField At(SettingField f, int at, int element = ELEMENT_WRITTEN)
{
    f.at = static_cast<uint16_t>(at);
    f.element = static_cast<int8_t>(element);
    return f;
}

// How an answer fills the field, where that differs from its coding's default.
constexpr SettingField Take(SettingField f, FieldAnswer take)
{
    f.take = take;
    return f;
}

// An answer fills only the first n bytes of the field.
constexpr SettingField First(SettingField f, int n)
{
    f.taken = static_cast<uint8_t>(n);
    return f;
}

// An answer's byte keeps only these bits.
constexpr SettingField Keep(SettingField f, int bits)
{
    f.keep = static_cast<uint8_t>(bits);
    return f;
}

// The highest value an answer may carry in the field.
constexpr SettingField Limit(SettingField f, int limit)
{
    f.limit = static_cast<uint8_t>(limit);
    return f;
}

template <class... Fields>
constexpr SettingRow Row(int id, int elements, Fields... fields)
{
    static_assert(sizeof...(Fields) <= SETTING_MAX_FIELDS);
    SettingRow r;
    r.id = static_cast<uint8_t>(id);
    r.elements = static_cast<uint8_t>(elements);
    r.store = r.id;
    r.fieldCount = static_cast<uint8_t>(sizeof...(Fields));
    const SettingField list[] = {fields...};
    for (unsigned i = 0; i < sizeof...(Fields); ++i)
        r.fields[i] = list[i];
    return r;
}

template <class... Fields>
constexpr SettingRow Scalar(int id, Fields... fields) { return Row(id, 0, fields...); }

template <class... Fields>
constexpr SettingRow Indexed(int id, int elements, Fields... fields) { return Row(id, elements, fields...); }

// A setting whose fields live in the element records of setting host.
constexpr SettingRow InRecordOf(int host, SettingRow row)
{
    row.store = static_cast<uint8_t>(host);
    return row;
}

// What the class does with an answer, where it is not ANSWER_STORE.
constexpr SettingRow Answer(AnswerRule rule, SettingRow row)
{
    row.answer = rule;
    return row;
}

// What a stored answer marks, where it is not its own (id, index).
constexpr SettingRow Marking(MarkRule rule, SettingRow row)
{
    row.mark = rule;
    return row;
}

// Element record of setting 157: two value bytes and the flag byte, then the element's
// byte of setting 159 and (fifth generation) its flag of setting 187.
constexpr int AT_157_VALUE159 = 3;
constexpr int AT_157_FLAG187 = 4;
// Element record of setting 156: its 69 bytes, then (fifth generation) the text of 172.
constexpr int AT_156_TEXT172 = 69;
// Element record of setting 58: its 50 bytes, then (fifth generation) the 60-byte text
// and the byte of setting 173.
constexpr int AT_58_TEXT173 = 50;
constexpr int AT_58_BYTE173 = 110;

// Setting 159 is kept in the elements of 157: an answer sets the bytes of elements 0
// and 1 to 0xFF and carries the values of elements 2 onwards, each at most 11.
constexpr int VALUE159_LIMIT = 11;
constexpr SettingField Fill159(int element) { return Take(At(HeldOnly(), AT_157_VALUE159, element), TAKE_FILL_FF); }
constexpr SettingField Value159(int element, int limit = VALUE159_LIMIT)
{
    return Limit(At(Byte(), AT_157_VALUE159, element), limit);
}

// The settings every class writes alike.
constexpr SettingRow ROWS_ALL[] = {
    Scalar(3, Text(16)),
    Scalar(4, Le32()),
    Scalar(6, Le16()),
    Scalar(7, Byte()),
    Scalar(8, Text(25)),
    Scalar(9, Byte()),
    Scalar(10, Byte()),
    Scalar(11, Byte()),
    Scalar(12, Le16()),
    Scalar(13, Le16()),
    Scalar(14, Packed(0x7F)),
    Scalar(15, Byte()),
    Scalar(16, Byte()),
    Scalar(17, Le16()),
    Scalar(18, Byte()),
    Scalar(19, Byte()),
    Scalar(20, Byte()),
    Scalar(21, Byte()),
    Indexed(24, 10, Block(40)),
    Scalar(25, BlockNul(60)),
    Scalar(26, BlockNul(60)),
    Scalar(27, BlockNul(60)),
    Indexed(28, 5, Be16()),
    Scalar(29, Byte()),
    Scalar(30, Le16()),
    Scalar(31, Byte()),
    Scalar(32, Text(4)),
    Scalar(33, Byte()),
    Scalar(34, Packed(0x03)),
    Scalar(35, Byte()),
    Scalar(36, Byte()),
    Scalar(37, Byte()),
    Scalar(38, Le16()),
    Scalar(39, Le16()),
    Scalar(40, Byte()),
    Scalar(41, Le16()),
    Scalar(42, Byte()),
    Scalar(43, Byte()),
    Scalar(44, Byte()),
    Scalar(45, Text(25)),
    Scalar(46, Text(25)),
    Scalar(49, Text(48)),
    Scalar(50, Text(32)),
    Scalar(51, Text(32)),
    Scalar(52, Le32()),
    Scalar(53, Le32()),
    Scalar(54, Byte()),
    Scalar(55, Le32()),
    Scalar(56, Le32()),
    Scalar(57, Byte()),
    Indexed(58, 4, Block(50)),
    Indexed(59, 16, Block(25), Packed(0x0F)),
    Scalar(120, Byte()),
    Scalar(121, Byte()),
    Scalar(122, Byte()),
    Scalar(123, Byte()),
    Scalar(124, Byte()),
    Answer(ANSWER_IGNORED, Scalar(127, Byte())),
    Scalar(128, Byte()),
    Scalar(129, Byte()),
    Scalar(131, Packed(0xCF)),
    Scalar(133, Byte()),
    Scalar(134, First(Take(Text(25), TAKE_RAW), 16)),
    Scalar(135, First(Take(Text(25), TAKE_RAW), 16)),
    Scalar(136, Le32()),
    Scalar(137, Le32()),
    Scalar(138, Take(Text(60), TAKE_RAW)),
    Scalar(140, Le16()),
    Scalar(141, Byte()),
    Scalar(142, Byte()),
    Scalar(143, Take(Byte(), TAKE_FLAG)),
    Indexed(144, 4, Byte(), BlockOf(24, 25), Block(60)),
    Scalar(146, Packed(0x07)),
    Scalar(151, Take(Block(60), TAKE_TO_NUL)),
    Scalar(152, Be16()),
    Scalar(153, Take(Block(60), TAKE_TO_NUL)),
    Scalar(154, Take(Block(60), TAKE_TO_NUL)),
};

// First generation only, and its own form of setting 28.
constexpr SettingRow ROWS_FIRST[] = {
    Scalar(5, Byte()),
    Scalar(22, Byte()),
    Scalar(23, Byte()),
    Indexed(28, 5, Le16(), Zero(14)),
    Scalar(48, Le16()),
    Scalar(139, Take(Text(60), TAKE_RAW)),
    Scalar(145, Packed(0x03)),
};

// The third generation onwards.
constexpr SettingRow ROWS_THIRD_ON[] = {
    Indexed(156, 3, Byte(), Byte(), Byte(), Be16(), Be32(), Block(60)),
    Indexed(157, 6, Byte(), Byte(), Packed(0x03)),
    Scalar(158, Byte()),
    InRecordOf(157, Scalar(159, Fill159(0), Fill159(1), Value159(2, 10), Value159(3), Value159(4), Value159(5))),
    Scalar(161, Le32()),
    Scalar(162, Packed(0x03)),
    Scalar(163, Le16()),
    Scalar(165, Byte()),
};

// The third generation alone takes the answers of 163 and 165 without marking them.
constexpr SettingRow ROWS_OXR03[] = {
    Marking(MARK_UNMARK, Scalar(163, Le16())),
    Marking(MARK_UNMARK, Scalar(165, Byte())),
};

// The fourth generation onwards.
constexpr SettingRow ROWS_FOURTH_ON[] = {
    Indexed(156, 4, Byte(), Byte(), Byte(), Be16(), Be32(), Block(60)),
    Scalar(166, Flag()),
    Scalar(167, Flag()),
    Scalar(170, Take(Byte(), TAKE_FLAG), Be32(), Be32(), Be32()),
};

// Seven elements of setting 157, and five values of setting 159.
constexpr SettingRow ROWS_SEVEN_157[] = {
    Indexed(157, 7, Byte(), Byte(), Packed(0x03)),
    InRecordOf(157, Scalar(159, Fill159(0), Fill159(1), Value159(2), Value159(3), Value159(4), Value159(5),
                           Value159(6))),
};

// Six elements of setting 157, but setting 159 sent five bytes wide: the fifth is
// checked in an answer and goes out as 0.
constexpr SettingRow ROWS_PADDED_159[] = {
    InRecordOf(157, Scalar(159, Fill159(0), Fill159(1), Value159(2), Value159(3), Value159(4), Value159(5),
                           Limit(Zero(1), VALUE159_LIMIT))),
};

// Classes that keep a single element of setting 58.
constexpr SettingRow ROWS_SINGLE_58[] = {
    Indexed(58, 1, Block(50)),
};

// Settings 164 and 168 to 171 where a class has them (the fifth generation replaces 164).
constexpr SettingRow ROWS_164_TO_171[] = {
    Scalar(164, Byte(), Byte(), Be16(), Be32(), Be32(), Be32(), Keep(Byte(), 0x03), Keep(Flag(), 0x01),
           Constant(0xFF), Constant(0xFF)),
    Scalar(168, Byte()),
    Scalar(169, Take(Byte(), TAKE_FLAG)),
    Scalar(171, BlockNul(60)),
};

// The fifth generation.
constexpr SettingRow ROWS_FIFTH[] = {
    Scalar(14, Packed(0xFF)),
    // Two 25-byte texts; an answer carries 24 bytes of each, the last made NUL.
    Indexed(58, 4, First(Take(Block(25), TAKE_RAW_NUL_LAST), 24), First(Take(Block(25), TAKE_RAW_NUL_LAST), 24),
            Zero(61)),
    Marking(MARK_NOTHING, Scalar(127, Byte())),
    // An answer whose first byte does not repeat index + 1 in both halves is stored but
    // not marked; one that does marks its own element, so the write-back sends them all.
    Marking(MARK_ON_NIBBLES,
            Indexed(156, 4, Take(Byte(), TAKE_LOW_NIBBLE), Byte(), Byte(), Be16(), Be32(), Block(60))),
    Scalar(164, Byte(), Byte(), Be16(), Be32(), Be32(), Be32(), Keep(Byte(), 0x03), Keep(Flag(), 0x01),
           Take(Byte(), TAKE_SKIP), Constant(0xFF)),
    InRecordOf(156, Indexed(172, 4, Take(At(Block(24), AT_156_TEXT172), TAKE_TEXT_NUL_LAST))),
    InRecordOf(58, Indexed(173, 4, Zero(1), At(Byte(), AT_58_BYTE173),
                           Take(At(Block(60), AT_58_TEXT173), TAKE_TEXT_NUL_LAST))),
    Scalar(174, Take(Byte(), TAKE_FLAG)),
    Scalar(177, Take(Byte(), TAKE_FLAG)),
    Scalar(178, Take(Byte(), TAKE_FLAG)),
    Scalar(179, Byte()),
    Scalar(180, Take(Byte(), TAKE_FLAG)),
    Answer(ANSWER_BELOW_LIMIT, Scalar(182, Take(Constant(0x07), TAKE_BY_RULE), Byte())),
    Answer(ANSWER_IGNORED, Scalar(183, Be32())),
    Scalar(184, Be32()),
    Scalar(185, Take(Byte(), TAKE_FLAG)),
    Scalar(186, Byte()),
    Scalar(188, Byte()),
    Scalar(189, Byte()),
    Scalar(191, Byte()),
    Scalar(192, Be16()),
    Scalar(193, First(Take(Text(24), TAKE_RAW), 16)),
    Scalar(194, Byte()),
    Scalar(195, Byte()),
    Scalar(196, Take(Text(32), TAKE_RAW)),
    Scalar(197, Limit(Take(Byte(), TAKE_OR_ZERO), 2)),
    Scalar(198, Byte()),
    Scalar(199, Block(32)),
    Scalar(200, Be32(), Be32(), Byte(), Byte()),
    Scalar(201, Be32(), Be32(), Byte(), Byte()),
};

// Setting 157 in the fifth generation: an answer carries the flag byte in the layout of
// the write, so both flags are kept where they came and go back unchanged; a stored
// element also marks setting 159, whose bytes share its record.
constexpr SettingRow Fifth157(int elements)
{
    return Marking(MARK_ALSO_159, Indexed(157, elements, Byte(), Byte(), Packed(0x03)));
}

// A fifth-generation answer of 159 carries four values; one above its limit keeps
// them out, but the fills and the mark happen all the same.
constexpr SettingRow ROWS_OXR05_94[] = {
    Fifth157(6),
    Answer(ANSWER_STORE_FILLS, InRecordOf(157, Scalar(159, Fill159(0), Fill159(1), Value159(2), Value159(3),
                                                      Value159(4), Value159(5), Zero(1)))),
    Answer(ANSWER_IGNORED, Scalar(168, Byte())),
    Answer(ANSWER_IGNORED, Scalar(169, Byte())),
    Answer(ANSWER_IGNORED, Scalar(171, BlockNul(60))),
    Answer(ANSWER_VALUE_ARRAY, Indexed(181, 6, ArrayCount(), ArrayValue())),
    Answer(ANSWER_COUNT_MATCHES, InRecordOf(157, Indexed(187, 6, Take(Constant(0x06), TAKE_BY_RULE),
                                                         Take(At(Flag(), AT_157_FLAG187), TAKE_FLAG)))),
};

constexpr SettingRow ROWS_OXR05_D2[] = {
    Fifth157(7),
    Answer(ANSWER_STORE_FILLS, InRecordOf(157, Scalar(159, Fill159(0), Fill159(1), Value159(2), Value159(3),
                                                      Value159(4), Value159(5),
                                                      Take(At(Byte(), AT_157_VALUE159, 6), TAKE_SKIP)))),
    Answer(ANSWER_VALUE_ARRAY, Indexed(181, 2, ArrayCount(), ArrayValue())),
    Answer(ANSWER_COUNT_MATCHES, InRecordOf(157, Indexed(187, 7, Take(Constant(0x07), TAKE_BY_RULE),
                                                         Take(At(Flag(), AT_157_FLAG187), TAKE_FLAG)))),
};

using Rows = std::span<const SettingRow>;

// A class: its options and its row groups, applied in order; a later row replaces an
// earlier one of the same id.
struct ClassDefinition {
    DeviceKind kind;
    uint8_t options;
    Rows groups[7];
};

const ClassDefinition CLASSES[] = {
    {KIND_OXR01, CLASS_RAW_VALUE127, {ROWS_ALL, ROWS_FIRST}},
    {KIND_OXR03, 0, {ROWS_ALL, ROWS_THIRD_ON, ROWS_OXR03}},
    {KIND_OXR04, CLASS_PAUSE_BEFORE_ELEMENT,
     {ROWS_ALL, ROWS_THIRD_ON, ROWS_FOURTH_ON, ROWS_SEVEN_157, ROWS_SINGLE_58, ROWS_164_TO_171}},
    {KIND_OXR04_92, CLASS_PAUSE_BEFORE_ELEMENT, {ROWS_ALL, ROWS_THIRD_ON, ROWS_FOURTH_ON, ROWS_PADDED_159}},
    {KIND_OXR04_93, CLASS_PAUSE_BEFORE_ELEMENT,
     {ROWS_ALL, ROWS_THIRD_ON, ROWS_FOURTH_ON, ROWS_SEVEN_157, ROWS_SINGLE_58, ROWS_164_TO_171}},
    {KIND_OXR05_94, CLASS_TEXTS_END_AT_NUL,
     {ROWS_ALL, ROWS_THIRD_ON, ROWS_FOURTH_ON, ROWS_PADDED_159, ROWS_164_TO_171, ROWS_FIFTH, ROWS_OXR05_94}},
    {KIND_OXR05_D2, CLASS_TEXTS_END_AT_NUL,
     {ROWS_ALL, ROWS_THIRD_ON, ROWS_FOURTH_ON, ROWS_SEVEN_157, ROWS_164_TO_171, ROWS_FIFTH, ROWS_OXR05_D2}},
};

// A table owns resolved copies of its rows: fields placed "next" get their offsets.
struct BuiltTable {
    SettingsTable table;
    SettingRow rows[256];
};

void Build(const ClassDefinition& def, BuiltTable& built)
{
    SettingsTable& t = built.table;
    t.kind = def.kind;
    t.options = def.options;
    for (const Rows& group : def.groups)
        for (const SettingRow& row : group) {
            built.rows[row.id] = row;
            t.rows[row.id] = &built.rows[row.id];
        }

    for (int id = 0; id < 256; ++id) {
        if (!t.rows[id])
            continue;
        SettingRow& row = built.rows[id];
        SettingRecord& rec = t.records[row.store];
        rec.elements = std::max<uint8_t>({rec.elements, row.elements, uint8_t{1}});
        unsigned next = 0;
        for (int i = 0; i < row.fieldCount; ++i) {
            SettingField& f = row.fields[i];
            if (f.at == AT_NEXT)
                f.at = static_cast<uint16_t>(next);
            next = f.at + f.held;
            if (f.held == 0)
                continue;
            rec.stride = std::max<uint16_t>(rec.stride, static_cast<uint16_t>(f.at + f.held));
            if (f.element != ELEMENT_WRITTEN)
                rec.elements = std::max<uint8_t>(rec.elements, static_cast<uint8_t>(f.element + 1));
        }
    }

    unsigned base = 0;
    for (SettingRecord& rec : t.records) {
        if (rec.stride == 0) {
            rec = SettingRecord{};
            continue;
        }
        rec.base = static_cast<uint16_t>(base);
        base += rec.stride * rec.elements;
    }
    t.storeSize = base;
}

}  // namespace

const SettingsTable& SettingsTableFor(DeviceKind kind)
{
    static BuiltTable tables[std::size(CLASSES)];
    static const bool built = [] {
        for (size_t i = 0; i < std::size(CLASSES); ++i)
            Build(CLASSES[i], tables[i]);
        return true;
    }();
    (void)built;
    for (size_t i = 0; i < std::size(CLASSES); ++i)
        if (CLASSES[i].kind == kind)
            return tables[i].table;
    return tables[1].table;
}

unsigned WireLength(const SettingRow& row)
{
    unsigned length = 0;
    for (int i = 0; i < row.fieldCount; ++i)
        length += row.fields[i].size;
    return length;
}

unsigned AnswerLength(const SettingRow& row)
{
    unsigned offset = 0;
    unsigned length = 0;
    for (int i = 0; i < row.fieldCount; ++i) {
        const SettingField& f = row.fields[i];
        if (f.take != TAKE_SKIP && f.take != TAKE_FILL_FF)
            length = offset + f.Taken();
        else if (f.limit != LIMIT_NONE)
            length = offset + f.size;
        offset += f.size;
    }
    return length;
}
