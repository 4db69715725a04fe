#pragma once
// Every wait and period of the application's windows. The shipped program uses the
// defaults; tests shorten them through g_appTimings so that the suite stays fast.

#include <cstdint>

struct AppTimings {
    uint32_t scanSoonMs = 200;    // first scan after start, after "Refresh list" and after an update
    uint32_t scanIdleMs = 500;    // next scan after one that found no device
    uint32_t probeConnectTests = 26;   // tests of a probed device's link before giving up
    uint32_t probeConnectPauseMs = 20; // pause between two of those tests
};

// The timings in force. Written only before the main window is created.
extern AppTimings g_appTimings;
