#pragma once
// What tells the seven device classes apart beyond their settings: product id,
// generation, the boot-loader markers handed to the burner, and which firmware
// identifiers of the package belong to the class.

#include <cstdint>

#include "devices/device_kind.h"
#include "link/firmware_catalog_entry.h"

// One character of a firmware identifier and the letters it may hold.
struct FirmwareRule {
    int position;
    const char* accepted;
};

struct DeviceClassInfo {
    DeviceKind kind;
    const char* name;
    uint16_t productId;
    int generation;                // 1, 3, 4 or 5
    const char* greeting;          // what the class's boot loader answers the handshake with
    const wchar_t* bootSerial;     // the USB serial text of the class's boot loader
    FirmwareRule rules[3];
    int ruleCount;
};

// The row of one class.
const DeviceClassInfo& ClassInfo(DeviceKind kind);
// The row of the class whose product id this is; null for an id outside the family.
const DeviceClassInfo* ClassInfoForProduct(uint16_t productId);
// Whether the entry's identifier satisfies every rule of the class; false for null.
bool FirmwareFits(const DeviceClassInfo& info, const FirmwareCatalogEntry* entry);
