#pragma once
// Shared pieces of the link thread tests: a sink that records the events a link posts,
// a fixture with short timings and a clean simulated bus, and condition waits.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/event.h>

#include "link/link_events.h"
#include "link/link_thread.h"
#include "link/timing.h"
#include "tests/sim/sim_link_device.h"

namespace linktest {

using sim::Bytes;

constexpr int WAIT_LIMIT_MS = 10000;  // generous bound for every condition wait

// Polls a condition until it holds or the limit passes. Returns whether it held.
inline bool WaitUntil(const std::function<bool()>& condition, int limitMs = WAIT_LIMIT_MS)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct LinkEvent {
    wxEventType type;
    int id;
    int value;
    Bytes payload;  // frame events only
};

// Records every event queued to it. Frame events' payloads are copied and freed here,
// as the update dialog's handler does.
class RecordingSink : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* event) override
    {
        auto* command = static_cast<wxCommandEvent*>(event);
        LinkEvent record{command->GetEventType(), command->GetId(), command->GetInt(), {}};
        if (record.type == EVT_LINK_FRAME || record.type == EVT_LINK_HEADER_FRAME) {
            auto* data = static_cast<unsigned char*>(command->GetClientData());
            record.payload.assign(data, data + record.value);
            delete[] data;
        }
        delete event;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(record));
        m_changed.notify_all();
    }
    std::vector<LinkEvent> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    int Count(wxEventType type) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const LinkEvent& e : m_events) n += e.type == type;
        return n;
    }
    // Waits until at least count events of the type have come.
    bool WaitCount(wxEventType type, int count, int limitMs = WAIT_LIMIT_MS)
    {
        return WaitUntil([&] { return Count(type) >= count; }, limitMs);
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<LinkEvent> m_events;
};

inline DeviceRecord TestRecord(uint16_t productId = 8, const wchar_t* serial = L"12345678", int32_t numeric = 12345678)
{
    DeviceRecord record{};
    record.vendorId = USB_VENDOR_ID;
    record.productId = productId;
    record.numericSerial = numeric;
    std::wcsncpy(record.serialNumber, serial, 30);
    return record;
}

// Timings short enough for a fast suite, long enough for a loaded machine.
inline LinkTimings TestTimings()
{
    LinkTimings t;
    t.openPauseMs = 20;
    t.openRetryMs = 5;
    t.frameCompleteMs = 200;
    t.resendSecondMs = 25;
    t.ackWaitMs = 1000;
    return t;
}

class LinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_linkTimings = TestTimings();
        device = std::make_shared<sim::SimLinkDevice>(USB_VENDOR_ID, 8, L"12345678", L"Test device");
    }
    void TearDown() override
    {
        for (CommunicationThread* link : m_links) link->Delete();
        sim::SimBus::Instance().Reset();
        EXPECT_EQ(sim::SimBus::Instance().OpenHandles(), 0);
        DrainQueue();
        g_linkTimings = LinkTimings();
    }

    void Plug() { sim::SimBus::Instance().Plug(device); }
    void Unplug() { sim::SimBus::Instance().Unplug(device); }

    // Starts a link that posts to the sink; the fixture deletes it at the end unless
    // the test does (Forget).
    CommunicationThread* StartLink(bool headerChecksum = false)
    {
        return Run(new CommunicationThread(&sink, nullptr, &queue, TestRecord(), headerChecksum));
    }
    CommunicationThread* Run(CommunicationThread* link)
    {
        EXPECT_EQ(link->Create(), wxTHREAD_NO_ERROR);
        EXPECT_EQ(link->Run(), wxTHREAD_NO_ERROR);
        m_links.push_back(link);
        return link;
    }
    void Forget(CommunicationThread* link) { std::erase(m_links, link); }

    void Post(const Bytes& bytes, int type = PACKET_SEND)
    {
        auto* data = new unsigned char[bytes.size()];
        std::copy(bytes.begin(), bytes.end(), data);
        queue.Post(QueuedPacket{type, static_cast<int32_t>(bytes.size()), data});
    }
    void DrainQueue()
    {
        QueuedPacket item{};
        while (queue.ReceiveTimeout(0, item) == wxMSGQUEUE_NO_ERROR) delete[] item.data;
    }
    bool WaitOpened(CommunicationThread* link, int count = 1)
    {
        return sink.WaitCount(EVT_LINK_OPENED, count) && link->IsOpen();
    }
    size_t CommandCount() const { return device->Commands().size(); }

    RecordingSink sink;
    PacketQueue queue;
    std::shared_ptr<sim::SimLinkDevice> device;

private:
    std::vector<CommunicationThread*> m_links;
};

}  // namespace linktest
