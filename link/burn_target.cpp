#include "link/burn_target.h"

#include <cwchar>
#include <iterator>

#include <hidapi.h>

#include "link/link_thread.h"

namespace {

// The entries on the bus with exactly these ids and serial text: the match hid_open
// makes. A device under another serial text is out of reach of a link that asks for it.
int CountListed(uint16_t vendorId, uint16_t productId, const wchar_t* serial, size_t serialSize)
{
    hid_device_info* list = EnumerateUnderLinkLock(vendorId, productId);
    int count = 0;
    for (hid_device_info* entry = list; entry; entry = entry->next) {
        if (entry->vendor_id != vendorId || entry->product_id != productId) continue;
        if (entry->serial_number && std::wcsncmp(entry->serial_number, serial, serialSize) == 0) ++count;
    }
    hid_free_enumeration(list);
    return count;
}

}  // namespace

int CountBurnTargets(uint16_t productId, const wchar_t* bootSerial)
{
    if (!bootSerial) return 0;
    return CountListed(USB_VENDOR_ID, productId, bootSerial, std::wcslen(bootSerial) + 1);
}

bool ListedUnderBootSerial(const DeviceRecord& record, const wchar_t* bootSerial)
{
    return bootSerial && std::wcsncmp(record.serialNumber, bootSerial, std::size(record.serialNumber)) == 0;
}

bool StillListed(const DeviceRecord& record)
{
    return CountListed(record.vendorId, record.productId, record.serialNumber, std::size(record.serialNumber)) > 0;
}

bool BurnTargetAmbiguous(const DeviceRecord& record, const wchar_t* bootSerial)
{
    if (!bootSerial) return false;
    return CountBurnTargets(record.productId, bootSerial) > (ListedUnderBootSerial(record, bootSerial) ? 1 : 0);
}
