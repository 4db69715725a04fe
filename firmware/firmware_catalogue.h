#pragma once
// The built-in firmware package: 22 S-record images under their identifiers, in the
// order in which matching takes the first fitting entry and the lists show them.

#include "link/firmware_catalog_entry.h"

constexpr int FIRMWARE_COUNT = 22;

// The package. Every srecText is NUL-terminated after its size bytes. The sizes are
// filled in during static initialisation: read the table only once main() has begun.
extern const FirmwareCatalogEntry firmwareCatalogue[FIRMWARE_COUNT];

// Whether the image at index is a generated stand-in (no real image was supplied to the
// build): it has the form of firmware but is none, and must never reach a device. False
// for an index outside the package.
bool FirmwareIsStandIn(int index);

// Whether stand-ins may be burned all the same: false in the program users run; tests
// and benchmarks that burn stand-ins into simulated devices set it. Its starting value
// is the build setting OXR_ALLOW_STANDIN_BURN (off unless asked for).
extern bool g_allowStandInBurn;
