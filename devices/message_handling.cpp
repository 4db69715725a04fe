#include "devices/family_device.h"

#include <cstring>

#include "devices/byte_order.h"
#include "devices/device_info_text.h"
#include "devices/message_table.h"
#include "devices/probe_data.h"
#include "devices/settings_decoder.h"

// The handling of every message a device sends while its update dialog is open. Which
// ids a class takes and the form of its information messages come from its message
// table; setting answers are read by its settings rows. Every message is the device's
// own bytes: a message shorter than what its handling reads is ignored as a whole.

namespace {

// The module text on variant-N devices of the classes that show one; setting 131 else.
constexpr uint8_t MSG_MODULE_TEXT = 131;

const char NO_ID_TEXT[] = "----.--.---.----";
const char ID_PARSE_FAILED[] = "Parse failed";

// Bytes (id byte included) that each information message must hold.
constexpr int MODULE_INFO_MESSAGE = 1 + MODULE_INFO_SIZE;
constexpr int IMEI_BYTES = 16;
constexpr int PASSWORD_STATE_MESSAGE = 2;
constexpr int MAINTENANCE_MESSAGE = 6;  // id, a status byte, the state big-endian
constexpr int RESULT_MESSAGE = 3;       // id, the result big-endian
constexpr int MODULE_TEXT_BYTES = 6;    // message 131 as the module text: bytes 1-6

// Message 65: a text of at most 20 characters at byte 2 (or, after the pattern, at 4).
constexpr int GPS_TEXT_CHARS = 20;
constexpr int GPS_TEXT_AT = 2;
constexpr int GPS_TEXT_AFTER_PATTERN_AT = 4;
const unsigned char GPS_PATTERN[] = {'G', 'S', 'D', '4'};
constexpr int GPS_PATTERN_LENGTH = sizeof GPS_PATTERN;
constexpr int GPS_PATTERN_STARTS = 20;  // starts at bytes 1 to 20

// Message 77: the tag in bytes 3-8, the version in bytes 9-15.
constexpr int RECORD_TAG_AT = 3;
constexpr int RECORD_TAG_BYTES = 6;
constexpr int RECORD_VERSION_AT = 9;
constexpr int RECORD_VERSION_BYTES = 7;
constexpr int MODULE_RECORD_MESSAGE = RECORD_VERSION_AT + RECORD_VERSION_BYTES;
constexpr int FIRMWARE_ID_TEXT_SIZE = 18;

// The serial number of the first to fourth generations: module-information bytes 0-5
// and 16-23.
constexpr int SERIAL_POSITIONS[] = {0, 1, 2, 3, 4, 5, 16, 17, 18, 19, 20, 21, 22, 23};

const char* Chars(const unsigned char* bytes) { return reinterpret_cast<const char*>(bytes); }

// Bytes a message 65 of the form must hold.
int GpsMessageLength(GpsForm form)
{
    return form == GPS_AFTER_PATTERN ? 1 + GPS_PATTERN_STARTS + GPS_PATTERN_LENGTH - 1
                                     : GPS_TEXT_AT + GPS_TEXT_CHARS;
}

}  // namespace

int FamilyDevice::HandleMessage(const unsigned char* payload, int length)
{
    if (!payload || length < 1) return 0;
    const MessageTable& forms = MessageTableFor(m_class.kind);
    const uint8_t id = payload[0];
    if (!forms.Handles(id)) return 0;
    switch (id) {
    case MSG_IDENTIFICATION:
        TakeIdentification(payload, length, forms);
        break;
    case MSG_MODULE_INFO:
        if (length >= MODULE_INFO_MESSAGE) TakeModuleInfo(payload, forms);
        break;
    case MSG_IMEI:
        if (length >= 1 + IMEI_BYTES) {
            wchar_t imei[IMEI_BYTES + 1];
            WidenText(imei, payload + 1, IMEI_BYTES);
            ShowInfo(FIELD_IMEI, wxString(imei));
        }
        break;
    case MSG_GSM_VERSION:
        if (length >= 1 + forms.gsmTextBytes) TakeGsmVersion(payload, forms);
        break;
    case MSG_GPS_VERSION:
        if (length >= GpsMessageLength(forms.gps)) TakeGpsVersion(payload, forms);
        break;
    case MSG_MAINTENANCE_STATE:
        if (length >= MAINTENANCE_MESSAGE)
            m_maintenanceState = static_cast<int32_t>(ReadBigEndian(payload + 2));
        break;
    case MSG_RESULT:
        if (length >= RESULT_MESSAGE) {
            wxCriticalSectionLocker lock(m_lock);
            m_lastResult = static_cast<int32_t>(ReadBigEndian(payload + 1, 2));
        }
        break;
    case MSG_PASSWORD_STATE:
        if (length >= PASSWORD_STATE_MESSAGE)
            m_passwordState = payload[1] == 0xFF ? PASSWORD_STATE_OPEN : PASSWORD_STATE_REQUIRED;
        break;
    case MSG_MODULE_RECORD:
        if (length >= MODULE_RECORD_MESSAGE) TakeModuleRecord(payload);
        break;
    case MSG_FILE_SERVICE:
        HandleFileService(payload, length);
        break;
    case MSG_P_REPLY: {
        wxCriticalSectionLocker lock(ProbeLock);
        ParsePReply(payload + 1, length - 1);
        break;
    }
    default:
        // Message 131 is the module text on a variant-N device of the classes that show
        // one, and the answer of setting 131 everywhere else.
        if (id == MSG_MODULE_TEXT && forms.moduleText131 && IsVariantN()) {
            if (length >= 1 + MODULE_TEXT_BYTES) ModuleText(payload + 1, length - 1);
            break;
        }
        StoreSettingAnswer(m_settings, payload, length);
        break;
    }
    return 0;
}

void FamilyDevice::ShowInfo(DeviceInfoField field, const wxString& text)
{
    if (m_owner) m_owner->SetInfoText(field, text);
}

void FamilyDevice::TakeIdentification(const unsigned char* payload, int length, const MessageTable& forms)
{
    // Without an owner nothing is extracted: IdTextBuffer belongs to the probe then.
    if (!m_owner) return;
    const bool early = forms.identification == ID_TEXT4_LOCKED;
    // The first to fourth generations hold the device lock around the whole message.
    if (early) m_lock.Enter();
    char text[ID_TEXT_SIZE];
    bool ok;
    {
        wxCriticalSectionLocker lock(ProbeLock);
        ok = early ? ExtractIdText(payload, length) : ExtractIdTextEx(payload, length);
        std::memcpy(text, IdTextBuffer, sizeof text);
    }
    text[ID_TEXT_SIZE - 1] = '\0';
    // The identifier is the device's bytes, read as ISO-8859-1 like its other texts: a
    // conversion through the locale would show nothing for a byte from 0x80 on.
    ShowInfo(FIELD_DEVICE_FW, ok ? Latin1(text, sizeof text) : wxString(early ? NO_ID_TEXT : ID_PARSE_FAILED));
    if (early) m_lock.Leave();
}

void FamilyDevice::TakeModuleInfo(const unsigned char* payload, const MessageTable& forms)
{
    std::memcpy(m_moduleInfo.bytes, payload + 1, MODULE_INFO_SIZE);
    if (forms.serial == SERIAL_MODULE_INFO_TEXT) {
        ShowInfo(FIELD_SERIAL_NUMBER, ModuleInfoText(m_moduleInfo));
        return;
    }
    char serial[std::size(SERIAL_POSITIONS)];
    size_t n = 0;
    for (int at : SERIAL_POSITIONS) serial[n++] = static_cast<char>(m_moduleInfo.bytes[at]);
    ShowInfo(FIELD_SERIAL_NUMBER, Latin1(serial, n));
}

void FamilyDevice::TakeGsmVersion(const unsigned char* payload, const MessageTable& forms)
{
    // Cut first, then replace: a word cut at the end of the text stays as it is.
    wxString text = Latin1(Chars(payload + 1), forms.gsmTextKept);
    text.Replace("REVISION", "Rev ");
    ShowInfo(FIELD_GSM_FW, text);
}

void FamilyDevice::TakeGpsVersion(const unsigned char* payload, const MessageTable& forms)
{
    switch (forms.gps) {
    case GPS_CHECKED:
        ShowGpsText(payload + GPS_TEXT_AT, GPS_TEXT_CHARS);
        return;
    case GPS_AFTER_PATTERN:
        if (FindPattern(payload + 1, GPS_PATTERN, GPS_PATTERN_LENGTH, GPS_PATTERN_STARTS) >= 0) {
            ShowInfo(FIELD_GPS_FW, Latin1(Chars(payload + GPS_TEXT_AFTER_PATTERN_AT), GPS_TEXT_CHARS));
            return;
        }
        break;
    case GPS_BYTES_2_21:
        break;
    }
    ShowInfo(FIELD_GPS_FW, Latin1(Chars(payload + GPS_TEXT_AT), GPS_TEXT_CHARS));
}

void FamilyDevice::TakeModuleRecord(const unsigned char* payload)
{
    ModuleRecord record{};
    std::memcpy(record.tag, payload + RECORD_TAG_AT, RECORD_TAG_BYTES);
    std::memcpy(record.version, payload + RECORD_VERSION_AT, RECORD_VERSION_BYTES);
    m_moduleRecord = record;
    char text[FIRMWARE_ID_TEXT_SIZE];
    // FirmwareIdText writes "No module" when the module has no radio.
    FirmwareIdText(text);
    ShowInfo(FIELD_SRD_FW, Latin1(text, sizeof text));
}
