// Times the device scan of one and of twenty devices in normal mode that answer at once,
// with the shipped waits. Each scanned device is probed: its link opens (and pauses
// 700 ms under the link lock), then the model code, the module information and the
// firmware identifier are asked for one after another. The counters give the time per
// device and the part of it that the design's fixed waits make unavoidable: the pause
// after the open, the first poll of each of the two polling requests, and one pause of
// the identifier wait (the identifier follows the acknowledgement of its request, so it
// cannot be there at the wait's first test).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/wx_benchmark_main.h"
#include "app/device_scan.h"
#include "devices/timing.h"
#include "link/timing.h"
#include "tests/sim/sim_family_device.h"

namespace {

const char* const FIRMWARE_IDS[] = {"GN3A.01.050.0000", "GN1A.01.040.0000", "GN4W.01.070.0000",
                                    "GN4P.01.070.0000", "GN4B.01.070.0000", "GN5P.01.070.0000",
                                    "GN5P.02.030.0000"};

void PlugDevices(int count)
{
    sim::SimBus::Instance().Reset();
    for (int i = 0; i < count; ++i) {
        const int kind = i % 7;
        sim::FamilyDeviceSetup setup;
        setup.productId = SCAN_PRODUCT_IDS[kind];
        setup.serial = std::to_wstring(10000 + i);
        setup.firmwareId = FIRMWARE_IDS[kind];
        setup.modelCode = "RWN50EU";
        setup.moduleInfo = sim::SampleModuleInfo();
        sim::SimBus::Instance().Plug(std::make_shared<sim::SimFamilyDevice>(setup));
    }
}

void BM_ScanAnsweringDevices(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    PlugDevices(count);
    DeviceScan scan;
    uint32_t updatable = 0;
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        scan.Run(USB_VENDOR_ID);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        updatable = scan.updatableCount;
    }
    const double unavoidableMs =
        g_linkTimings.openPauseMs + 2.0 * g_deviceTimings.pollIntervalMs + g_deviceTimings.idTextIntervalMs;
    state.counters["devices"] = count;
    state.counters["updatable"] = updatable;
    state.counters["unavoidable_ms_per_device"] = unavoidableMs;
    state.counters["ms_per_device"] = totalMs / static_cast<double>(state.iterations() * count);
    sim::SimBus::Instance().Reset();
}

}  // namespace

BENCHMARK(BM_ScanAnsweringDevices)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanAnsweringDevices)->Arg(20)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return RunWxBenchmarks(argc, argv);
}
