#include "devices/host_file_service.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "devices/byte_order.h"
#include "devices/device_files.h"
#include "devices/family_device.h"

// The service runs on the GUI thread only, inside the handling of one received frame:
// the tables and the handle counters need no lock.

namespace {

HostFileTable g_tableOxr05_94{};
HostFileTable g_tableOxr05_D2{};

// The first entry, in table order, that holds handle; null for 0 or a handle no entry
// holds.
HostFileEntry* EntryHolding(HostFileTable& table, uint32_t handle)
{
    if (handle == 0) return nullptr;
    for (HostFileEntry& entry : table)
        if (entry.handle == handle) return &entry;
    return nullptr;
}

}  // namespace

HostFileTable* HostFileTableOf(DeviceKind kind)
{
    switch (kind) {
    case KIND_OXR05_94:
        return &g_tableOxr05_94;
    case KIND_OXR05_D2:
        return &g_tableOxr05_D2;
    default:
        return nullptr;
    }
}

uint32_t SeededFileHandle()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const uint32_t first = static_cast<uint32_t>(std::rand());
    const uint32_t second = static_cast<uint32_t>(std::rand());
    return first * second;  // unsigned, so that a large product wraps instead of overflowing
}

void FamilyDevice::HandleFileService(const unsigned char* payload, int length)
{
    if (!payload || length < 2) return;
    const unsigned char operation = payload[1];
    if (operation != FILE_OP_OPEN && operation != FILE_OP_WRITE && operation != FILE_OP_CLOSE)
        return;  // no other operation exists, and it gets no answer

    unsigned char reply[FILE_REPLY_SIZE] = {CMD_FILE_REPLY, operation};
    if (operation == FILE_OP_OPEN) {
        // A name or mode that would run past the end of the message is refused.
        uint32_t handle = 0;
        if (length >= 3) {
            const int modeAt = 3 + payload[2];
            if (modeAt < length && modeAt + 1 + payload[modeAt] <= length) {
                const std::string_view name(reinterpret_cast<const char*>(payload + 3), payload[2]);
                const std::string_view mode(reinterpret_cast<const char*>(payload + modeAt + 1), payload[modeAt]);
                handle = HostFileOpen(name, mode);
            }
        }
        PutBigEndian(reply + 2, handle);
    } else {
        // Answered with the handle bytes as received; those the message does not hold
        // stay 0, and a handle cut short acts on no entry.
        const int handleBytes = std::clamp(length - 2, 0, 4);
        std::memcpy(reply + 2, payload + 2, static_cast<size_t>(handleBytes));
        int result = operation == FILE_OP_WRITE ? 0 : -1;
        if (handleBytes == 4) {
            const uint32_t handle = ReadBigEndian(payload + 2);
            if (operation == FILE_OP_CLOSE)
                result = HostFileClose(handle);
            else if (length >= 7 && 7 + payload[6] <= length)  // data past the end: refused
                result = HostFileWrite(handle, payload + 7, payload[6]);
        }
        PutBigEndian(reply + 6, static_cast<uint32_t>(result));
    }
    SendAndWait(reply, sizeof reply);
}

uint32_t FamilyDevice::HostFileOpen(std::string_view path, std::string_view mode)
{
    HostFileTable* table = HostFileTableOf(m_class.kind);
    if (!table) return 0;
    auto entry = std::find_if(table->begin(), table->end(), [](const HostFileEntry& e) { return !e.file; });
    if (entry == table->end()) return 0;
    FILE* file = OpenDeviceFile(path, mode);
    if (!file) return 0;

    // 0 means failure to the device, and a handle an entry still holds (a file left open
    // by an earlier object of the class) would make writes and closes reach that file.
    uint32_t handle = m_lastFileHandle;
    do {
        ++handle;
    } while (handle == 0 || EntryHolding(*table, handle));
    m_lastFileHandle = handle;

    entry->file = file;
    entry->handle = handle;
    entry->bytesWritten = 0;
    const size_t kept = std::min(path.size(), sizeof entry->path - 1);
    std::memcpy(entry->path, path.data(), kept);
    entry->path[kept] = '\0';
    return handle;
}

int FamilyDevice::HostFileWrite(unsigned handle, const void* data, int length)
{
    HostFileTable* table = HostFileTableOf(m_class.kind);
    HostFileEntry* entry = table ? EntryHolding(*table, handle) : nullptr;
    if (!entry || length < 0 || (!data && length > 0)) return 0;
    entry->bytesWritten += static_cast<uint32_t>(length);
    if (length == 0) return 0;
    return static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(length), entry->file));
}

int FamilyDevice::HostFileClose(unsigned handle)
{
    HostFileTable* table = HostFileTableOf(m_class.kind);
    HostFileEntry* entry = table ? EntryHolding(*table, handle) : nullptr;
    if (!entry) return -1;
    const int result = std::fclose(entry->file);
    entry->file = nullptr;
    entry->handle = 0;
    return result == 0 ? 0 : -1;
}
