// Placeholder until the package's images are embedded.
#include "firmware/firmware_catalogue.h"

const FirmwareCatalogEntry firmwareCatalogue[FIRMWARE_COUNT] = {};
