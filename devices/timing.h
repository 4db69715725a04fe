#pragma once
// Every wait of the device objects themselves. The acknowledgement wait of one try is the
// link's (g_linkTimings.ackWaitMs). The shipped program uses the defaults; tests shorten
// them through g_deviceTimings so that the suite stays fast.

#include <cstdint>

struct DeviceTimings {
    int sendTries = 3;               // acknowledgement waits of one SendAndWait
    int pollCount = 50;              // polls of a probe request for its answer
    uint32_t pollIntervalMs = 10;    // pause before each of those polls
    int idTextTries = 40;            // tests of WaitIdText for the identifier
    uint32_t idTextIntervalMs = 50;  // pause after each miss of WaitIdText
};

// The timings in force. Written only while no device object exists.
extern DeviceTimings g_deviceTimings;
