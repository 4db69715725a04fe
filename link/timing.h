#pragma once
// Every wait and period of the link and the burner. The shipped program uses the
// defaults; tests shorten them through g_linkTimings so that the suite stays fast.

#include <cstdint>

struct LinkTimings {
    uint32_t readTimeoutMs = 10;        // each hid_read_timeout of the link loop
    uint32_t openPauseMs = 700;         // pause under LinkLock after a successful open
    uint32_t openRetryMs = 100;         // pause after a failed open
    uint32_t frameCompleteMs = 200;     // a received frame must be whole this long after its LEN byte
    int32_t resendSeconds = 2;          // whole seconds until an unacknowledged frame goes again
    uint32_t resendSecondMs = 1000;     // length of one such second: the resend comes 2 to 3 of them
                                        // after the frame's last report
    uint32_t ackWaitMs = 1000;          // WaitAck

    uint32_t burnerPauseMs = 100;       // pause after every connect step, and while idle
    uint32_t bootloaderPauseMs = 500;   // after deleting the link of a device already in its boot loader
    int32_t linkWaitSteps = 500;        // connect steps waiting for the boot-loader link (about 50 s)
    // The same link wait on the clock (the steps' 500 pauses of 100 ms). A look at the link
    // can take far longer than a pause (another link's open pause, a new open of the boot
    // loader), so each phase of the burn also ends once its time is up: whichever runs out
    // first, the steps or the time.
    uint32_t linkWaitMs = 50000;
    int32_t handshakeCount = 1000;      // handshakes after the first (about 5 minutes)
    uint32_t handshakePauseMs = 200;    // after each handshake
    uint32_t greetingWaitMs = 1;        // look for the greeting before each handshake
    uint32_t replyWaitMs = 1500;        // boot-loader reply to one line
};

// The timings in force. Written only before links and burners are started.
extern LinkTimings g_linkTimings;
