#pragma once
// The waits of the settings writes. The shipped program uses the defaults; tests
// shorten them through g_settingsTimings so that the suite stays fast.

#include <cstdint>

struct SettingsTimings {
    uint32_t elementPauseMs = 100;  // fourth generation: before each element WriteSetting writes
};

// The timings in force. Written only before settings are written.
extern SettingsTimings g_settingsTimings;
