#pragma once
// The probe of a device in normal mode during the scan: its identity, its firmware and
// whether the package holds an image for it.

#include "link/device_record.h"

// Fills the record's identity fields through a short-lived device object and matches the
// package. No result: a device that does not connect or answer stays notUpdatable with
// "--.---" as its firmware version.
void ProbeDevice(DeviceRecord& record);
