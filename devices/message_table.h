#pragma once
// The messages each device class handles, as data: the ids it takes (every other id is
// ignored) and the form in which it reads the information messages. One handler reads
// these rows for all seven classes; the setting answers among the ids are read by the
// settings rows of the class.

#include <bitset>
#include <cstdint>

#include "devices/device_kind.h"

// How the identification message (0) fills IdTextBuffer and the "Device FW" label.
enum IdentificationForm : uint8_t {
    ID_TEXT4_LOCKED,  // text 4, under the device lock; the label in ISO-8859-1, on failure
                      // "----.--.---.----"
    ID_TEXT4_AND_5,   // text 4, "-" and (long messages) text 5, without the lock; the label
                      // in the system's code page, on failure "Parse failed"
};

// Which module-information bytes make the serial number of message 61.
enum SerialForm : uint8_t {
    SERIAL_BYTES_0_5_16_23,  // bytes 0-5 and 16-23
    SERIAL_MODULE_INFO_TEXT, // ModuleInfoText: bytes 0-5, 14-15 and 18-23
};

// How message 65 gives the GPS version.
enum GpsForm : uint8_t {
    GPS_BYTES_2_21,         // the text of bytes 2-21
    GPS_AFTER_PATTERN,      // as GPS_BYTES_2_21, but bytes 4-23 when "GSD4" starts at one
                            // of bytes 1 to 20
    GPS_CHECKED,            // ShowGpsText: "-" for an erased text or a module without GPS
};

struct MessageTable {
    DeviceKind kind;
    std::bitset<256> ids;         // message ids the class handles
    IdentificationForm identification;
    SerialForm serial;
    uint8_t gsmTextBytes;         // bytes of message 64, from byte 1, that hold the GSM
                                  // version text
    uint8_t gsmTextKept;          // characters of that text kept at most
    GpsForm gps;
    bool moduleText131;           // message 131 is the module text on a variant-N device

    // Whether the class handles messages of this id.
    bool Handles(int id) const { return id >= 0 && id < 256 && ids.test(static_cast<size_t>(id)); }
};

// The table of a class, built once on first use. Never fails.
const MessageTable& MessageTableFor(DeviceKind kind);
