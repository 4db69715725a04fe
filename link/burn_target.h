#pragma once
// The devices that the burner's link could open. That link asks the HID library for the
// first device of the family with the product id and the class's boot-loader serial;
// every boot loader of a product id reports that same serial, so with two of them on
// the bus the image may go into the wrong one. These tests let a burn start, and go on,
// only while the device being burned is the one such device.

#include <cstdint>

#include "link/device_record.h"

// Counts the family's devices of productId on the bus whose serial text is exactly
// bootSerial, as the burner's link looks for them. 0 when there are none.
int CountBurnTargets(uint16_t productId, const wchar_t* bootSerial);

// Whether the burner's link could open the device of record itself: it was listed
// under bootSerial. A device in its boot loader under another marker text never can.
bool ListedUnderBootSerial(const DeviceRecord& record, const wchar_t* bootSerial);

// Whether the device of record is on the bus as it was listed: an entry with its vendor
// id, product id and serial text. While a device listed running its firmware still is,
// a boot loader that the burner's link opens cannot be that device.
bool StillListed(const DeviceRecord& record);

// Whether the burner's link, opened now, could reach another device than the one of
// record: true when any device it could open is not that device. A device running its
// firmware is not one of them yet; one in its boot loader is when it reports bootSerial.
bool BurnTargetAmbiguous(const DeviceRecord& record, const wchar_t* bootSerial);
