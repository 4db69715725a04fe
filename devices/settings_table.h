#pragma once
// The settings of every device class as data: per setting id its kind, element count
// and the fields of its value in wire order, each with its encoding and the place in
// the settings model that holds it. The encoder of the setting writes and the handling
// of the device's answers read the same rows, so a value read before an update goes
// back byte for byte.

#include <cstdint>

#include "devices/device_kind.h"

// How a field goes on the wire.
enum FieldCoding : uint8_t {
    CODING_NONE,        // unused slot of a row
    CODING_BYTE,        // the held byte
    CODING_LE16,        // held unsigned integers (host order), least significant byte first
    CODING_LE32,
    CODING_BE16,        // the same, most significant byte first
    CODING_BE32,
    CODING_TEXT,        // the held text padded into the field: text, NUL, 0xFF filler
    CODING_BLOCK,       // held bytes as they are
    CODING_BLOCK_NUL,   // held bytes as they are, after the held field's last byte is made NUL
    CODING_PACKED,      // the held byte with only the wire bits that carry a value
    CODING_FLAG,        // 0x01 when the held byte is not 0, else 0x00
    CODING_CONSTANT,    // a fixed byte, whatever the model holds
    CODING_ZERO,        // bytes 0x00
    CODING_ARRAY_COUNT, // the element count of the setting-181 value array
    CODING_ARRAY_VALUE, // the value array's element being written
};

// How a field of a setting answer is taken into the model. An answer carries the
// value bytes at the places the write puts them.
enum FieldAnswer : uint8_t {
    TAKE_RAW,           // as received: integers in their wire order, bytes through `keep`
    TAKE_RAW_NUL_LAST,  // as received, then the last byte taken made NUL
    TAKE_TEXT,          // up to the first 0xFF (classes with CLASS_TEXTS_END_AT_NUL: or 0x00)
    TAKE_TEXT_NUL_LAST, // up to 0xFF or 0x00, and the last byte taken made NUL
    TAKE_TO_NUL,        // up to the first NUL, the rest of the field NUL
    TAKE_FLAG,          // 1 when the byte is not 0, else 0
    TAKE_LOW_NIBBLE,    // the byte's low four bits
    TAKE_OR_ZERO,       // the byte when it is at most `limit`, else 0
    TAKE_FILL_FF,       // nothing read: the held byte becomes 0xFF
    TAKE_BY_RULE,       // read by the row's answer rule
    TAKE_SKIP,          // not read
};

// No limit on the values a field accepts.
constexpr uint8_t LIMIT_NONE = 0xFF;

// The field's place is in the element being written or answered.
constexpr int8_t ELEMENT_WRITTEN = -1;
// A field whose place has not been given: it follows the fields before it in its
// own setting's record.
constexpr uint16_t AT_NEXT = 0xFFFF;

struct SettingField {
    FieldCoding coding = CODING_NONE;
    uint8_t size = 0;    // bytes on the wire (0 for a field only the model has)
    uint8_t held = 0;    // bytes the model keeps for the field (0 for constants and zeros)
    uint8_t bits = 0;    // packed: the wire bits that carry a value; constant: its byte
    int8_t element = ELEMENT_WRITTEN;  // or a fixed element of the record
    uint16_t at = AT_NEXT;             // byte offset inside the element record

    FieldAnswer take = TAKE_RAW;
    uint8_t taken = 0;          // bytes an answer fills; 0: all of the field's wire bytes
    uint8_t keep = 0xFF;        // bits of an answer's byte that the model keeps
    uint8_t limit = LIMIT_NONE; // highest value accepted; a higher one rejects the answer

    // Bytes an answer fills.
    unsigned Taken() const { return taken != 0 ? taken : size; }
};

// What a class does with the answer to a read of the setting.
enum AnswerRule : uint8_t {
    ANSWER_IGNORED,        // the class drops the answer
    ANSWER_STORE,          // fields taken and the pair marked; a value over its limit
                           // rejects the whole answer
    ANSWER_STORE_FILLS,    // as ANSWER_STORE, but a rejected answer still takes its
                           // TAKE_FILL_FF fields and marks
    ANSWER_VALUE_ARRAY,    // [index, count, value] into the setting-181 value array
    ANSWER_BELOW_LIMIT,    // [limit, value]: value stored only when below limit
    ANSWER_COUNT_MATCHES,  // [index, count, flag]: stored only when count is the row's constant
};

// Which pair a stored answer marks.
enum MarkRule : uint8_t {
    MARK_ELEMENT,          // (id, index), index 0 for a scalar
    MARK_NOTHING,
    MARK_UNMARK,           // unmarks (id, index) instead, so the write-back skips it
    MARK_ON_NIBBLES,       // (id, index), only when both halves of the first byte are index + 1
    MARK_ALSO_159,         // (id, index), then (159, 0)
};

constexpr int SETTING_MAX_FIELDS = 12;

struct SettingRow {
    uint8_t id = 0;
    uint8_t elements = 0;  // 0: a scalar setting, else an indexed one of that many elements
    uint8_t store = 0;     // the setting whose element records hold the fields (its own id
                           // unless it shares another setting's records)
    uint8_t fieldCount = 0;
    SettingField fields[SETTING_MAX_FIELDS] = {};
    AnswerRule answer = ANSWER_STORE;
    MarkRule mark = MARK_ELEMENT;
};

// Where the element records of one setting lie in the model's byte store.
struct SettingRecord {
    uint16_t base = 0;
    uint16_t stride = 0;    // bytes per element
    uint8_t elements = 0;   // elements the record holds
};

// What a class does beyond its rows.
enum ClassOption : uint8_t {
    CLASS_PAUSE_BEFORE_ELEMENT = 1 << 0,  // WriteSetting pauses before each element it writes
    CLASS_RAW_VALUE127 = 1 << 1,          // setting 127 holds the device's raw byte (v / 2 + 25)
    CLASS_TEXTS_END_AT_NUL = 1 << 2,      // answered texts end at 0x00 as well as at 0xFF
};

// The rows of one class, by id, with the record layout of its settings model.
struct SettingsTable {
    DeviceKind kind = KIND_OXR03;
    uint8_t options = 0;
    const SettingRow* rows[256] = {};      // null: the class does not write the id
    SettingRecord records[256] = {};       // by store id
    unsigned storeSize = 0;                // bytes of the model's byte store

    // The row of id, or null when the class does not write it.
    const SettingRow* Row(int id) const { return id >= 0 && id < 256 ? rows[id] : nullptr; }
};

// The table of a class, built once on first use. Never fails.
const SettingsTable& SettingsTableFor(DeviceKind kind);

// Bytes of the value (scalar) or of one element (indexed) on the wire.
unsigned WireLength(const SettingRow& row);
// Bytes after the id (and index) that an answer must carry for the row to read it.
unsigned AnswerLength(const SettingRow& row);
