#pragma once
// Every wait and period of the application's windows. The shipped program uses the
// defaults; tests shorten them through g_appTimings so that the suite stays fast.

#include <cstdint>

struct AppTimings {
    uint32_t scanSoonMs = 200;    // first scan after start, after "Refresh list" and after an update
    uint32_t scanIdleMs = 500;    // next scan after one that found no device
};

// The timings in force. Written only before the main window is created.
extern AppTimings g_appTimings;
