#include "app/device_probe.h"

#include <cwchar>

void ProbeDevice(DeviceRecord& record)
{
    record.notUpdatable = 1;
    std::wcscpy(record.deviceFwVersion, L"--.---");
}
