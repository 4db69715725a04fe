#pragma once
// A bare host for the tests of the device models: it opens a simulated device through
// the hid_* functions and speaks the framed link with the simulator's own frame code,
// so that a model can be checked without the product's link.

#include <hidapi.h>

#include <string>
#include <vector>

#include "tests/sim/sim_link_device.h"

class RawHost {
public:
    RawHost(uint16_t productId, const std::wstring& serial);
    ~RawHost();
    RawHost(const RawHost&) = delete;
    RawHost& operator=(const RawHost&) = delete;

    bool IsOpen() const { return m_handle != nullptr; }
    // Writes one frame as 65-byte reports. False when a write failed.
    bool Send(const sim::Bytes& payload, bool headerInclusive = false);
    // Frames read until nothing has come for quietMs; acknowledgements included.
    std::vector<sim::ReceivedFrame> Collect(int quietMs = 40);
    // The same without the acknowledgements, and how many of those came.
    std::vector<sim::Bytes> Messages(int* acks = nullptr, int quietMs = 40);

private:
    hid_device* m_handle = nullptr;
    sim::Bytes m_partial;
};
