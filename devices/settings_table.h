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

// The field's place is in the element being written or answered.
constexpr int8_t ELEMENT_WRITTEN = -1;
// A field whose place has not been given: it follows the fields before it in its
// own setting's record.
constexpr uint16_t AT_NEXT = 0xFFFF;

struct SettingField {
    FieldCoding coding = CODING_NONE;
    uint8_t size = 0;    // bytes on the wire
    uint8_t held = 0;    // bytes the model keeps for the field (0 for constants and zeros)
    uint8_t bits = 0;    // packed: the wire bits that carry a value; constant: its byte
    int8_t element = ELEMENT_WRITTEN;  // or a fixed element of the record
    uint16_t at = AT_NEXT;             // byte offset inside the element record
};

constexpr int SETTING_MAX_FIELDS = 10;

struct SettingRow {
    uint8_t id = 0;
    uint8_t elements = 0;  // 0: a scalar setting, else an indexed one of that many elements
    uint8_t store = 0;     // the setting whose element records hold the fields (its own id
                           // unless it shares another setting's records)
    uint8_t fieldCount = 0;
    SettingField fields[SETTING_MAX_FIELDS] = {};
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
