#include "app/firmware_match.h"

#include <cstring>
#include <string_view>

#include <wx/choicdlg.h>
#include <wx/intl.h>

#include "app/wide_text.h"
#include "firmware/firmware_catalogue.h"

namespace {

// Characters of a matched identifier kept in packageFwId: the build suffix of the
// newest images is cut after its commit hash.
constexpr size_t MATCHED_ID_LENGTH = 41;
// Identifiers shorter than this (up to the hardware code) fit no package image.
constexpr size_t IDENTIFIER_MIN_LENGTH = 16;
// Model codes are this long; a code of any other length (no code read at all included)
// leaves the choice to the running firmware.
constexpr size_t MODEL_CODE_LENGTH = 7;
// Module-information byte 4 above this marks hardware that takes major version 2.
constexpr uint8_t MODULE_MAJOR2_THRESHOLD = 0x40;

uint32_t* s_matchCount = nullptr;

bool PreferMajor2(const char* deviceId, const DeviceRecord& r)
{
    const bool runsMajor2 = deviceId[6] == '2';
    const size_t codeLength = strnlen(r.modelCode, sizeof r.modelCode);
    if (codeLength != MODEL_CODE_LENGTH) return runsMajor2;
    const std::string_view code(r.modelCode, codeLength);
    if (code == "RWN53EU") return r.moduleInfo[4] > MODULE_MAJOR2_THRESHOLD || runsMajor2;
    if (code == "RWN50EU" || code == "RWN51EU" || code == "RWN52EU") return runsMajor2;
    return true;
}

bool EntryFits(const char* entryId, const char* deviceId, char major)
{
    return std::memcmp(entryId + 1, deviceId + 1, 3) == 0 &&
           std::memcmp(entryId + 12, deviceId + 12, 4) == 0 && entryId[6] == major;
}

bool TakeFirstFit(const char* deviceId, char major, DeviceRecord& r)
{
    for (int i = 0; i < FIRMWARE_COUNT; ++i) {
        const char* id = firmwareCatalogue[i].id;
        if (!EntryFits(id, deviceId, major)) continue;
        r.catalogueIndex = i;
        FirmwareVersionText(id, r.packageFwVersion);
        char cut[MATCHED_ID_LENGTH + 1] = {};
        std::strncpy(cut, id, MATCHED_ID_LENGTH);
        WidenText(r.packageFwId, cut);
        r.hasPackageFw = 1;
        if (s_matchCount) ++*s_matchCount;
        return true;
    }
    return false;
}

// Whether a package identifier fits a product id, by its generation digit and variant.
bool FitsProduct(const char* id, uint16_t productId)
{
    const char generation = id[2], variant = id[3];
    switch (productId) {
    case 7: return generation == '3';
    case 4: return generation == '1';
    case 8: return generation == '4' && variant == 'W';
    case 9: return generation == '4' && (variant == 'P' || variant == 'E');
    case 10: return generation == '4' && variant == 'B';
    case 11:
    case 12: return generation == '5' && variant == 'P';
    default: return false;
    }
}

}  // namespace

bool FirmwareVersionText(const char* identifier, wchar_t (&version)[7])
{
    if (strnlen(identifier, 11) < 11) return false;
    const char text[7] = {identifier[5], identifier[6], '.', identifier[8], identifier[9], identifier[10], '\0'};
    WidenText(version, text);
    return true;
}

bool MatchPackageFirmware(const char* deviceId, DeviceRecord& r)
{
    if (strnlen(deviceId, IDENTIFIER_MIN_LENGTH) < IDENTIFIER_MIN_LENGTH) return false;
    if (PreferMajor2(deviceId, r) && TakeFirstFit(deviceId, '2', r)) return true;
    return TakeFirstFit(deviceId, '1', r);
}

int ListCandidateFirmwares(uint16_t productId, wxArrayString& texts, std::vector<int>& indices)
{
    int count = 0;
    for (int i = 0; i < FIRMWARE_COUNT; ++i) {
        if (!FitsProduct(firmwareCatalogue[i].id, productId)) continue;
        texts.Add(wxString::FromAscii(firmwareCatalogue[i].id));
        indices.push_back(i);
        ++count;
    }
    return count;
}

bool ChooseFirmware(DeviceRecord& r, wxWindow* parent)
{
    wxArrayString texts;
    std::vector<int> indices;
    if (ListCandidateFirmwares(r.productId, texts, indices) == 0) return false;
    const int choice = wxGetSingleChoiceIndex(wxString(), _("Choose correct firmware from the list."), texts,
                                              0, parent);
    if (choice < 0 || choice >= static_cast<int>(indices.size())) return false;
    r.catalogueIndex = indices[choice];
    WidenText(r.packageFwId, firmwareCatalogue[r.catalogueIndex].id);
    return true;
}

MatchCountScope::MatchCountScope(uint32_t& count) : m_previous(s_matchCount)
{
    s_matchCount = &count;
}

MatchCountScope::~MatchCountScope()
{
    s_matchCount = m_previous;
}
