#pragma once
// The host file service of the fifth generation: files a device has the computer open,
// write and close (message 79, answered with CMD_FILE_REPLY). Each fifth-generation
// class has one table of open files for the whole program: it starts empty, every
// device object of the class uses it, and it outlives them, so a file a device left
// open stays open until a later object of the class closes its handle or the program
// ends.

#include <array>
#include <cstdint>
#include <cstdio>

#include "devices/device_kind.h"

enum : uint8_t {
    FILE_OP_OPEN = 0,
    FILE_OP_WRITE = 1,
    FILE_OP_CLOSE = 3,
};

inline constexpr int HOST_FILE_ENTRIES = 10;
inline constexpr int HOST_FILE_PATH_SIZE = 256;
inline constexpr int FILE_REPLY_SIZE = 10;

struct HostFileEntry {
    FILE* file;                      // the open file; null while the entry is free
    char path[HOST_FILE_PATH_SIZE];  // the name it was opened with, NUL-terminated
    uint32_t bytesWritten;           // the lengths asked for since the open
    uint32_t handle;                 // the handle given to the device; 0 while free
};

using HostFileTable = std::array<HostFileEntry, HOST_FILE_ENTRIES>;

// The table of a fifth-generation class; null for the other classes, which have none.
HostFileTable* HostFileTableOf(DeviceKind kind);

// The starting handle number of the third constructor form: the runtime's generator is
// seeded with the time and two of its draws are multiplied (modulo 2^32).
uint32_t SeededFileHandle();
