#include "app/device_scan.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include <hidapi.h>

#include "app/device_probe.h"
#include "app/firmware_match.h"
#include "link/link_thread.h"

namespace {

constexpr size_t SERIAL_TEXT_MAX = 19;     // characters of the HID serial text kept
constexpr const wchar_t* FAMILY_NAME = L"KESTRANEL";
constexpr const wchar_t* VERSION_UNKNOWN = L"--.---";
constexpr const wchar_t* VERSION_TO_CHOOSE = L"??.???";
constexpr const wchar_t* BOOT_SERIAL_ANY = L"1.0.0.0.0.0.A";
constexpr const wchar_t* BOOT_SERIAL_LATER = L"12345678";  // boot loaders of product ids 8 to 12

// Whether the device reports its own product string (the later product ids).
bool HasOwnProductName(uint16_t productId)
{
    return productId >= 7 && productId <= 12;
}

// The leading decimal number of a serial text (white space and a sign allowed),
// saturated to the 32-bit range; 0 when the text does not start with a number.
int32_t LeadingNumber(const wchar_t* text)
{
    const long long value = std::wcstoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Copies at most maxChars characters of src into dst, cut to fit, and terminates it.
template <size_t N>
void CopyWide(wchar_t (&dst)[N], const wchar_t* src, size_t maxChars = SIZE_MAX)
{
    const size_t n = std::min(maxChars, N - 1);
    std::wcsncpy(dst, src, n);
    dst[n] = L'\0';
}

}  // namespace

const wchar_t* ModelDesignation(uint16_t productId)
{
    switch (productId) {
    case 7: return L"RQM90EU";
    case 8: return L"RQM91EU";
    case 9: return L"RQM92EU";
    case 10: return L"RQM93EU";
    case 11: return L"RWN50/51EU";
    case 12: return L"RWN52EU";
    default: return L"RXD90EU";
    }
}

bool IsBootLoaderSerial(const wchar_t* serialNumber, uint16_t productId)
{
    if (std::wcscmp(serialNumber, BOOT_SERIAL_ANY) == 0) return true;
    return std::wcscmp(serialNumber, BOOT_SERIAL_LATER) == 0 && productId >= 8 && productId <= 12;
}

wxString DeviceColumnText(const DeviceRecord& r, DeviceColumn column)
{
    switch (column) {
    case COLUMN_NAME: return wxString(r.productName);
    case COLUMN_SERIAL: return wxString::Format("%08u", static_cast<unsigned>(r.numericSerial));
    case COLUMN_DEVICE: return wxString(ModelDesignation(r.productId));
    case COLUMN_DEVICE_FW: return wxString(r.deviceFwVersion);
    case COLUMN_PACKAGE_FW: return wxString(r.hasPackageFw == 1 ? r.packageFwVersion : VERSION_UNKNOWN);
    default: return wxString();
    }
}

DeviceScan::DeviceScan()
{
    std::memset(devices, 0, sizeof devices);
}

uint32_t DeviceScan::Run(uint16_t vendorId)
{
    std::memset(devices, 0, sizeof devices);
    deviceCount = 0;
    updatableCount = 0;
    for (uint16_t productId : SCAN_PRODUCT_IDS) ScanProduct(vendorId, productId);
    return deviceCount;
}

void DeviceScan::ScanProduct(uint16_t vendorId, uint16_t productId)
{
    // Only the enumeration itself holds LinkLock: the probes below start links, which
    // take it to open.
    hid_device_info* list = EnumerateUnderLinkLock(vendorId, productId);
    for (hid_device_info* entry = list; entry; entry = entry->next) {
        if (deviceCount >= MAX_DEVICES || !entry->serial_number) continue;
        DeviceRecord& r = devices[deviceCount];
        r.vendorId = entry->vendor_id;
        r.productId = entry->product_id;
        r.numericSerial = LeadingNumber(entry->serial_number);
        CopyWide(r.serialNumber, entry->serial_number, SERIAL_TEXT_MAX);
        // A device without a product string is shown under the family's name.
        const bool ownName = HasOwnProductName(r.productId) && entry->product_string;
        CopyWide(r.productName, ownName ? entry->product_string : FAMILY_NAME);

        if (IsBootLoaderSerial(r.serialNumber, r.productId)) {
            r.notUpdatable = 0;
            r.hasPackageFw = 1;
            r.catalogueIndex = -1;
            wxArrayString texts;
            std::vector<int> indices;
            if (ListCandidateFirmwares(r.productId, texts, indices) > 0) {
                CopyWide(r.packageFwVersion, VERSION_TO_CHOOSE);
                ++updatableCount;
            } else {
                CopyWide(r.packageFwVersion, VERSION_UNKNOWN);
            }
            CopyWide(r.deviceFwVersion, VERSION_UNKNOWN);
            CopyWide(r.productName, FAMILY_NAME);
        } else {
            MatchCountScope count(updatableCount);
            ProbeDevice(r);
        }
        ++deviceCount;
    }
    hid_free_enumeration(list);
}
