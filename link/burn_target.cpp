#include "link/burn_target.h"

#include <cwchar>
#include <iterator>

#include <hidapi.h>

int CountBurnTargets(uint16_t productId, const wchar_t* bootSerial)
{
    if (!bootSerial) return 0;
    hid_device_info* list = hid_enumerate(USB_VENDOR_ID, productId);
    int count = 0;
    // Exactly the match hid_open makes: a device in its boot loader under another marker
    // text is out of the link's reach and cannot take the image.
    for (hid_device_info* entry = list; entry; entry = entry->next) {
        if (entry->vendor_id != USB_VENDOR_ID || entry->product_id != productId) continue;
        if (entry->serial_number && std::wcscmp(entry->serial_number, bootSerial) == 0) ++count;
    }
    hid_free_enumeration(list);
    return count;
}

bool BurnTargetAmbiguous(const DeviceRecord& record, const wchar_t* bootSerial)
{
    if (!bootSerial) return false;
    const bool isTarget = std::wcsncmp(record.serialNumber, bootSerial, std::size(record.serialNumber)) == 0;
    return CountBurnTargets(record.productId, bootSerial) > (isTarget ? 1 : 0);
}
