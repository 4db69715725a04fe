#pragma once
// The built-in firmware package: 22 S-record images under their identifiers.

#include "link/firmware_catalog_entry.h"

constexpr int FIRMWARE_COUNT = 22;
extern const FirmwareCatalogEntry firmwareCatalogue[FIRMWARE_COUNT];
