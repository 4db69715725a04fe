#include "firmware/firmware_catalogue.h"

#include <cstdint>

// The assembler embeds each image (firmware_images.S in the build tree) and defines its
// start and its size in bytes without the closing NUL.
#define FIRMWARE_IMAGE(index, identifier)                       \
    extern "C" const char oxr_firmware_image_##index[];         \
    extern "C" const uint32_t oxr_firmware_size_##index;
#include "firmware/firmware_identifiers.inc"
#undef FIRMWARE_IMAGE

const FirmwareCatalogEntry firmwareCatalogue[FIRMWARE_COUNT] = {
#define FIRMWARE_IMAGE(index, identifier) \
    {identifier, oxr_firmware_size_##index, oxr_firmware_image_##index},
#include "firmware/firmware_identifiers.inc"
#undef FIRMWARE_IMAGE
};

namespace {
constexpr bool STANDIN[FIRMWARE_COUNT] = {OXR_STANDIN_FLAGS};
}

bool FirmwareIsStandIn(int index)
{
    return index >= 0 && index < FIRMWARE_COUNT && STANDIN[index];
}

// Off in the shipped program; a build for trying the program against simulated devices
// turns it on with OXR_ALLOW_STANDIN_BURN.
bool g_allowStandInBurn = OXR_ALLOW_STANDIN_BURN != 0;
