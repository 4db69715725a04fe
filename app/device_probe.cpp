/*
 * Probes one device in normal mode. It first marks the record as not updatable with an unknown
 * version, so every early return leaves that state. Then it opens a short-lived device object and
 * waits for its link. Once linked, it reads the serial id and module information, requests the
 * firmware identifier and matches it against the package.
 */
#include "app/device_probe.h"

#include <cstring>
#include <cwchar>
#include <memory>

#include <wx/utils.h>

#include "app/app_timing.h"
#include "app/firmware_match.h"
#include "app/wide_text.h"
#include "devices/device_classes.h"

void ProbeDevice(DeviceRecord& record)
{
    record.notUpdatable = 1;
    std::wcscpy(record.deviceFwVersion, L"--.---");

    // The probe object reads the record as it stands now; its link starts at once.
    std::unique_ptr<oxr_device> device(CreateProbeDevice(record));
    // Tests are counted from 1, so with 26 tests and 20 ms pauses the loop sleeps at most 25
    // times, about 500 ms, before the final check below.
    for (uint32_t test = 1; test < g_appTimings.probeConnectTests && !device->IsConnected(); ++test)
        wxMilliSleep(g_appTimings.probeConnectPauseMs);
    if (!device->IsConnected()) return;

    const SerialIdText modelCode = device->RequestSerialId();
    static_assert(sizeof record.modelCode >= SERIAL_ID_SIZE);
    std::memcpy(record.modelCode, modelCode.data(), SERIAL_ID_SIZE);
    const ModuleInfo moduleInfo = device->RequestModuleInfo();
    std::memcpy(record.moduleInfo, moduleInfo.bytes, sizeof record.moduleInfo);

    device->RequestId();
    char identifier[ID_TEXT_SIZE];
    // The identifier is requested above and arrives later. If it never comes, the function returns
    // with the version still "--.---".
    if (!oxr_device::WaitIdText(identifier, sizeof identifier)) return;
    FirmwareVersionText(identifier, record.deviceFwVersion);
    WidenText(record.deviceFwId, identifier);
    // Only a package match makes the row updatable. The version and identifier are shown even when
    // nothing matches.
    if (MatchPackageFirmware(identifier, record)) record.notUpdatable = 0;
}
