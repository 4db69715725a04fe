#pragma once
// What a device reports about its hardware: the 24-byte module-information block of
// message 61 and the two texts of the module record, message 77.

#include <cstdint>

constexpr int MODULE_INFO_SIZE = 24;

// The bytes that follow the id of message 61. Bytes 0-5 and 14-23 carry the serial
// number text, 4-5 the module code (5 is the module letter), 6, 7, 10, 11 and 13 options.
struct ModuleInfo {
    uint8_t bytes[MODULE_INFO_SIZE];
};

// The two texts of message 77, each NUL-terminated.
struct ModuleRecord {
    char tag[7];      // message bytes 3-8
    char version[8];  // message bytes 9-15
};
