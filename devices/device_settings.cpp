/*
 * Keeps one device object's settings model together with its change marks. Each setting id has a
 * 32-bit mask of elements still to be written, a touched flag set once a mark is set or cleared,
 * and a running count that AnyMarked reads. Start must run before any mark does anything, since it
 * allocates the tables. WriteSetting walks the marks of one id, encodes each write from the model,
 * sends it through the caller's function and unmarks what was acknowledged.
 */
#include "devices/device_settings.h"

#include <algorithm>
#include <cstring>

#include <wx/strconv.h>
#include <wx/utils.h>

#include "devices/device_info_text.h"
#include "devices/settings_encoder.h"
#include "devices/settings_timing.h"

namespace {

constexpr int TEXT3_ID = 3;
constexpr unsigned TEXT3_SIZE = 16;
constexpr int VALUE127_ID = 127;

// Ids whose element 0 MarkAllScalars marks.
constexpr int MARK_ALL_FIRST_RANGE[] = {4, 59};
constexpr int MARK_ALL_SECOND_RANGE[] = {120, 202};

// The first generation keeps setting 127 as the device's raw byte: value / 2 + 25.
uint8_t RawOfValue127(uint8_t value) { return static_cast<uint8_t>((value >> 1) + 25); }
// Inverse of RawOfValue127 in 8-bit arithmetic: value 100 gives raw 75, which gives back 100. An
// odd value such as 101 also gives 75, so it comes back as 100.
uint8_t ValueOfRaw127(uint8_t raw) { return static_cast<uint8_t>(raw * 2 - 50); }

bool InMarkRange(int id, int index)
{
    // The index bound also keeps the shift into the 32-bit mask below 32.
    return id >= 0 && id < SETTING_ID_COUNT && index >= 0 && index < MARK_ELEMENT_COUNT;
}

}  // namespace

DeviceSettings::DeviceSettings(DeviceKind kind) : m_kind(kind), m_model(SettingsTableFor(kind)) {}

DeviceSettings::~DeviceSettings() = default;

void DeviceSettings::Start()
{
    // The tables are allocated on the first Start only; a later Start keeps them and ResetModel
    // clears them.
    if (!m_markMasks) {
        m_markMasks = std::make_unique<uint32_t[]>(SETTING_ID_COUNT);
        m_markTouched = std::make_unique<uint8_t[]>(SETTING_ID_COUNT);
    }
    ResetModel();
}

void DeviceSettings::Mark(int id, int index)
{
    if (!m_markMasks || !InMarkRange(id, index))
        return;
    const uint32_t bit = uint32_t{1} << index;
    // A bit already set is not counted again, so the count stays the number of set bits.
    if (m_markMasks[id] & bit)
        return;
    m_markMasks[id] |= bit;
    m_markTouched[id] = 1;
    ++m_markedCount;
}

void DeviceSettings::Unmark(int id, int index)
{
    if (!m_markMasks || !InMarkRange(id, index))
        return;
    // The id counts as touched even when the element was not marked.
    m_markTouched[id] = 1;
    const uint32_t bit = uint32_t{1} << index;
    if (!(m_markMasks[id] & bit))
        return;
    m_markMasks[id] &= ~bit;
    if (m_markedCount != 0)
        --m_markedCount;
}

bool DeviceSettings::IsMarked(int id, int index) const
{
    return m_markMasks && InMarkRange(id, index) && (m_markMasks[id] & (uint32_t{1} << index)) != 0;
}

bool DeviceSettings::IsIdMarked(int id) const
{
    return m_markMasks && InMarkRange(id, 0) && m_markMasks[id] != 0;
}

bool DeviceSettings::IsTouched(int id) const
{
    return m_markTouched && InMarkRange(id, 0) && m_markTouched[id] != 0;
}

uint8_t DeviceSettings::MarkedCount() const { return m_markedCount; }

bool DeviceSettings::AnyMarked() const { return m_markedCount != 0; }

void DeviceSettings::ClearMarks()
{
    // Only the masks and the count are cleared; the touched flags stay until ResetModel.
    if (m_markMasks)
        std::fill_n(m_markMasks.get(), SETTING_ID_COUNT, 0u);
    m_markedCount = 0;
}

void DeviceSettings::MarkAllScalars()
{
    // Element 0 of ids 4 to 59 and 120 to 202, ends included: 56 plus 83 ids, 139 marks on fresh
    // tables.
    for (const auto& range : {MARK_ALL_FIRST_RANGE, MARK_ALL_SECOND_RANGE})
        for (int id = range[0]; id <= range[1]; ++id)
            Mark(id, 0);
}

void DeviceSettings::ResetModel()
{
    m_model.Clear();
    ClearMarks();
    if (m_markTouched)
        std::fill_n(m_markTouched.get(), SETTING_ID_COUNT, uint8_t{0});
}

int DeviceSettings::IndexedCount(int id) const
{
    const SettingRow* row = Table().Row(id);
    return row ? row->elements : 0;
}

int DeviceSettings::WriteScalar(int id, const SendFunction& send)
{
    unsigned char packet[SETTING_PACKET_MAX];
    const int length = EncodeScalarWrite(m_model, id, packet);
    return length == 0 ? 0 : send(packet, length);
}

int DeviceSettings::WriteIndexed(int id, int index, const SendFunction& send)
{
    unsigned char packet[SETTING_PACKET_MAX];
    const int length = EncodeElementWrite(m_model, id, index, packet);
    return length == 0 ? 1 : send(packet, length);
}

int DeviceSettings::WriteSetting(int id, int count, const SendFunction& send)
{
    // A scalar that the class does not encode makes WriteScalar return 0, so it is unmarked as if
    // written.
    if (count == 0) {
        if (WriteScalar(id, send) != 0)
            return -1;
        Unmark(id, 0);
        return 0;
    }
    const bool pause = (Table().options & CLASS_PAUSE_BEFORE_ELEMENT) != 0;
    for (int i = 0; i < count; ++i) {
        if (IsMarked(id, i)) {
            if (pause)
                wxMilliSleep(g_settingsTimings.elementPauseMs);
            if (WriteIndexed(id, i, send) != 0)
                return -1;
        }
        // Every element below count is unmarked, and so touched, whether marked or not; a failed
        // write returns before its own unmark.
        Unmark(id, i);
    }
    return 0;
}

wxString DeviceSettings::GetText3() const
{
    const unsigned char* field = m_model.Held(TEXT3_ID, 0, 0);
    // One byte beyond the field keeps the copy terminated when all 16 bytes are used.
    char text[TEXT3_SIZE + 1] = {};
    if (field)
        std::memcpy(text, field, TEXT3_SIZE);
    // The bytes as SetText3 stores them: ISO-8859-1, not the locale's conversion, which
    // would give nothing for a byte from 0x80 on.
    return Latin1(text, TEXT3_SIZE);
}

void DeviceSettings::SetText3(const wxString& text)
{
    unsigned char* field = m_model.Held(TEXT3_ID, 0, 0);
    if (!field)
        return;
    const wxCharBuffer narrow = text.mb_str(wxConvISO8859_1);
    // Without converted data the field ends up all zeros; a longer text is cut to 16 bytes,
    // leaving no terminator in the field.
    const char* src = narrow.data() ? narrow.data() : "";
    std::memset(field, 0, TEXT3_SIZE);
    std::memcpy(field, src, std::min<size_t>(std::strlen(src), TEXT3_SIZE));
}

uint8_t DeviceSettings::GetValue127() const
{
    const unsigned char* field = m_model.Held(VALUE127_ID, 0, 0);
    if (!field)
        return 0;
    // With CLASS_RAW_VALUE127 the stored byte is the raw one and is converted back; other classes
    // store the value itself. The result is 0 when the model holds no setting 127.
    return (Table().options & CLASS_RAW_VALUE127) ? ValueOfRaw127(*field) : *field;
}

void DeviceSettings::SetValue127(uint8_t value)
{
    unsigned char* field = m_model.Held(VALUE127_ID, 0, 0);
    if (field)
        *field = (Table().options & CLASS_RAW_VALUE127) ? RawOfValue127(value) : value;
}

int DeviceSettings::SendValue127(uint8_t value, const SendFunction& send)
{
    // The packet is the command and one value byte, converted the same way SetValue127 stores it.
    const unsigned char packet[] = {
        CMD_SET_VALUE127, (Table().options & CLASS_RAW_VALUE127) ? RawOfValue127(value) : value};
    return send(packet, sizeof packet);
}
