/*
 * Turns what a device reports into display texts and numbers. The identification walk counts NUL
 * bytes to find the text after the fourth one and copies it into the shared IdTextBuffer. The
 * other free routines convert raw bytes, wide characters and dotted versions. The oxr_device
 * members read the object's module information and record, and the two display routines hand their
 * text to the owner only when there is one.
 */
#include "devices/device_info_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <wx/intl.h>

#include "devices/oxr_device.h"
#include "devices/probe_data.h"

namespace {

// Only payload bytes 1 to 200 can close a text of the identification message.
constexpr int ID_LAST_BYTE = 200;
// An identification message up to this length carries no text 5 worth showing.
constexpr int ID_SHORT_MESSAGE = 55;

// Walks the identification message from byte 1 and copies text 4, then (extended) a
// dash and, for a long message, text 5.
bool ExtractTexts(const unsigned char* payload, int length, bool extended)
{
    std::memset(IdTextBuffer, 0, sizeof IdTextBuffer);
    if (!payload) return false;
    // Reading stops at byte length - 1 or byte 200, whichever comes first, so a short message is
    // never read past its end.
    const int last = std::min(length - 1, ID_LAST_BYTE);
    const bool withText5 = extended && static_cast<uint16_t>(length) > ID_SHORT_MESSAGE;
    int nuls = 0;
    int out = 0;
    // Example: payload {id, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'X', 'Y', 0} with length 12. The first
    // four NULs are skipped together with their texts, and 'X' and 'Y' are copied. Byte 11 then
    // ends the walk with "XY" when not extended, or "XY-" when extended, since 12 is not above 55.
    for (int i = 1; i <= last; ++i) {
        const unsigned char b = payload[i];
        if (nuls < 4) {
            if (b == 0) ++nuls;
            continue;
        }
        if (nuls == 4) {
            if (b != 0) {
                IdTextBuffer[out++] = static_cast<char>(b);
                continue;
            }
            if (!extended) return true;  // the buffer already holds the closing NUL
            IdTextBuffer[out++] = '-';
            if (!withText5) return true;
            // Moving nuls to 5 switches the loop to copying text 5 until its own closing NUL.
            nuls = 5;
            continue;
        }
        if (b == 0) return true;
        IdTextBuffer[out++] = static_cast<char>(b);
    }
    return false;
}

}  // namespace

wxString Latin1(const char* bytes, size_t n)
{
    return wxString(bytes, wxCSConv(wxFONTENCODING_ISO8859_1), strnlen(bytes, n));
}

bool ExtractIdText(const unsigned char* payload, int length)
{
    return ExtractTexts(payload, length, false);
}

bool ExtractIdTextEx(const unsigned char* payload, int length)
{
    return ExtractTexts(payload, length, true);
}

void WidenText(wchar_t* out, const unsigned char* bytes, size_t n)
{
    size_t i = 0;
    for (; i < n && bytes[i] != 0; ++i)
        out[i] = static_cast<wchar_t>(static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(bytes[i]))));
    out[i] = 0;
}

wxString ModuleInfoText(const ModuleInfo& block)
{
    static const int POSITIONS[] = {0, 1, 2, 3, 4, 5, 14, 15, 18, 19, 20, 21, 22, 23};
    // Fourteen positions plus a zero terminator. The zero fill lets Latin1 stop at the first NUL
    // byte of the block.
    char text[sizeof POSITIONS / sizeof POSITIONS[0] + 1] = {};
    size_t n = 0;
    for (int at : POSITIONS) text[n++] = static_cast<char>(block.bytes[at]);
    return Latin1(text, n);
}

int FindPattern(const unsigned char* data, const unsigned char* pattern, int patternLength,
                int count)
{
    for (int i = 0; i < count; ++i)
        if (std::memcmp(data + i, pattern, static_cast<size_t>(patternLength)) == 0) return i;
    return -1;
}

wxString FormatDottedVersion(const uint8_t bytes[4])
{
    return wxString::Format("%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

uint32_t FoldDottedNumbers(const char* text, bool cutToByte)
{
    uint32_t value = 0;
    uint32_t number = 0;
    for (; *text; ++text) {
        if (*text >= '0' && *text <= '9') {
            number = number * 10 + static_cast<uint32_t>(*text - '0');
        } else if (*text == '.') {
            // Without cutting, "1.300" gives 1 * 256 + 300 = 556. With cutToByte the 300 becomes
            // 44, giving 300. Consecutive points push a zero number.
            value = value * 256 + (cutToByte ? number & 0xFF : number);
            number = 0;
        }
    }
    return value * 256 + (cutToByte ? number & 0xFF : number);
}

uint32_t ParseDottedVersion(const char* text)
{
    return FoldDottedNumbers(text, true);
}

void NarrowText(char* dst, const wchar_t* src)
{
    for (; *src; ++src) *dst++ = static_cast<char>(*src & 0xFF);
}

void NarrowTextN(char* dst, const wchar_t* src, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (src[i] == 0) return;
        dst[i] = static_cast<char>(src[i] & 0xFF);
    }
    dst[n] = '\0';
}

void oxr_device::ModuleText(const unsigned char* m, int length)
{
    // Six bytes are read, m[0] to m[5]. The bytes "AB12C3" give "TAB,-12,vC.3" when the two
    // separators are untranslated.
    if (!m || length < 6) return;
    auto ch = [](unsigned char b) { return wxString(wxUniChar(static_cast<unsigned>(b))); };
    wxString text = "T";
    text << ch(m[0]) << ch(m[1]) << wxGetTranslation(",-") << ch(m[2]) << ch(m[3])
         << wxGetTranslation(",v") << ch(m[4]) << "." << ch(m[5]);
    if (m_owner) m_owner->SetInfoText(FIELD_SRD_FW, text);
}

bool oxr_device::FirmwareIdText(char* out)
{
    static const char RADIO_LETTERS[] = "689BCJKMNRS";
    constexpr size_t OUT_SIZE = 18;
    // Only a byte-5 letter found in RADIO_LETTERS counts as a fitted module. A zero byte is
    // refused before strchr, which would otherwise match the terminator.
    const uint8_t letter = m_moduleInfo.bytes[5];
    if (letter == 0 || !std::strchr(RADIO_LETTERS, letter)) {
        std::snprintf(out, OUT_SIZE, "No module");
        return false;
    }
    const uint8_t form = m_moduleInfo.bytes[10];
    // At most 7 and 6 characters, whatever the record holds, so that every form fits out.
    char version[sizeof m_moduleRecord.version] = {};
    char tag[sizeof m_moduleRecord.tag] = {};
    std::memcpy(version, m_moduleRecord.version, strnlen(m_moduleRecord.version, sizeof version - 1));
    std::memcpy(tag, m_moduleRecord.tag, strnlen(m_moduleRecord.tag, sizeof tag - 1));
    // Forms '2' and '3' choose by the version's third character. A six-character version such as
    // "12O345" first gives "GW1O.12O345.0000", and out[7] is that letter, so the assignment makes
    // it "GW1O.12.345.0000".
    if (form == '2' || form == '3') {
        switch (version[2]) {
        case '.':
            std::snprintf(out, OUT_SIZE, "GW1R.%6s.0000", version);
            break;
        case 'O':
            std::snprintf(out, OUT_SIZE, "GW1O.%6s.0000", version);
            out[7] = '.';
            break;
        case 'A':
            std::snprintf(out, OUT_SIZE, "GW1R.%6s.0001", version);
            out[7] = '.';
            break;
        default:
            std::snprintf(out, OUT_SIZE, "GW1?.??.???.0000");
            break;
        }
    } else if (form == '0') {
        // The record's tag is shown only when it begins with "VORL", and snprintf cuts the joined
        // text to 17 characters.
        if (std::strncmp(tag, "VORL", 4) == 0)
            std::snprintf(out, OUT_SIZE, "%s.%s", tag, version);
        else
            std::snprintf(out, OUT_SIZE, "VORL.1.0.0");
    } else if (form == '1') {
        std::snprintf(out, OUT_SIZE, "Undefined version");
    } else {
        std::snprintf(out, OUT_SIZE, "Unknown module");
    }
    return true;
}

void oxr_device::ShowGpsText(const unsigned char* text, int length)
{
    constexpr int GPS_TEXT_SIZE = 20;
    if (!m_owner) return;
    // A missing or empty text, a first byte of 0xFF, or a module without feature 0 shows "-".
    // Otherwise at most 20 bytes, up to the first NUL, are shown.
    if (!text || length < 1 || text[0] == 0xFF || !HasFeature(0)) {
        m_owner->SetInfoText(FIELD_GPS_FW, "-");
        return;
    }
    m_owner->SetInfoText(FIELD_GPS_FW, Latin1(reinterpret_cast<const char*>(text),
                                              static_cast<size_t>(std::min(length, GPS_TEXT_SIZE))));
}
