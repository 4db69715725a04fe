/*
 * All settings of one class are kept in a single byte vector sized by the table. Each field is
 * found from its record's base, plus the element times the stride, plus the field's offset. The
 * non-const and by-id overloads of Held forward to the const row lookup, so every bounds check
 * lives in one place. Value and SetValue copy 1, 2 or 4 bytes with memcpy in host order, so held
 * integers need no alignment.
 */
#include "devices/settings_model.h"

#include <algorithm>
#include <cstring>
#include <utility>

SettingsModel::SettingsModel(const SettingsTable& table) : m_table(table), m_store(table.storeSize, 0) {}

void SettingsModel::Clear()
{
    std::fill(m_store.begin(), m_store.end(), 0);
    m_array = ValueArray{};
}

const unsigned char* SettingsModel::Held(const SettingRow& row, int field, int index) const
{
    if (field < 0 || field >= row.fieldCount)
        return nullptr;
    const SettingField& f = row.fields[field];
    if (f.held == 0)
        return nullptr;
    const SettingRecord& rec = m_table.records[row.store];
    // A field pinned to a fixed element ignores index; each value of setting 159 sits in its own
    // fixed element of 157's records.
    const int element = f.element == ELEMENT_WRITTEN ? index : f.element;
    if (element < 0 || element >= rec.elements)
        return nullptr;
    // Element 2 of a record with base 100 and stride 5, with the field at 3, gives byte 100 + 10 +
    // 3 = 113.
    return m_store.data() + rec.base + element * rec.stride + f.at;
}

unsigned char* SettingsModel::Held(const SettingRow& row, int field, int index)
{
    return const_cast<unsigned char*>(std::as_const(*this).Held(row, field, index));
}

const unsigned char* SettingsModel::Held(int id, int field, int index) const
{
    const SettingRow* row = m_table.Row(id);
    return row ? Held(*row, field, index) : nullptr;
}

unsigned char* SettingsModel::Held(int id, int field, int index)
{
    return const_cast<unsigned char*>(std::as_const(*this).Held(id, field, index));
}

uint32_t SettingsModel::Value(int id, int field, int index) const
{
    const unsigned char* held = Held(id, field, index);
    if (!held)
        return 0;
    // Held has already checked that the id and field exist, so the row looked up here is not null;
    // the field's held size picks the width.
    switch (m_table.rows[id]->fields[field].held) {
    case 1:
        return held[0];
    case 2: {
        uint16_t v;
        std::memcpy(&v, held, sizeof v);
        return v;
    }
    case 4: {
        uint32_t v;
        std::memcpy(&v, held, sizeof v);
        return v;
    }
    default:
        return 0;
    }
}

bool SettingsModel::SetValue(int id, int field, int index, uint32_t value)
{
    unsigned char* held = Held(id, field, index);
    if (!held)
        return false;
    switch (m_table.rows[id]->fields[field].held) {
    case 1:
        held[0] = static_cast<uint8_t>(value);
        return true;
    case 2: {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(held, &v, sizeof v);
        return true;
    }
    case 4:
        std::memcpy(held, &value, sizeof value);
        return true;
    default:
        return false;
    }
}
