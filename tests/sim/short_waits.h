#pragma once
// Shortened waits of links, devices and windows for tests against simulated devices, so
// that a device that never answers costs milliseconds instead of seconds. A simulated
// device answers within a few link passes, so answers still arrive in time.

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
        g_appTimings.passwordPollLimit = 100;
        g_appTimings.passwordRequeryPolls = 20;
        g_linkTimings.openPauseMs = 20;
        g_linkTimings.openRetryMs = 10;
        g_linkTimings.ackWaitMs = 40;
        g_linkTimings.resendSeconds = 0;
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

private:
    AppTimings m_app = g_appTimings;
    LinkTimings m_link = g_linkTimings;
    DeviceTimings m_device = g_deviceTimings;
};

}  // namespace sim
