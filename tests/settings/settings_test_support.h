#pragma once
// Helpers of the settings tests: a send function that records every packet and can
// withhold acknowledgements, byte strings written as hex, and model setters.

#include <cstdint>
#include <string>
#include <vector>

#include "devices/device_settings.h"
#include "devices/settings_timing.h"

using Bytes = std::vector<uint8_t>;

// "01 06 34 12" -> {0x01, 0x06, 0x34, 0x12}.
Bytes Hex(const std::string& text);
// count copies of byte.
Bytes Repeat(uint8_t byte, size_t count);
Bytes operator+(Bytes a, const Bytes& b);

// Stands in for the device: records each packet; acknowledges (0) unless told which
// call (counted from 0) is the first one left unacknowledged (-1 from then on).
struct SendRecorder {
    std::vector<Bytes> packets;
    int failFrom = -1;

    SendFunction Function();
};

// The write-back walk of an update: ids 4 to 202, every element below IndexedCount
// (element 0 of a scalar), each marked pair written with WriteScalar or WriteIndexed
// through a send function that acknowledges, and every pair unmarked. The packets sent.
std::vector<Bytes> WriteBackWalk(DeviceSettings& s);

// Fills a field of the model with bytes (at most its held size).
void Fill(DeviceSettings& s, int id, int field, int index, const Bytes& bytes);
// The held bytes of a field.
Bytes HeldBytes(const DeviceSettings& s, int id, int field, int index);

// Shortens the fourth generation's pause before each element for its lifetime.
class ShortPause {
public:
    explicit ShortPause(uint32_t ms) : m_saved(g_settingsTimings) { g_settingsTimings.elementPauseMs = ms; }
    ~ShortPause() { g_settingsTimings = m_saved; }
    ShortPause(const ShortPause&) = delete;
    ShortPause& operator=(const ShortPause&) = delete;

private:
    SettingsTimings m_saved;
};
