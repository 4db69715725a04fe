// Costs of the link: the receiver per byte, the encoder per frame, and the round trip
// from a queued packet to its acknowledgement against a device that answers at once.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include <wx/init.h>

#include "link/frame.h"
#include "link/frame_receiver.h"
#include "link/link_thread.h"
#include "link/timing.h"
#include "tests/sim/sim_link_device.h"

// Counts every allocation of the process, so that a benchmark can show how many fall
// to each byte or frame. GCC takes the malloc/free pair inside replaced operators for
// a mismatch once they are inlined; they are a matched pair here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> g_allocations{0};

void* operator new(std::size_t size)
{
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

class CountingConsumer : public FrameConsumer {
public:
    void OnDataFrame(const unsigned char*, int length) override { bytes += length; }
    void OnHeaderFrame(const unsigned char*, int length) override { bytes += length; }
    long bytes = 0;
};

// Reads as a link sees them: firmware-line frames of 227 bytes cut into 64-byte reports.
std::vector<sim::Bytes> LineReports(int frames)
{
    sim::Bytes payload(223);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<unsigned char>(i * 13);
    std::vector<sim::Bytes> reports;
    for (int f = 0; f < frames; ++f)
        for (const sim::Bytes& r : sim::FrameToReports(sim::MakeFrame(payload, f % 2 == 1))) reports.push_back(r);
    return reports;
}

void BM_ReceiverPerByte(benchmark::State& state)
{
    const std::vector<sim::Bytes> reports = LineReports(64);
    CountingConsumer consumer;
    FrameReceiver receiver(&consumer);
    long fed = 0;
    const long allocationsBefore = g_allocations.load();
    for (auto _ : state) {
        for (const sim::Bytes& r : reports) fed += receiver.Feed(r.data(), static_cast<int>(r.size()));
        benchmark::DoNotOptimize(consumer.bytes);
    }
    state.SetBytesProcessed(fed);
    state.counters["allocations_per_byte"] =
        static_cast<double>(g_allocations.load() - allocationsBefore) / static_cast<double>(fed ? fed : 1);
}
BENCHMARK(BM_ReceiverPerByte);

void BM_EncodeFrame(benchmark::State& state)
{
    sim::Bytes payload(static_cast<size_t>(state.range(0)), 0x5A);
    uint32_t length = 0;
    for (auto _ : state) {
        unsigned char* frame = EncodeFrame(payload.data(), static_cast<int>(payload.size()), true, &length);
        benchmark::DoNotOptimize(frame);
        delete[] frame;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeFrame)->Arg(2)->Arg(223)->Arg(255);

// A link with the shipped timings to a device that acknowledges at once.
class OpenLink {
public:
    OpenLink()
    {
        g_linkTimings = LinkTimings();
        g_linkTimings.openPauseMs = 1;
        m_device = std::make_shared<sim::SimLinkDevice>(USB_VENDOR_ID, 8, L"12345678", L"Bench");
        sim::SimBus::Instance().Plug(m_device);
        DeviceRecord record{};
        record.vendorId = USB_VENDOR_ID;
        record.productId = 8;
        std::wcsncpy(record.serialNumber, L"12345678", 30);
        link = new CommunicationThread(static_cast<ReceiveCallback>(nullptr), nullptr, &queue, record, false);
        link->Create();
        link->Run();
        while (!link->IsOpen()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~OpenLink()
    {
        link->Delete();
        sim::SimBus::Instance().Reset();
        g_linkTimings = LinkTimings();
    }
    // Queues the password-state query and waits for its acknowledgement.
    bool RoundTrip()
    {
        link->ResetAck();
        queue.Post(QueuedPacket{PACKET_SEND, 2, new unsigned char[2]{0x2C, 0xAA}});
        return link->WaitAck() == 0;
    }

    PacketQueue queue;
    CommunicationThread* link;

private:
    std::shared_ptr<sim::SimLinkDevice> m_device;
};

// Packets queued back to back: each is often taken in the pass that took the last
// acknowledgement.
void BM_QueuedPacketToAcknowledgement(benchmark::State& state)
{
    OpenLink open;
    for (auto _ : state)
        if (!open.RoundTrip()) state.SkipWithError("no acknowledgement");
}
BENCHMARK(BM_QueuedPacketToAcknowledgement)->Unit(benchmark::kMillisecond)->UseRealTime();

// A packet queued at a random moment of an idle link, as a window sends its commands:
// it waits for the read under way to end, then goes out at the start of the next pass.
void BM_QueuedPacketToAcknowledgementFromIdle(benchmark::State& state)
{
    OpenLink open;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(3000 + (state.iterations() * 7919) % 9000));
        const auto start = std::chrono::steady_clock::now();
        if (!open.RoundTrip()) state.SkipWithError("no acknowledgement");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_QueuedPacketToAcknowledgementFromIdle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

}  // namespace

int main(int argc, char** argv)
{
    wxInitializer wx;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
