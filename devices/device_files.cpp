#include "devices/device_files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <wx/stdpaths.h>
#else
#include <wx/utils.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const char DEVICE_FILES_APP_FOLDER[] = "oxr03_configure";
const char DEVICE_FILES_SUBFOLDER[] = "device-files";

fs::path& FolderOverride()
{
    static fs::path folder;
    return folder;
}

std::function<void()>& OpenStep()
{
    static std::function<void()> step;
    return step;
}

// The components of a device's name; '/' and '\' both separate, as on the devices'
// original host.
std::vector<std::string_view> Components(std::string_view name)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Windows reads a component of dots and spaces ("..", ".. ", "...") as a step up or
// as the folder itself; only the plain "." is harmless.
bool IsDotsAndSpaces(std::string_view part)
{
    return part != "." && !part.empty() && part.find_first_not_of(". ") == std::string_view::npos;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// Windows opens a device, not a file, for these names with any extension.
bool IsDeviceName(std::string_view part)
{
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (EqualsIgnoringCase(base, device)) return true;
    if (base.size() == 4 && (EqualsIgnoringCase(base.substr(0, 3), "COM") || EqualsIgnoringCase(base.substr(0, 3), "LPT"))) {
        // COM0 to COM9, and the superscript digits 1, 2 and 3 of the code page.
        const unsigned char digit = static_cast<unsigned char>(base[3]);
        return std::isdigit(digit) || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

}  // namespace

fs::path DefaultDeviceFilesFolder()
{
#ifdef _WIN32
    const fs::path data = wxStandardPaths::Get().GetUserConfigDir().ToStdWstring();  // %APPDATA%
#else
    fs::path data;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && fs::path(xdg).is_absolute())
        data = xdg;
    else
        data = fs::path(wxGetHomeDir().fn_str().data()) / ".local" / "share";
#endif
    return data / DEVICE_FILES_APP_FOLDER / DEVICE_FILES_SUBFOLDER;
}

fs::path DeviceFilesFolder()
{
    return FolderOverride().empty() ? DefaultDeviceFilesFolder() : FolderOverride();
}

void SetDeviceFilesFolder(const fs::path& folder)
{
    FolderOverride() = folder;
}

void SetDeviceFileOpenStep(std::function<void()> step)
{
    OpenStep() = std::move(step);
}

bool IsAcceptedDeviceFileName(std::string_view name)
{
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;
    // A leading separator is absolute or root-relative, and covers \\server and \\?\.
    if (name.front() == '/' || name.front() == '\\') return false;
    if (name.find(':') != std::string_view::npos) return false;
    for (std::string_view part : Components(name))
        if (IsDotsAndSpaces(part) || IsDeviceName(part)) return false;
    return true;
}

bool IsAcceptedDeviceFileMode(std::string_view mode)
{
    // The grammar allows at most three bytes, so a mode of 100 bytes or more (more than
    // fopen's callers ever buffer) is refused as well.
    if (mode.empty() || (mode[0] != 'w' && mode[0] != 'a')) return false;
    bool binary = false, update = false;
    for (char c : mode.substr(1)) {
        bool& seen = c == 'b' ? binary : update;
        if ((c != 'b' && c != '+') || seen) return false;
        seen = true;
    }
    return true;
}

FILE* OpenDeviceFile(std::string_view name, std::string_view mode)
{
    if (!IsAcceptedDeviceFileName(name) || !IsAcceptedDeviceFileMode(mode)) return nullptr;

    std::error_code error;
    const fs::path folder = DeviceFilesFolder();
    fs::create_directories(folder, error);
    const fs::path root = fs::canonical(folder, error);
    if (error) return nullptr;

    fs::path relative;
    for (std::string_view part : Components(name))
        if (!part.empty() && part != ".") relative /= fs::path(std::string(part));
    if (relative.empty()) return nullptr;  // the folder itself

    // Links inside the folder are followed as long as they end inside it.
    const fs::path resolved = fs::weakly_canonical(root / relative, error);
    if (error) return nullptr;
    const fs::path inside = resolved.lexically_relative(root);
    if (inside.empty() || inside == "." || *inside.begin() == "..") return nullptr;
    if (OpenStep()) OpenStep()();

#ifdef _WIN32
    // Checked, then opened by the resolved name: Windows offers no portable way to open
    // beneath a folder without following links.
    if (fs::exists(resolved, error) && !fs::is_regular_file(resolved, error)) return nullptr;
    const std::wstring wideMode(mode.begin(), mode.end());
    return _wfopen(resolved.c_str(), wideMode.c_str());
#else
    // Walk the resolved components from the folder, never following a link, so that a
    // link put in place after the check above cannot lead the open elsewhere.
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return nullptr;
    const fs::path leaf = inside.filename();
    for (const fs::path& part : inside.parent_path()) {
        const int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        if (next < 0) return nullptr;
        dir = next;
    }
    const bool update = mode.find('+') != std::string_view::npos;
    int flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    flags |= mode[0] == 'w' ? O_TRUNC : O_APPEND;
    // Non-blocking only for the open itself: a FIFO must not hold the GUI thread.
    const int fd = openat(dir, leaf.c_str(), flags, 0666);
    close(dir);
    if (fd < 0) return nullptr;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, std::string(mode).c_str());
    if (!file) close(fd);
    return file;
#endif
}
