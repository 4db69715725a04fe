#pragma once
// The settings model of one device object: a byte store laid out by its class's table
// (one record per setting, one slot per element), integers held in host order, plus
// the fifth generation's setting-181 value array, which exists only once the first
// answer to 181 has made it.

#include <cstdint>
#include <vector>

#include "devices/settings_table.h"

// Elements the setting-181 value array can hold in any class.
constexpr int VALUE_ARRAY_MAX = 6;

struct ValueArray {
    bool made = false;     // an answer has made the array; its count never changes after
    uint8_t count = 0;     // the array's element count, as that answer gave it
    uint8_t values[VALUE_ARRAY_MAX] = {};
};

class SettingsModel {
public:
    explicit SettingsModel(const SettingsTable& table);

    const SettingsTable& Table() const { return m_table; }

    // Zeroes every field and removes the value array.
    void Clear();

    // The held bytes of field `field` (wire order) of row's element `index` (ignored for
    // a field kept in a fixed element). Null when the field holds nothing or the
    // element lies outside the record.
    unsigned char* Held(const SettingRow& row, int field, int index);
    const unsigned char* Held(const SettingRow& row, int field, int index) const;
    // The same by setting id; null also when the class does not have the id.
    unsigned char* Held(int id, int field, int index);
    const unsigned char* Held(int id, int field, int index) const;

    // A held integer (1, 2 or 4 bytes, host order). 0 when there is no such field.
    uint32_t Value(int id, int field, int index) const;
    // Stores an integer in the field, truncated to its width. False when there is no
    // such field or it is not 1, 2 or 4 bytes wide.
    bool SetValue(int id, int field, int index, uint32_t value);

    ValueArray& Array() { return m_array; }
    const ValueArray& Array() const { return m_array; }

private:
    const SettingsTable& m_table;
    std::vector<unsigned char> m_store;
    ValueArray m_array;
};
