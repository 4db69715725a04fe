#pragma once
// One image of the built-in firmware package.

#include <cstdint>

struct FirmwareCatalogEntry {
    char id[200];            // firmware identifier, NUL-padded
    uint32_t size;           // bytes of srecText without its closing NUL
    const char* srecText;    // Motorola S-record text, CR LF line ends, NUL-terminated
};
