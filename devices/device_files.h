#pragma once
// The device-files folder: the one folder in which a fifth-generation device may have
// the computer create and write files, and the open that keeps every name the device
// sends inside it. A device's bytes decide the name and the mode, so neither reaches
// the runtime unchecked.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>

// Where device files go: "oxr03_configure/device-files" under the user's data folder
// ($XDG_DATA_HOME, or ~/.local/share when that is unset or not absolute, on Linux;
// %APPDATA% on Windows). The folder need not exist.
std::filesystem::path DefaultDeviceFilesFolder();
// The folder in use: the one SetDeviceFilesFolder set, else the default.
std::filesystem::path DeviceFilesFolder();
// Puts device files into folder instead of the default (for tests); an empty path
// goes back to the default.
void SetDeviceFilesFolder(const std::filesystem::path& folder);
// Runs step in every OpenDeviceFile after the name has been checked and before the file
// is opened, where another program could change the folder (for tests); an empty step
// runs nothing.
void SetDeviceFileOpenStep(std::function<void()> step);

// Whether a name from a device may be opened: not empty, no control character (NUL
// included), not absolute, no ':' (drive names, streams), no component made only of
// dots and spaces beyond a single "." (so no ".."), no device name such as CON or
// LPT1. Both '/' and '\' separate components.
bool IsAcceptedDeviceFileName(std::string_view name);
// Whether a mode from a device is one of fopen's write modes: 'w' or 'a', then
// optionally 'b' and '+', each at most once, in either order.
bool IsAcceptedDeviceFileMode(std::string_view mode);

// Opens name inside the device-files folder with mode, creating the folder when it
// does not exist yet but never a subfolder. Null when the name or mode is refused, when
// the name reaches outside the folder through a symbolic link, when it names anything
// but a regular file, or when the open fails.
FILE* OpenDeviceFile(std::string_view name, std::string_view mode);
