#pragma once
// The stop hand-over of the tool's detached threads (links and burners). On Unix a
// detached wxThread may end on the library's cancel flag and destroy itself before the
// deleting thread reaches OnDelete, and Delete() itself never waits for it. So each
// thread ends only on this request, which OnDelete raises after taking its own
// reference, and OnDelete then waits until the thread reports its end from OnExit (the
// library counts the thread as being deleted from then on, so its clean-up at exit
// waits for it too).

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "link/platform.h"

struct ThreadStopSignal {
    std::atomic<bool> requested{false};
    // Set with the request, so that a thread waiting on events wakes at once.
    AutoResetEvent wake;

    // Raises the request and wakes the thread.
    void Request()
    {
        requested = true;
        wake.Set();
    }
    // Called by the thread as the last thing it does with its own object.
    void SignalEnded()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        }
        m_changed.notify_all();
    }
    // Blocks until SignalEnded has been called.
    void WaitEnded()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ended; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
};
