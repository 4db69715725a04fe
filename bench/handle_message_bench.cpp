// Times HandleMessage over a recorded settings read of each class: one answer for every
// setting id the class reads (element 0 of an indexed one), each as long as the class's
// write of that setting, applied to the update dialog's device object of the class.
// The settings read paces its requests at one per 10 ms tick, so each message must be
// applied in a small part of that.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench/wx_benchmark_main.h"
#include "devices/device_class_table.h"
#include "devices/device_classes.h"
#include "devices/message_table.h"
#include "devices/settings_table.h"

namespace {

using Message = std::vector<unsigned char>;

// The answers a device of the class gives to the reads of ids 3 to 60 and 120 to 203:
// the value bytes of its write, small values (within every limit) and constants as
// written.
std::vector<Message> RecordedRead(DeviceKind kind)
{
    const SettingsTable& table = SettingsTableFor(kind);
    const MessageTable& messages = MessageTableFor(kind);
    std::vector<Message> read;
    for (int id = 3; id <= 203; ++id) {
        const SettingRow* row = table.Row(id);
        if ((id > 60 && id < 120) || !messages.Handles(id) || !row || row->answer == ANSWER_IGNORED) continue;
        Message m{static_cast<unsigned char>(id)};
        if (row->elements != 0) m.push_back(0);
        for (int i = 0; i < row->fieldCount; ++i) {
            const SettingField& f = row->fields[i];
            for (unsigned b = 0; b < f.size; ++b) {
                unsigned char value = static_cast<unsigned char>(1 + (id + b) % 10);
                if (f.coding == CODING_CONSTANT) value = f.bits;
                if (f.coding == CODING_ARRAY_COUNT) value = row->elements;
                m.push_back(value);
            }
        }
        read.push_back(m);
    }
    return read;
}

class BenchOwner : public DeviceOwner {
public:
    wxEvtHandler* GetEventSink() override { return &m_sink; }
    void SetInfoText(DeviceInfoField, const wxString&) override {}

private:
    wxEvtHandler m_sink;
};

void BM_HandleSettingsRead(benchmark::State& state)
{
    const auto kind = static_cast<DeviceKind>(state.range(0));
    BenchOwner owner;
    DeviceRecord record{};
    record.vendorId = 0x0001;  // no device answers: the link never opens
    record.productId = ClassInfo(kind).productId;
    std::unique_ptr<oxr_device> device(CreateDialogDevice(&owner, record, false));
    const std::vector<Message> read = RecordedRead(kind);

    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const Message& m : read)
            benchmark::DoNotOptimize(device->HandleMessage(m.data(), static_cast<int>(m.size())));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double messages = static_cast<double>(state.iterations() * read.size());
    state.SetLabel(ClassInfo(kind).name);
    state.counters["messages_per_read"] = static_cast<double>(read.size());
    state.counters["marked"] = device->MarkedCount();
    state.counters["ns_per_message"] = seconds * 1e9 / messages;
}

}  // namespace

BENCHMARK(BM_HandleSettingsRead)->DenseRange(KIND_OXR01, KIND_OXR05_D2)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunWxBenchmarks(argc, argv);
}
