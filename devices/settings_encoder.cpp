/*
 * A write is built by looking up the row for id and zeroing the whole packet, so bytes that no
 * field fills go out as 0x00. The builder then writes the header, and EncodeFields lays out each
 * field's value bytes in wire order from the model. Integers are read through the model's Value
 * and written in the field's byte order; texts are padded, and array fields come from the model's
 * value array. Either builder returns 0 when the row is missing or of the wrong kind, or when a
 * held field has nothing for the element.
 */
#include "devices/settings_encoder.h"

#include <cstring>

#include "devices/settings_text.h"

#include "devices/byte_order.h"

namespace {

// Writes the value bytes of element index of row from out on. False when a field has
// nothing held for that element, so the write must not go out.
bool EncodeFields(SettingsModel& model, const SettingRow& row, int index, unsigned char* out)
{
    for (int i = 0; i < row.fieldCount; ++i) {
        const SettingField& f = row.fields[i];
        unsigned char* held = model.Held(row, i, index);
        // A field that should hold bytes but has none for this element stops the write; fields
        // with held 0 continue with a null pointer, so their cases must not read it.
        if (f.held != 0 && !held)
            return false;
        switch (f.coding) {
        case CODING_BYTE:
            out[0] = held[0];
            break;
        case CODING_LE16:
        case CODING_LE32:
            PutLittleEndian(out, model.Value(row.id, i, index), f.size);
            break;
        case CODING_BE16:
        case CODING_BE32:
            PutBigEndian(out, model.Value(row.id, i, index), f.size);
            break;
        case CODING_TEXT:
            PadText(out, reinterpret_cast<const char*>(held), f.size);
            break;
        case CODING_BLOCK_NUL:
            // Writes NUL into the model's last held byte before copying, so a 60-byte block sends
            // at most 59 text bytes and then 0x00.
            held[f.held - 1] = 0x00;
            std::memcpy(out, held, f.size);
            break;
        case CODING_BLOCK:
            std::memcpy(out, held, f.size);
            break;
        case CODING_PACKED:
            // Only the wire bits pass; setting 14 with bits 0x7F sends a held 0xFF as 0x7F.
            out[0] = held[0] & f.bits;
            break;
        case CODING_FLAG:
            out[0] = held[0] != 0 ? 0x01 : 0x00;
            break;
        case CODING_CONSTANT:
            out[0] = f.bits;
            break;
        case CODING_ARRAY_COUNT:
            out[0] = model.Array().count;
            break;
        case CODING_ARRAY_VALUE: {
            const ValueArray& array = model.Array();
            // A write of setting 181 needs an array already made by an answer, and an index within
            // its count.
            if (!array.made || index < 0 || index >= array.count)
                return false;
            out[0] = array.values[index];
            break;
        }
        case CODING_ZERO:
        case CODING_NONE:
            break;
        }
        // Steps by the wire size even for fields that write nothing, so their bytes stay 0x00 from
        // the memset.
        out += f.size;
    }
    return true;
}

}  // namespace

int EncodeScalarWrite(SettingsModel& model, int id, unsigned char* packet)
{
    std::memset(packet, 0, SETTING_PACKET_MAX);
    packet[0] = CMD_WRITE_SCALAR;
    const SettingRow* row = model.Table().Row(id);
    if (!row || row->elements != 0)
        return 0;
    packet[1] = row->id;
    if (!EncodeFields(model, *row, 0, packet + 2))
        return 0;
    // The length is the two header bytes plus every field's wire size; setting 4 (Le32) gives 6.
    return 2 + static_cast<int>(WireLength(*row));
}

int EncodeElementWrite(SettingsModel& model, int id, int index, unsigned char* packet)
{
    std::memset(packet, 0, SETTING_PACKET_MAX);
    packet[0] = CMD_WRITE_INDEXED;
    // The index byte is written before the checks, but a failed build returns 0 anyway.
    packet[2] = static_cast<unsigned char>(index);
    const SettingRow* row = model.Table().Row(id);
    if (!row || row->elements == 0 || index < 0 || index >= row->elements)
        return 0;
    packet[1] = row->id;
    if (!EncodeFields(model, *row, index, packet + 3))
        return 0;
    return 3 + static_cast<int>(WireLength(*row));
}
