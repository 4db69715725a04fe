/*
 * Implements the auto-reset events on one shared mutex and condition variable, and the millisecond
 * clocks on the steady clock. Set and Reset change a flag under that mutex, and Wait goes through
 * WaitAny. WaitAny checks the flags while holding the same mutex, so a Set that lands between the
 * check and the sleep is not lost.
 */
#include "link/platform.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
// One mutex and condition for every event: a wait on a set of events then needs no
// registration with each member, and the few events of the tool never contend much.
std::mutex g_eventMutex;
std::condition_variable g_eventChanged;

int FirstSet(int count, bool* const* flags)
{
    for (int i = 0; i < count; ++i)
        if (*flags[i]) return i;
    return -1;
}
}  // namespace

void AutoResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(g_eventMutex);
        m_set = true;
    }
    g_eventChanged.notify_all();
}

void AutoResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(g_eventMutex);
    m_set = false;
}

bool AutoResetEvent::Wait(uint32_t timeoutMs)
{
    AutoResetEvent* self = this;
    return WaitAny(&self, 1, timeoutMs) == 0;
}

int AutoResetEvent::WaitAny(AutoResetEvent* const* events, int count, uint32_t timeoutMs)
{
    bool* flags[8];
    if (count < 1 || count > 8) return -1;
    for (int i = 0; i < count; ++i) flags[i] = &events[i]->m_set;

    std::unique_lock<std::mutex> lock(g_eventMutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int index = FirstSet(count, flags);
    while (index < 0) {
        // On time-out the flags are read once more, so an event set right at the deadline still
        // counts.
        if (g_eventChanged.wait_until(lock, deadline) == std::cv_status::timeout) {
            index = FirstSet(count, flags);
            break;
        }
        index = FirstSet(count, flags);
    }
    // Only the first set event in array order is cleared. Later ones that are also set stay
    // signalled for another wait.
    if (index >= 0) *flags[index] = false;
    return index;
}

int64_t MonotonicMs()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

uint32_t TickCount()
{
    return static_cast<uint32_t>(MonotonicMs());
}

bool TickAfter(uint32_t tick, uint32_t deadline)
{
    return static_cast<int32_t>(tick - deadline) > 0;
}
