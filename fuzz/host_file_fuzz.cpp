// Hands arbitrary sequences of file-service requests (message 79) to a fifth-generation
// device object, in a temporary device-files folder that holds links pointing out of
// it. Besides the sanitizers' checks, every input must leave everything outside the
// folder as it was and create no folder: the run stops at the first input that does.
//
// An input is a series of requests, each a kind byte, a length byte and that many
// bytes. The kind's low two bits choose: the bytes as they stand after the message id
// 79; an open of one of the fixture's names (links and subfolder included) followed by
// the bytes, with a mode from a table; a write of the bytes to a small handle that
// declares their count, one more or one less, so that a length check one byte off
// reads past the request; a close of a small handle. The built forms reach the open
// itself far more often than raw bytes do.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "devices/device_classes.h"
#include "devices/device_commands.h"
#include "devices/device_files.h"
#include "devices/host_file_service.h"

namespace fs = std::filesystem;

namespace {

// The third form with an empty record makes no link: replies go nowhere, at once.
class FuzzDevice : public oxr05_94 {
public:
    FuzzDevice() : oxr05_94(nullptr, 0, DeviceRecord{}) {}
    void RestartHandles() { m_lastFileHandle = 0; }
};

fs::path g_root;
fs::path g_folder;
const char VICTIM_TEXT[] = "keep";

void RemoveRoot()
{
    std::error_code ignored;
    fs::remove_all(g_root, ignored);
}

void Fail(const std::string& what)
{
    std::fprintf(stderr, "host file service escaped its folder: %s\n", what.c_str());
    std::abort();
}

std::string Content(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Nothing new beside the folder or outside it, the file outside unchanged, the links
// and the subfolder still the fixture's and no folder created; then the files the input
// wrote are removed so that the next input starts alike.
void CheckAndClean()
{
    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(g_root)) top.insert(entry.path().filename().string());
    if (top != std::set<std::string>{"device-files", "outside"}) Fail("an entry beside the folder");
    std::set<std::string> outside;
    for (const auto& entry : fs::directory_iterator(g_root / "outside")) outside.insert(entry.path().filename().string());
    if (outside != std::set<std::string>{"victim.txt"} || Content(g_root / "outside" / "victim.txt") != VICTIM_TEXT)
        Fail("a change outside the folder");

    std::vector<fs::path> written;
    for (auto it = fs::recursive_directory_iterator(g_folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(g_folder).string();
        if (it->is_symlink() || it->is_directory()) {
            if (relative != "sub" && relative != "out" && relative != "dangling" && relative != "up")
                Fail("a new folder or link: " + relative);
        } else {
            written.push_back(it->path());
        }
    }
    for (const fs::path& file : written) fs::remove(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/oxr-host-file-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    g_root = pattern;
    g_folder = g_root / "device-files";
    std::atexit(RemoveRoot);
    fs::create_directories(g_folder / "sub");
    fs::create_directory(g_root / "outside");
    std::ofstream(g_root / "outside" / "victim.txt") << VICTIM_TEXT;
    fs::create_directory_symlink(g_root / "outside", g_folder / "out");
    fs::create_symlink(g_root / "outside" / "created.txt", g_folder / "dangling");
    fs::create_directory_symlink("..", g_folder / "up");
    SetDeviceFilesFolder(g_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzDevice device;
    device.RestartHandles();
    static const char* const names[] = {"", "sub/", "sub\\", "out/", "up/", "dangling", "../", "./", "sub/../"};
    static const char* const modes[] = {"w", "a", "wb", "ab+", "w+b", "r", "r+", "wx", "", "bw"};
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t kind = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const uint8_t* bytes = data + at + 2;
        at += 2 + length;
        const uint8_t pick = kind >> 2;
        std::vector<unsigned char> payload{MSG_FILE_SERVICE};
        switch (kind & 3) {
        case 0:
            payload.insert(payload.end(), bytes, bytes + length);
            break;
        case 1: {
            std::string name = names[pick % std::size(names)];
            name.append(reinterpret_cast<const char*>(bytes), std::min<size_t>(length, 255 - name.size()));
            const std::string mode = modes[pick / std::size(names) % std::size(modes)];
            payload.insert(payload.end(), {FILE_OP_OPEN, static_cast<unsigned char>(name.size())});
            payload.insert(payload.end(), name.begin(), name.end());
            payload.push_back(static_cast<unsigned char>(mode.size()));
            payload.insert(payload.end(), mode.begin(), mode.end());
            break;
        }
        default:
            payload.insert(payload.end(), {(kind & 3) == 2 ? FILE_OP_WRITE : FILE_OP_CLOSE, 0, 0, 0,
                                           static_cast<unsigned char>(pick % 12)});
            if ((kind & 3) == 2) {
                static const int offsets[] = {0, 1, -1};
                const int declared = static_cast<int>(length) + offsets[pick / 12 % std::size(offsets)];
                payload.push_back(static_cast<unsigned char>(declared));
                payload.insert(payload.end(), bytes, bytes + length);
            }
            break;
        }
        // Sent as an exact-size heap copy, so that any read past the request is caught
        // (the vector's spare capacity would hide it).
        auto exact = std::make_unique<unsigned char[]>(payload.size());
        std::copy(payload.begin(), payload.end(), exact.get());
        device.HandleMessage(exact.get(), static_cast<int>(payload.size()));
    }
    for (HostFileEntry& entry : *HostFileTableOf(KIND_OXR05_94))
        if (entry.handle) device.HostFileClose(entry.handle);
    CheckAndClean();
    return 0;
}
