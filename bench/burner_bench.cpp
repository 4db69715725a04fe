// Burns the package's largest image into a simulated boot loader that answers every line
// at once.
// Reports lines per second and the time per line from the first line to the result;
// both include the simulator's own work (it rebuilds and checks every line), so they
// are upper bounds of the tool's share. cpu_us_per_line is the whole process's CPU time
// (burner, both ends of the link and the simulator) over the same stretch.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "bench/wx_benchmark_main.h"
#include "firmware/firmware_catalogue.h"
#include "link/burner.h"
#include "link/link_events.h"
#include "link/timing.h"
#include "tests/sim/sim_bootloader.h"

namespace {

constexpr uint16_t PRODUCT_ID = 9;
const wchar_t* const BOOT_SERIAL = L"12345678";
const char* const GREETING = "_OXR04";

// The package's largest image.
const FirmwareCatalogEntry& LargestImage()
{
    const FirmwareCatalogEntry* largest = &firmwareCatalogue[0];
    for (const FirmwareCatalogEntry& entry : firmwareCatalogue)
        if (entry.size > largest->size) largest = &entry;
    return *largest;
}

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Notes when the first progress and the result arrive, on the posting thread.
class TimingSink : public wxEvtHandler {
public:
    using Clock = std::chrono::steady_clock;

    void QueueEvent(wxEvent* event) override
    {
        const wxEventType type = event->GetEventType();
        const int value = static_cast<wxCommandEvent*>(event)->GetInt();
        delete event;
        if (type == EVT_BURN_PROGRESS) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_started) {
                m_started = true;
                m_firstLine = Clock::now();
                m_cpuAtFirstLine = CpuSeconds();
            }
        } else if (type == EVT_LINK_RESULT) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_result = value;
                m_done = true;
                m_end = Clock::now();
                m_cpuAtEnd = CpuSeconds();
            }
            m_changed.notify_all();
        }
    }

    int WaitResult()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_done; });
        return m_result;
    }
    double Seconds() const { return std::chrono::duration<double>(m_end - m_firstLine).count(); }
    double CpuSecondsUsed() const { return m_cpuAtEnd - m_cpuAtFirstLine; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_done = false;
    int m_result = 0;
    Clock::time_point m_firstLine;
    Clock::time_point m_end;
    double m_cpuAtFirstLine = 0;
    double m_cpuAtEnd = 0;
};

// Burns entry again and again and reports the figures of the line stream.
void BurnImage(benchmark::State& state, const FirmwareCatalogEntry& entry)
{
    const LinkTimings saved = g_linkTimings;
    // The connect phase is not measured; keep it short.
    g_linkTimings.openPauseMs = 1;
    g_linkTimings.openRetryMs = 1;
    g_linkTimings.burnerPauseMs = 1;
    g_linkTimings.handshakePauseMs = 1;

    const size_t lines = sim::SplitLines(std::string(entry.srecText, entry.size)).size();

    DeviceRecord record{};
    record.vendorId = USB_VENDOR_ID;
    record.productId = PRODUCT_ID;

    double seconds = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        auto bootloader = std::make_shared<sim::SimBootloader>(USB_VENDOR_ID, PRODUCT_ID, BOOT_SERIAL, GREETING);
        sim::SimBus::Instance().Plug(bootloader);
        TimingSink sink;
        CommunicationThread* deviceLink = nullptr;
        auto* burner = new BurnerThread(&sink, record, &deviceLink, true, &entry, GREETING, BOOT_SERIAL);
        burner->Run();
        const int result = sink.WaitResult();
        burner->Delete();
        sim::SimBus::Instance().Reset();
        if (result != BURN_OK || bootloader->Lines().size() != lines) {
            state.SkipWithError("the burn did not finish");
            break;
        }
        state.SetIterationTime(sink.Seconds());
        seconds += sink.Seconds();
        cpuSeconds += sink.CpuSecondsUsed();
    }
    g_linkTimings = saved;

    const double burned = static_cast<double>(lines) * static_cast<double>(state.iterations());
    if (burned > 0 && seconds > 0) {
        state.counters["image_bytes"] = static_cast<double>(entry.size);
        state.counters["lines"] = static_cast<double>(lines);
        state.counters["lines_per_s"] = burned / seconds;
        state.counters["us_per_line"] = seconds * 1e6 / burned;
        state.counters["cpu_us_per_line"] = cpuSeconds * 1e6 / burned;
    }
}

void BM_BurnLargestImage(benchmark::State& state)
{
    BurnImage(state, LargestImage());
}
BENCHMARK(BM_BurnLargestImage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The worst shape for the per-line cost: every line as long as the package's longest
// (214 characters, a frame of four reports), about as many bytes as the largest image.
void BM_BurnLongestLines(benchmark::State& state)
{
    const std::string text = sim::MakeSRecordImage('2', 6880, 101);
    FirmwareCatalogEntry entry{};
    entry.size = static_cast<uint32_t>(text.size());
    entry.srecText = text.c_str();
    BurnImage(state, entry);
}
BENCHMARK(BM_BurnLongestLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    return RunWxBenchmarks(argc, argv);
}
