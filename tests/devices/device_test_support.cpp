/*
 * Implements the shared device-test helpers. ShortWaits shortens the waits and clears the
 * simulated bus. FakeOwner turns link events into counters and HandleMessage calls. The record
 * helpers describe an absent or a simulated device, and WaitFor polls a condition with a
 * ten-second bound.
 */
#include "tests/devices/device_test_support.h"

#include <cwchar>

#include <wx/utils.h>

#include "devices/device_classes.h"

namespace devtest {

ShortWaits::ShortWaits()
{
    // Resetting the simulated bus on construction and on destruction clears devices left by an
    // earlier test and by this one.
    sim::SimBus::Instance().Reset();
    // The acknowledgement wait stays at 300 ms so that a simulated device still answers in time
    // while the device polls are cut short.
    g_linkTimings.ackWaitMs = 300;
    g_deviceTimings.pollCount = 50;
    g_deviceTimings.idTextTries = 40;
}

ShortWaits::~ShortWaits()
{
    sim::SimBus::Instance().Reset();
}

FakeOwner::FakeOwner()
{
    m_sink.Bind(EVT_LINK_FRAME, [this](wxCommandEvent& event) {
        ++framesReceived;
        // Each frame event carries a new[] payload in its client data and the payload length in
        // its integer. The payload is applied to device when one is set and freed in every case.
        auto* payload = static_cast<unsigned char*>(event.GetClientData());
        if (device) device->HandleMessage(payload, event.GetInt());
        delete[] payload;
    });
    // Only the last result is kept; tests wait for it to turn non-zero.
    m_sink.Bind(EVT_LINK_RESULT, [this](wxCommandEvent& event) { burnResult = event.GetInt(); });
    m_sink.Bind(EVT_LINK_HEADER_FRAME, [](wxCommandEvent& event) {
        delete[] static_cast<unsigned char*>(event.GetClientData());
    });
}

DeviceRecord AbsentRecord(uint16_t productId)
{
    DeviceRecord record{};
    record.vendorId = 0x0001;
    record.productId = productId;
    std::wcscpy(record.serialNumber, L"absent");
    return record;
}

DeviceRecord RecordFor(const sim::SimFamilyDevice& device)
{
    DeviceRecord record{};
    record.vendorId = device.vendorId;
    record.productId = device.productId;
    // Copies at most 19 wide characters into the zeroed record, then parses the serial as a
    // decimal number. For example, L"00054321" gives 54321, and a serial that is not numeric gives
    // 0.
    std::wcsncpy(record.serialNumber, device.serial.c_str(), 19);
    record.numericSerial = static_cast<int32_t>(std::wcstol(record.serialNumber, nullptr, 10));
    return record;
}

sim::FamilyDeviceSetup DeviceSetup(uint16_t productId, sim::FamilyAnswers answers, const char* firmwareId)
{
    sim::FamilyDeviceSetup setup;
    setup.productId = productId;
    setup.answers = answers;
    setup.firmwareId = firmwareId;
    setup.moduleInfo = sim::SampleModuleInfo();
    return setup;
}

std::unique_ptr<oxr_device> ConnectedProbe(const sim::SimFamilyDevice& device)
{
    std::unique_ptr<oxr_device> object(CreateProbeDevice(RecordFor(device)));
    // The result of WaitFor is not checked: after ten seconds the object is returned whether it is
    // connected or not.
    WaitFor([&] { return object->IsConnected(); });
    return object;
}

std::shared_ptr<sim::SimFamilyDevice> PlugFamilyDevice(const sim::FamilyDeviceSetup& setup)
{
    auto device = std::make_shared<sim::SimFamilyDevice>(setup);
    sim::SimBus::Instance().Plug(device);
    return device;
}

bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        // Past the deadline the condition is asked once more, so one that turned true during the
        // last sleep still counts.
        if (std::chrono::steady_clock::now() > deadline) return condition();
        wxMilliSleep(2);
    }
    return true;
}

}  // namespace devtest
