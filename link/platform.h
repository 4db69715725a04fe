#pragma once
// The small platform layer the link and the burner need: auto-reset events that can be
// waited on singly or as a set, and a wrapping millisecond tick counter.

#include <cstdint>

// An auto-reset event: Set() leaves it signalled until exactly one wait consumes it.
class AutoResetEvent {
public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    // Signals the event; waiters are woken.
    void Set();
    // Clears the event without waiting.
    void Reset();
    // Waits up to timeoutMs for the event. Returns true (and clears it) when it was set.
    bool Wait(uint32_t timeoutMs);
    // Waits up to timeoutMs for the first of count events. Returns the index of the
    // first set event in array order (only that one is cleared), or -1 on time-out.
    static int WaitAny(AutoResetEvent* const* events, int count, uint32_t timeoutMs);

private:
    bool m_set = false;  // guarded by the layer's one mutex
};

// Milliseconds since an arbitrary start, wrapping as a 32-bit value.
uint32_t TickCount();
// True when tick lies after deadline, read across a wrap of the counter; both must lie
// within about 24 days of each other.
bool TickAfter(uint32_t tick, uint32_t deadline);
// Milliseconds since an arbitrary start, without wrapping.
int64_t MonotonicMs();
