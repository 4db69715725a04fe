/*
 * StoreSettingAnswer looks up the row for the answer's first byte and checks the answer's length,
 * its element index and the row's answer rule. It then hands the value bytes to TakeFields, which
 * walks the fields at their wire offsets and lets TakeField write each one into the bytes the
 * model holds for it. MarkAnswer then marks whatever the row's mark rule names. Answers to setting
 * 181 go to TakeValueArray instead, which fixes the array's count from the first valid answer. A
 * rejected answer to an ANSWER_STORE_FILLS row still gets its 0xFF fills and its mark.
 */
#include "devices/settings_decoder.h"

#include <algorithm>
#include <cstring>

#include "devices/byte_order.h"

namespace {

// Takes field i of the answer, whose bytes start at in, into element index.
void TakeField(DeviceSettings& s, const SettingRow& row, int i, int index, const unsigned char* in)
{
    const SettingField& f = row.fields[i];
    unsigned char* held = s.Model().Held(row, i, index);
    // Fields that hold nothing, such as constants, zeros and array bytes, are skipped here, and so
    // is an element outside the record; TakeFields still steps over their wire bytes.
    if (!held)
        return;
    char* text = reinterpret_cast<char*>(held);
    // Copies never exceed the held width, so a longer answer field cannot overrun the model's
    // bytes.
    const unsigned n = std::min<unsigned>(f.Taken(), f.held);
    switch (f.take) {
    case TAKE_RAW:
        switch (f.coding) {
        case CODING_LE16:
        case CODING_LE32:
            // Integers go through SetValue, so the model keeps them in host order, cut to the held
            // width.
            s.Model().SetValue(row.id, i, index, ReadLittleEndian(in, f.size));
            break;
        case CODING_BE16:
        case CODING_BE32:
            s.Model().SetValue(row.id, i, index, ReadBigEndian(in, f.size));
            break;
        case CODING_BYTE:
        case CODING_PACKED:
        case CODING_FLAG:
            // Only the bits in keep come from the answer; the rest keep their held value. For
            // example, with keep 0x03, held 0xF4 and answer 0x07, the result is (0xF4 & 0xFC) |
            // 0x03 = 0xF7.
            held[0] = static_cast<unsigned char>((held[0] & ~f.keep) | (in[0] & f.keep));
            break;
        default:
            std::memcpy(held, in, n);
            break;
        }
        break;
    case TAKE_RAW_NUL_LAST:
        std::memcpy(held, in, n);
        // The last copied byte becomes NUL whatever the answer had there; with n 24, byte 23 is
        // cleared.
        held[n - 1] = 0x00;
        break;
    case TAKE_TEXT:
        // The class option picks UnpadTextEx, the same routine the NUL-last case uses, over
        // UnpadText.
        if (s.Table().options & CLASS_TEXTS_END_AT_NUL)
            UnpadTextEx(text, in, n);
        else
            UnpadText(text, in, n);
        break;
    case TAKE_TEXT_NUL_LAST:
        UnpadTextEx(text, in, n);
        held[n - 1] = 0x00;
        break;
    case TAKE_TO_NUL: {
        // Copies up to the first 0x00 and zeroes the rest; with n 60 and the NUL at byte 5, it
        // copies 5 bytes and clears 55.
        const unsigned end = static_cast<unsigned>(std::find(in, in + n, 0x00) - in);
        std::memcpy(held, in, end);
        std::memset(held + end, 0x00, n - end);
        break;
    }
    case TAKE_FLAG:
        held[0] = in[0] != 0 ? 1 : 0;
        break;
    case TAKE_LOW_NIBBLE:
        held[0] = in[0] & 0x0F;
        break;
    case TAKE_OR_ZERO:
        // A value over the limit is stored as 0 instead of rejecting the answer, and WithinLimits
        // skips these fields; for setting 197 (limit 2), an answer of 3 stores 0.
        held[0] = in[0] <= f.limit ? in[0] : 0;
        break;
    case TAKE_FILL_FF:
        // The answer's byte is ignored; for setting 159 this sets elements 0 and 1 of 157's
        // records to 0xFF.
        held[0] = 0xFF;
        break;
    case TAKE_BY_RULE:
    case TAKE_SKIP:
        break;
    }
}

// Whether every limited value of the answer is within its limit.
bool WithinLimits(const SettingRow& row, const unsigned char* in)
{
    unsigned offset = 0;
    for (int i = 0; i < row.fieldCount; ++i) {
        const SettingField& f = row.fields[i];
        // Only the first byte of each limited field is compared, read at that field's wire offset.
        if (f.limit != LIMIT_NONE && f.take != TAKE_OR_ZERO && in[offset] > f.limit)
            return false;
        offset += f.size;
    }
    return true;
}

// Takes every field (or only the fills, when the answer was rejected).
void TakeFields(DeviceSettings& s, const SettingRow& row, int index, const unsigned char* in, bool fillsOnly)
{
    unsigned offset = 0;
    for (int i = 0; i < row.fieldCount; ++i) {
        if (!fillsOnly || row.fields[i].take == TAKE_FILL_FF)
            TakeField(s, row, i, index, in + offset);
        // The offset advances for every field, taken or not, so each field reads its own wire
        // bytes.
        offset += row.fields[i].size;
    }
}

void MarkAnswer(DeviceSettings& s, const SettingRow& row, int index, const unsigned char* in)
{
    switch (row.mark) {
    case MARK_ELEMENT:
        s.Mark(row.id, index);
        break;
    case MARK_NOTHING:
        break;
    case MARK_UNMARK:
        s.Unmark(row.id, index);
        break;
    case MARK_ON_NIBBLES:
        // Marks only when both nibbles equal index + 1; element 2 needs a first byte of 0x33.
        if ((in[0] & 0x0F) == index + 1 && (in[0] >> 4) == index + 1)
            s.Mark(row.id, index);
        break;
    case MARK_ALSO_159:
        s.Mark(row.id, index);
        // Setting 159's bytes live in setting 157's records, so a stored element of 157 also marks
        // 159.
        s.Mark(159, 0);
        break;
    }
}

// [index, count, value]: the first answer within the class's bounds makes the array
// with its count; later answers must carry the same count.
void TakeValueArray(DeviceSettings& s, const SettingRow& row, int index, const unsigned char* in)
{
    const uint8_t count = in[0];
    // A count above the row's elements or the array's room stores nothing and makes no array.
    if (count > row.elements || count > VALUE_ARRAY_MAX)
        return;
    ValueArray& array = s.Model().Array();
    if (!array.made) {
        array.made = true;
        array.count = count;
    }
    // Once the array is made, an answer with a different count is dropped, and so is an index past
    // the count; with count 2 made, index 3 is ignored.
    if (count != array.count || index >= array.count)
        return;
    array.values[index] = in[1];
    MarkAnswer(s, row, index, in);
}

}  // namespace

bool StoreSettingAnswer(DeviceSettings& s, const unsigned char* payload, int length)
{
    if (!payload || length < 1)
        return false;
    const SettingRow* row = s.Table().Row(payload[0]);
    // Returning false here tells the caller that this class takes no answers of this id.
    if (!row || row->answer == ANSWER_IGNORED)
        return false;
    // An indexed setting carries its element index in payload byte 1, so its values start one byte
    // later.
    const int header = row->elements != 0 ? 2 : 1;
    // A short answer still has an id the class takes, so it returns true and stores nothing;
    // setting 6 (Le16) needs a length of at least 3.
    if (length < header + static_cast<int>(AnswerLength(*row)))
        return true;
    const int index = row->elements != 0 ? payload[1] : 0;
    if (row->elements != 0 && index >= row->elements)
        return true;
    const unsigned char* in = payload + header;

    switch (row->answer) {
    case ANSWER_VALUE_ARRAY:
        TakeValueArray(s, *row, index, in);
        return true;
    case ANSWER_BELOW_LIMIT:  // [limit, value]
        // The value is stored only when it is below the limit the answer carries first; [7, 7] is
        // rejected.
        if (in[1] >= in[0])
            return true;
        break;
    case ANSWER_COUNT_MATCHES:  // [count, flag]: count must be the row's constant
        // The count must equal the row's constant byte, for example 6 for setting 187 in
        // KIND_OXR05_94.
        if (in[0] != row->fields[0].bits)
            return true;
        break;
    case ANSWER_STORE:
        if (!WithinLimits(*row, in))
            return true;
        break;
    case ANSWER_STORE_FILLS:
        if (!WithinLimits(*row, in)) {
            // The values are kept out, but the fills and the mark still happen.
            TakeFields(s, *row, index, in, true);
            MarkAnswer(s, *row, index, in);
            return true;
        }
        break;
    case ANSWER_IGNORED:
        return false;
    }
    TakeFields(s, *row, index, in, false);
    MarkAnswer(s, *row, index, in);
    return true;
}
