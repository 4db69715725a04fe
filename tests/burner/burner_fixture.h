#pragma once
// What the burner tests share: a sink that records the events of burners and links as
// they are posted, and a fixture that runs a burner against devices of the simulated
// bus with short timings.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "firmware/firmware_catalogue.h"
#include "link/burner.h"
#include "link/link_events.h"
#include "link/timing.h"
#include "tests/sim/sim_bootloader.h"

namespace burner_test {

using namespace std::chrono_literals;

constexpr uint16_t PRODUCT_ID = 8;
inline const wchar_t* const BOOT_SERIAL = L"12345678";
inline const char* const GREETING = "_OXR04";
inline const wchar_t* const DEVICE_SERIAL = L"00004711";
// Upper bound for anything the tests wait for; only a fault makes a test wait this long.
constexpr auto LONG_WAIT = 30s;

// Polls cond until it holds or the time is up; returns its last value.
inline bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout = LONG_WAIT)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return cond();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Receives the events of burners and links on the posting thread.
class RecordingSink : public wxEvtHandler {
public:
    struct Event {
        wxEventType type;
        int id;
        int value;
        std::chrono::steady_clock::time_point when;
    };

    // Called on the posting thread with each result before it is recorded.
    std::function<void()> onResult;

    void QueueEvent(wxEvent* event) override
    {
        auto* command = static_cast<wxCommandEvent*>(event);
        const wxEventType type = event->GetEventType();
        if (type == EVT_LINK_FRAME || type == EVT_LINK_HEADER_FRAME)
            delete[] static_cast<unsigned char*>(command->GetClientData());
        if (type == EVT_LINK_RESULT && onResult) onResult();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back({type, command->GetId(), command->GetInt(), std::chrono::steady_clock::now()});
        }
        m_changed.notify_all();
        delete event;
    }

    std::vector<Event> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    std::vector<int> Values(wxEventType type) const
    {
        std::vector<int> values;
        for (const Event& e : Events())
            if (e.type == type) values.push_back(e.value);
        return values;
    }

    // Waits until count events of the type have come; false when the time ran out.
    bool WaitFor(wxEventType type, size_t count = 1, std::chrono::milliseconds timeout = LONG_WAIT)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            size_t n = 0;
            for (const Event& e : m_events) n += e.type == type;
            return n >= count;
        });
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

class BurnerFixture : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved = g_linkTimings;
        LinkTimings& t = g_linkTimings;
        t.readTimeoutMs = 2;
        t.openPauseMs = 5;
        t.openRetryMs = 5;
        t.burnerPauseMs = 2;
        t.bootloaderPauseMs = 5;
        t.linkWaitSteps = 500;
        t.handshakeCount = 10;
        t.handshakePauseMs = 2;
        t.greetingWaitMs = 1;
        t.replyWaitMs = 3000;
    }

    void TearDown() override
    {
        StopBurner();
        if (m_deviceLink) m_deviceLink->Stop();
        m_deviceLink = nullptr;
        sim::SimBus::Instance().Reset();
        g_linkTimings = m_saved;
    }

    // Ends one row of a table: the burner stopped, the bus emptied, the events cleared and
    // the short timings set again for the next row.
    void NextCase()
    {
        TearDown();
        m_sink.Clear();
        SetUp();
    }

    static std::shared_ptr<sim::SimBootloader> MakeBootloader(const std::string& greeting = GREETING)
    {
        return std::make_shared<sim::SimBootloader>(USB_VENDOR_ID, PRODUCT_ID, BOOT_SERIAL, greeting);
    }

    static void Plug(std::shared_ptr<sim::SimDevice> device) { sim::SimBus::Instance().Plug(std::move(device)); }
    static void Unplug(const std::shared_ptr<sim::SimDevice>& device) { sim::SimBus::Instance().Unplug(device); }

    static DeviceRecord Record(const wchar_t* serial)
    {
        DeviceRecord record{};
        record.vendorId = USB_VENDOR_ID;
        record.productId = PRODUCT_ID;
        record.numericSerial = 4711;
        std::wcsncpy(record.serialNumber, serial, 30);
        return record;
    }

    // Starts the device object's link as a device class does and waits until it is open.
    void StartDeviceLink(const wchar_t* serial, bool headerChecksum)
    {
        m_deviceLink = new CommunicationThread(&m_sink, nullptr, &m_deviceQueue, Record(serial), headerChecksum);
        ASSERT_EQ(m_deviceLink->Create(), wxTHREAD_NO_ERROR);
        m_deviceLink->Run();
        ASSERT_TRUE(WaitUntil([this] { return m_deviceLink->IsOpen(); }));
    }

    // The image the next burner streams: a NUL-terminated copy, as the catalogue holds.
    void UseImage(const std::string& text)
    {
        m_text.assign(text.begin(), text.end());
        m_text.push_back('\0');
        UseExactImage(text);
        m_entry.srecText = m_text.data();
    }

    // The image without any byte after its text, so that a read past its size shows.
    void UseExactImage(const std::string& text)
    {
        m_exact.reset(new char[text.size()]);
        std::copy(text.begin(), text.end(), m_exact.get());
        m_entry = {};
        std::snprintf(m_entry.id, sizeof(m_entry.id), "GN4A.01.047.0000");
        m_entry.size = static_cast<uint32_t>(text.size());
        m_entry.srecText = m_exact.get();
        m_lines = sim::SplitLines(text);
    }

    // An image of the built-in package.
    void UseCatalogueImage(int index)
    {
        m_entry = firmwareCatalogue[index];
        m_lines = sim::SplitLines(std::string(m_entry.srecText, m_entry.size));
    }

    // The lines as the boot loader must receive them: the line feed became a return.
    std::vector<std::string> Sent(size_t first, size_t count) const
    {
        std::vector<std::string> out;
        for (size_t i = first; i < first + count && i < m_lines.size(); ++i) {
            std::string line = m_lines[i];
            if (!line.empty() && line.back() == '\n') line.back() = '\r';
            out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> AllSent() const { return Sent(0, m_lines.size()); }

    void StartBurner(bool inBootloader, const char* greeting = GREETING)
    {
        m_burner = new BurnerThread(&m_sink, Record(DEVICE_SERIAL), &m_deviceLink, inBootloader, &m_entry,
                                    greeting, BOOT_SERIAL);
        ASSERT_EQ(m_burner->Run(), wxTHREAD_NO_ERROR);
    }

    // Starts a burner on a boot loader that never greets and returns once two
    // handshakes have gone out; the handshakes would go on for ever.
    std::shared_ptr<sim::SimBootloader> StartEndlessHandshakes()
    {
        auto bootloader = MakeBootloader();
        bootloader->SetGreeting(sim::SimBootloader::Greeting::Never);
        Plug(bootloader);
        g_linkTimings.handshakeCount = 1000000;
        UseImage(sim::MakeSRecordImage('3', 5, 16));
        StartBurner(true);
        EXPECT_TRUE(WaitUntil([&] { return bootloader->Handshakes() >= 2; }));
        return bootloader;
    }

    // The one result the burner posts (0 when none came in time).
    int WaitResult()
    {
        if (!m_sink.WaitFor(EVT_LINK_RESULT)) return 0;
        return m_sink.Values(EVT_LINK_RESULT).front();
    }

    // Deletes the burner as its owner does; returns how long the delete took.
    std::chrono::milliseconds StopBurner()
    {
        if (!m_burner) return 0ms;
        const auto start = std::chrono::steady_clock::now();
        m_burner->Delete();
        m_burner = nullptr;
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

    // Progress rose with every event and ended at 100.
    void ExpectProgressTo100() const
    {
        const std::vector<int> progress = m_sink.Values(EVT_BURN_PROGRESS);
        ASSERT_FALSE(progress.empty());
        for (size_t i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1], progress[i]) << "event " << i;
        EXPECT_EQ(progress.back(), 100);
    }

    RecordingSink m_sink;
    PacketQueue m_deviceQueue;
    CommunicationThread* m_deviceLink = nullptr;
    BurnerThread* m_burner = nullptr;
    FirmwareCatalogEntry m_entry{};
    std::vector<char> m_text;
    std::unique_ptr<char[]> m_exact;
    std::vector<std::string> m_lines;
    LinkTimings m_saved;
};

}  // namespace burner_test
