#pragma once
// The record of one found device, filled by the scan and copied by value into the
// update dialog, the device object, its link thread and its burner.

#include <cstdint>

#ifndef OXR_VENDOR_ID
#define OXR_VENDOR_ID 0xFFF0
#endif

// The one USB vendor id of the whole family (set at build time, see README).
static_assert(OXR_VENDOR_ID >= 0 && OXR_VENDOR_ID <= 0xFFFF, "the USB vendor id is a 16-bit number");
constexpr uint16_t USB_VENDOR_ID = OXR_VENDOR_ID;

struct DeviceRecord {
    uint16_t vendorId;
    uint16_t productId;
    int32_t numericSerial;          // leading decimal number of the serial text, 0 if none
    wchar_t serialNumber[31];       // HID serial text, at most 19 characters
    wchar_t productName[100];
    uint8_t notUpdatable;           // 1: the package offers no image for the device
    wchar_t deviceFwVersion[7];     // "MM.mmm" or "--.---"
    wchar_t packageFwVersion[7];    // "MM.mmm", "??.???", "--.---" or empty
    int32_t catalogueIndex;         // image to burn; -1 for a boot loader until chosen
    uint8_t hasPackageFw;
    wchar_t packageFwId[200];
    wchar_t deviceFwId[200];
    char modelCode[10];
    uint8_t moduleInfo[24];
};
