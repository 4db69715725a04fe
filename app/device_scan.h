#pragma once
// The device scan: finds every connected device of the family, recognises boot loaders,
// has the others probed and matched against the package, and keeps one record per row.

#include <cstdint>

#include <wx/string.h>

#include "link/device_record.h"

constexpr uint32_t MAX_DEVICES = 20;

// Product ids in the order in which the scan lists them.
constexpr uint16_t SCAN_PRODUCT_IDS[] = {7, 4, 8, 9, 10, 11, 12};

// Columns of the device list, in order.
enum DeviceColumn {
    COLUMN_NAME,
    COLUMN_SERIAL,
    COLUMN_DEVICE,
    COLUMN_DEVICE_FW,
    COLUMN_PACKAGE_FW,
    COLUMN_COUNT
};

// Returns the model designation shown for a product id ("RXD90EU" for an unknown id).
const wchar_t* ModelDesignation(uint16_t productId);

// Returns whether a device with this serial text and product id sits in its boot loader.
bool IsBootLoaderSerial(const wchar_t* serialNumber, uint16_t productId);

// Returns the text that the given column of the device list shows for a record.
wxString DeviceColumnText(const DeviceRecord& r, DeviceColumn column);

class DeviceScan {
public:
    DeviceScan();

    // Zeroes every record and both counts, then scans every product id of the family in
    // list order. Returns the number of rows found (0 to MAX_DEVICES).
    uint32_t Run(uint16_t vendorId);

    // Appends the devices of one product id, in enumeration order, while rows are free.
    // Entries without a serial text are skipped. No result.
    void ScanProduct(uint16_t vendorId, uint16_t productId);

    DeviceRecord devices[MAX_DEVICES];
    uint32_t deviceCount = 0;      // rows found by the last scan
    uint32_t updatableCount = 0;   // rows for which the package offers firmware
};
