#pragma once
// Connects devices to the built-in firmware package: the match for a device in normal
// mode, the candidate images for a product id and the user's choice for a boot loader.

#include <cstdint>
#include <vector>

#include <wx/arrstr.h>

#include "link/device_record.h"

class wxWindow;

// Writes the version text of a firmware identifier ("GN1A.01.047.0000" gives "01.047")
// into version. Returns false, leaving version alone, when the identifier is shorter
// than 11 characters.
bool FirmwareVersionText(const char* identifier, wchar_t (&version)[7]);

// Finds the package image for a device that reports the firmware identifier deviceId,
// preferring major version 2 or 1 by the record's model code and module information.
// Returns true when an entry fits: it is stored in the record (catalogueIndex,
// packageFwVersion, packageFwId cut to 41 characters, hasPackageFw) and counted by the
// MatchCountScope in force. Returns false, record unchanged, when nothing fits.
bool MatchPackageFirmware(const char* deviceId, DeviceRecord& r);

// Appends the identifier and the index of every package image that fits productId, in
// table order. Returns the number of entries appended (0 for an unknown product id).
int ListCandidateFirmwares(uint16_t productId, wxArrayString& texts, std::vector<int>& indices);

// Lets the user pick the image for a device in its boot loader. Returns true when an
// image was chosen (catalogueIndex and the whole packageFwId are stored); false, record
// unchanged, when the product id has no candidate (no dialog) or the user cancelled.
bool ChooseFirmware(DeviceRecord& r, wxWindow* parent);

// While one lives, each successful MatchPackageFirmware adds one to count. The scan keeps
// one around its probes, so that a matched device counts as an updatable row.
class MatchCountScope {
public:
    explicit MatchCountScope(uint32_t& count);
    ~MatchCountScope();
    MatchCountScope(const MatchCountScope&) = delete;
    MatchCountScope& operator=(const MatchCountScope&) = delete;

private:
    uint32_t* m_previous;
};
