// Hands arbitrary payloads to the probe's receive function and to the text routines
// that read device messages.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "devices/device_info_text.h"
#include "devices/oxr_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 255) return 0;  // the link delivers 1 to 255 bytes
    // An exact-size heap copy, so that any read past the payload is caught.
    std::vector<unsigned char> payload(data, data + size);
    oxr_device::HeadlessReceive(payload.data(), static_cast<int>(size));
    ExtractIdText(payload.data(), static_cast<int>(size));
    ExtractIdTextEx(payload.data(), static_cast<int>(size));
    return 0;
}
