#pragma once
// Shortened waits of links, devices and windows for tests against simulated devices, so
// that the suite stays fast. Only waits that end by running out are shortened here;
// those that end early when the device does its part (an acknowledgement, a resend that
// is never needed) keep their real length, so that a loaded machine cannot make them run
// out. A test that means one of them to run out (a device that withholds its
// acknowledgement) shortens it itself.

#include "app/app_timing.h"
#include "devices/timing.h"
#include "link/timing.h"

namespace sim {

// Shortens the waits for its lifetime and restores the previous values afterwards.
class ShortWaits {
public:
    ShortWaits()
    {
        g_appTimings.scanSoonMs = 10;
        g_appTimings.updateFirstTickMs = 5;
        g_appTimings.updateTickMs = 1;
        g_appTimings.infoFirstStepMs = 5;
        g_appTimings.infoStepMs = 2;
        g_appTimings.blinkMs = 20;
        g_appTimings.bootWaitTicks = 10000;
        g_appTimings.rebootSettleMs = 10;
        g_appTimings.sessionEndPauseMs = 10;
        g_appTimings.linkLostBlockMs = 20;
        // With ticks of 1 ms the real poll counts would give a slow answer only a few
        // milliseconds: answers are polled for long here, and a test whose device never
        // answers sets the real counts (UnansweredPasswordPolls).
        g_appTimings.passwordPollLimit = 20000;
        g_appTimings.passwordRequeryPolls = 2000;
        g_linkTimings.openPauseMs = 20;
        g_linkTimings.openRetryMs = 10;
        g_deviceTimings.pollCount = 10;
        g_deviceTimings.pollIntervalMs = 2;
        g_deviceTimings.idTextTries = 10;
        g_deviceTimings.idTextIntervalMs = 5;
    }
    ~ShortWaits()
    {
        g_appTimings = m_app;
        g_linkTimings = m_link;
        g_deviceTimings = m_device;
    }
    ShortWaits(const ShortWaits&) = delete;
    ShortWaits& operator=(const ShortWaits&) = delete;

    // The real poll counts of the password state, for a test whose device never answers.
    static void UnansweredPasswordPolls()
    {
        g_appTimings.passwordPollLimit = AppTimings{}.passwordPollLimit;
        g_appTimings.passwordRequeryPolls = AppTimings{}.passwordRequeryPolls;
    }

private:
    AppTimings m_app = g_appTimings;
    LinkTimings m_link = g_linkTimings;
    DeviceTimings m_device = g_deviceTimings;
};

}  // namespace sim
