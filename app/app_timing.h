#pragma once
// Every wait and period of the application's windows. The shipped program uses the
// defaults; tests shorten them through g_appTimings so that the suite stays fast.

#include <cstdint>

struct AppTimings {
    uint32_t scanSoonMs = 200;    // first scan after start, after "Refresh list" and after an update
    uint32_t scanIdleMs = 500;    // next scan after one that found no device
    uint32_t probeConnectTests = 26;   // tests of a probed device's link before giving up
    uint32_t probeConnectPauseMs = 20; // pause between two of those tests

    // The update dialog.
    uint32_t updateFirstTickMs = 100;  // from "Begin Update" to the first tick of the update
    uint32_t updateTickMs = 10;        // between two ticks of the update
    uint32_t infoFirstStepMs = 100;    // from the link's opening to the first information request
    uint32_t infoStepMs = 50;          // between two information requests
    uint32_t blinkMs = 500;            // the running phase's check box changes this often
    uint32_t bootWaitTicks = 5000;     // ticks the device may take to come back after the burn
    uint32_t rebootSettleMs = 500;     // block once the device is back, before the second login
    uint32_t sessionEndPauseMs = 500;  // block after ending the session as the dialog goes
    uint32_t linkLostBlockMs = 2000;   // block when the link drops while an update runs
    uint32_t passwordPollLimit = 100;  // polls for the password state before giving up
    uint32_t passwordRequeryPolls = 20;  // the query goes again every this many polls
    // After a request's own acknowledgement wait (3 x 1000 ms), how much longer a read or
    // write of the update, or the burn's start, waits for the request's acknowledgement
    // while the link sends it again every 2 to 3 s: about 10 s in all, enough for the
    // fourth copy.
    uint32_t lateAckWaitMs = 7000;
    // The longest a started burn may go without a sign of life from its burner (a step of
    // its own, progress, its link, the result) before the update gives it up. A running
    // burner takes a step at every pause of its waits (for its link, for a boot loader
    // that dropped off the bus, between handshakes) and for every line; its longest
    // single step is a line's reply wait (1.5 s), or a look at its link that waits for
    // other links' open pauses (0.7 s each), so the limit is met only by a burner that no
    // longer runs.
    // Every phase of the burn ends on the steady clock, however long each of its tries
    // takes, so a running burner always posts its result, at the latest (with the boot
    // loader on the bus): one link wait for it to appear (about 50 s); the handshakes'
    // time on a steady link (1001 of about 0.3 s) and one link wait more for every wait
    // for a boot loader that dropped and comes back (about 5 minutes 50 s); one link
    // wait from the greeting for the first line to go out (about 50 s); then one reply
    // wait (1.5 s) per line. Up to the first line that is about 7.5 minutes in all, and
    // the limit stays above it.
    int64_t burnSilenceLimitMs = 600000;
};

// The timings in force. Written only before the main window is created.
extern AppTimings g_appTimings;
