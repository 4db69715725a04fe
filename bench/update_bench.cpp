// A whole update from "Begin Update" to the result box, through the main window and the
// update dialog with the shipped waits, against a simulated device that answers at once:
// the fifth-generation device whose package image is the largest. Run it on a display
// (xvfb-run -a).
//
// floor_ms is what the design's own waits add up to for this device: the first tick and
// every later one (143 of them reading, one per pair writing back ids 4 to 202), the
// burner's connect steps and handshake pause, the boot-loader link's and the returning
// device link's open pauses, and the block once the device is back; the burn's lines
// have no wait of their own and count 0 there (burn_ms shows what they take). ratio is the
// measured time over that floor. The phase counters split the measured time by what the
// device saw: login and reads, the burn (enter command to restart), the return (restart
// to first write, with the second login), the write-back and the finish.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "app/app_timing.h"
#include "firmware/firmware_catalogue.h"
#include "link/timing.h"
#include "tests/app/update_driver.h"
#include "tests/sim/sim_settings_device.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t PRODUCT_ID = 12;                       // the class with the most setting pairs
constexpr const char* DEVICE_FIRMWARE = "GN5P.01.070.0000";  // its package image is the largest

// Notes when the device sees each phase begin and end.
class TimedDevice : public sim::SimSettingsDevice {
public:
    using SimSettingsDevice::SimSettingsDevice;

    struct Stamps {
        Clock::time_point firstRead, lastRead, enter, back, firstWrite, lastWrite;
        bool read = false, entered = false, returned = false, written = false;
    };
    Stamps Get() const
    {
        std::lock_guard<std::mutex> lock(m_stampMutex);
        return m_stamps;
    }

    void OnPlugged() override
    {
        SimSettingsDevice::OnPlugged();
        std::lock_guard<std::mutex> lock(m_stampMutex);
        if (m_stamps.entered && !m_stamps.returned) {
            m_stamps.returned = true;
            m_stamps.back = Clock::now();
        }
    }

protected:
    void OnFrame(const sim::ReceivedFrame& frame) override
    {
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard<std::mutex> lock(m_stampMutex);
            const sim::Bytes& p = frame.payload;
            if (p.size() >= 2 && p[0] == 0x03) {
                if (!m_stamps.read) m_stamps.firstRead = now;
                m_stamps.read = true;
                m_stamps.lastRead = now;
            } else if (p == sim::Bytes{0xFC} && !m_stamps.entered) {
                m_stamps.entered = true;
                m_stamps.enter = now;
            } else if (p.size() >= 2 && (p[0] == 0x01 || p[0] == 0x02)) {
                if (!m_stamps.written) m_stamps.firstWrite = now;
                m_stamps.written = true;
                m_stamps.lastWrite = now;
            }
        }
        SimSettingsDevice::OnFrame(frame);
    }

private:
    mutable std::mutex m_stampMutex;
    Stamps m_stamps;
};

const FirmwareCatalogEntry& LargestImage()
{
    const FirmwareCatalogEntry* largest = &firmwareCatalogue[0];
    for (const FirmwareCatalogEntry& entry : firmwareCatalogue)
        if (entry.size > largest->size) largest = &entry;
    return *largest;
}

// Ticks of the write-back walk over ids 4 to 202: one per element of an indexed setting,
// one for every other id.
int WritePairs(int classIndex)
{
    int pairs = 0;
    for (int id = 4; id <= 202; ++id) {
        const sim::SettingLayout layout = sim::LayoutOf(classIndex, id);
        pairs += layout.kind == sim::SettingLayout::INDEXED ? layout.elements : 1;
    }
    return pairs;
}

// What the design's waits add up to from "Begin Update" to the result box.
double FloorMs(int classIndex)
{
    const double tick = g_appTimings.updateTickMs;
    // Login (3 ticks), the read (143), the image check and the burn's start: the first
    // tick after updateFirstTickMs, each later one updateTickMs after its predecessor.
    const int ticksToBurn = 3 + 143 + 1 + 1;
    double ms = g_appTimings.updateFirstTickMs + (ticksToBurn - 1) * tick;
    // The burner: its first connect step starts the boot-loader link, whose open pause
    // holds the link lock that the next step's look at the link waits for; then a pause,
    // the handshake and its pause, a pause, the step that finds the greeting, and the
    // pause before the first line. The lines themselves have no wait.
    const double step = g_linkTimings.burnerPauseMs;
    ms += std::max(step, static_cast<double>(g_linkTimings.openPauseMs)) + step + g_linkTimings.greetingWaitMs +
          g_linkTimings.handshakePauseMs + step + g_linkTimings.greetingWaitMs + step;
    // The device's own link opening it again once the burn is over (its open pause; the
    // tick that takes the burn's result runs meanwhile), then the block once it is back.
    ms += std::max(tick, static_cast<double>(g_linkTimings.openPauseMs)) + g_appTimings.rebootSettleMs;
    // Second login, the write-back (a tick to start, one per pair, one to end) and the
    // finish, whose tick shows the box.
    ms += (3 + 1 + WritePairs(classIndex) + 1 + 1) * tick;
    return ms;
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_WholeUpdateOfTheLargestImage(benchmark::State& state)
{
    const bool savedStandIn = g_allowStandInBurn;
    g_allowStandInBurn = true;
    const FirmwareCatalogEntry& largest = LargestImage();
    const int classIndex = sim::ClassIndexOfProduct(PRODUCT_ID);
    TimedDevice::Stamps last{};
    Clock::time_point begun, box;
    for (auto _ : state) {
        sim::SimBus::Instance().Reset();
        sim::FamilyDeviceSetup setup;
        setup.productId = PRODUCT_ID;
        setup.serial = L"00054321";
        setup.firmwareId = DEVICE_FIRMWARE;
        setup.moduleInfo = sim::SampleModuleInfo();
        auto device = std::make_shared<TimedDevice>(setup);
        device->FillDistinct();
        sim::SimBus::Instance().Plug(device);

        UpdateDriver driver;
        wxButton* select = driver.OpenMainWindow();
        if (!select) {
            state.SkipWithError("the main window offered no device");
            break;
        }
        driver.RunUpdate(select);
        const bool ok = driver.begun && driver.SawBox("Succeeded!", "Update Ok!");
        if (!ok || device->FirmwareId() != largest.id) {
            state.SkipWithError(driver.updateTitle.empty() ? "no update dialog" : "the update did not succeed");
            break;
        }
        begun = driver.begunAt;
        for (size_t i = 0; i < driver.seen.size(); ++i)
            if (driver.seen[i].title == "Succeeded!") box = driver.seenAt[i];
        last = device->Get();
        state.SetIterationTime(std::chrono::duration<double>(box - begun).count());
        driver.DestroyFrame();
        sim::SimBus::Instance().Reset();
    }
    g_allowStandInBurn = savedStandIn;
    if (state.iterations() == 0 || !last.written) return;

    const double floor = FloorMs(classIndex);
    const double measured = Ms(box - begun);
    state.counters["floor_ms"] = floor;
    state.counters["measured_ms"] = measured;
    state.counters["ratio"] = measured / floor;
    state.counters["image_bytes"] = static_cast<double>(largest.size);
    state.counters["image_lines"] = static_cast<double>(sim::SplitLines(std::string(largest.srecText, largest.size)).size());
    state.counters["write_pairs"] = WritePairs(classIndex);
    state.counters["login_read_ms"] = Ms(last.lastRead - begun);
    state.counters["burn_ms"] = Ms(last.back - last.enter);
    state.counters["return_ms"] = Ms(last.firstWrite - last.back);
    state.counters["write_ms"] = Ms(last.lastWrite - last.firstWrite);
    state.counters["finish_ms"] = Ms(box - last.lastWrite);
}
BENCHMARK(BM_WholeUpdateOfTheLargestImage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

}  // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv)) {
        std::fputs("the update benchmark needs a display: run it under xvfb-run -a\n", stderr);
        return 1;
    }
    int result = 0;
    if (!wxTheApp->CallOnInit()) {
        result = 1;
    } else {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            result = 1;
        } else {
            wxGUIEventLoop loop;
            wxEventLoopActivator activate(&loop);
            benchmark::RunSpecifiedBenchmarks();
        }
        benchmark::Shutdown();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    return result;
}
