#pragma once
// The built-in firmware package: 22 S-record images under their identifiers, in the
// order in which matching takes the first fitting entry and the lists show them.

#include "link/firmware_catalog_entry.h"

constexpr int FIRMWARE_COUNT = 22;

// The package. Every srecText is NUL-terminated after its size bytes. The sizes are
// filled in during static initialisation: read the table only once main() has begun.
extern const FirmwareCatalogEntry firmwareCatalogue[FIRMWARE_COUNT];
