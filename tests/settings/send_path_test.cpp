// WriteSetting through a device object's own send path, against a simulated device of
// the fourth generation that acknowledges, and then one that withholds every
// acknowledgement.

#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <memory>

#include <wx/utils.h>

#include "devices/device_classes.h"
#include "devices/family_device.h"
#include "tests/settings/settings_test_support.h"
#include "tests/sim/short_waits.h"
#include "tests/sim/sim_bus.h"
#include "tests/sim/sim_family_device.h"

namespace {

// Polls condition every few milliseconds for up to ten seconds; its last value.
bool WaitFor(const std::function<bool()>& condition)
{
    // After the deadline the condition is checked once more, so a condition that becomes true at
    // the last moment still counts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        wxMilliSleep(2);
    }
    return true;
}

}  // namespace

// Two marked elements are written and acknowledged. The device then stops answering, so the write
// fails at element 3 and both of the new marks remain.
TEST(WriteSettingThroughTheLink, StopsAtTheFirstUnacknowledgedElementAndKeepsTheRestMarked)
{
    sim::ShortWaits waits;
    // This clears devices plugged in by other tests. The bus is reset again at the end.
    sim::SimBus::Instance().Reset();
    // Long enough for a simulated device to acknowledge in time.
    g_linkTimings.ackWaitMs = 300;
    // The pause before each element is cut to 1 ms.
    ShortPause pause(1);

    sim::FamilyDeviceSetup setup;
    setup.productId = 8;  // the fourth generation
    setup.answers = sim::FamilyAnswers::ACK_ONLY;
    auto device = std::make_shared<sim::SimFamilyDevice>(setup);
    sim::SimBus::Instance().Plug(device);
    DeviceRecord record{};
    record.vendorId = device->vendorId;
    record.productId = device->productId;
    // The record was value-initialised, so any characters that are not copied stay zero.
    std::wcsncpy(record.serialNumber, device->serial.c_str(), 19);
    std::unique_ptr<oxr_device> object(CreateProbeDevice(record));
    // Connecting happens on the link thread, so the test polls until it does.
    ASSERT_TRUE(WaitFor([&] { return object->IsConnected(); }));
    // This cast relies on CreateProbeDevice returning a FamilyDevice for this record.
    DeviceSettings& settings = static_cast<FamilyDevice*>(object.get())->Settings();

    Fill(settings, 24, 0, 2, Repeat(0x42, 40));
    Fill(settings, 24, 0, 5, Repeat(0x45, 40));
    object->Mark(24, 2);
    object->Mark(24, 5);
    // Each command is its 3-byte header followed by the 40 filled bytes.
    EXPECT_EQ(object->WriteSetting(24, 10), 0);
    EXPECT_EQ(device->CommandsStartingWith({0x02, 24}),
              (std::vector<Bytes>{Hex("02 18 02") + Repeat(0x42, 40), Hex("02 18 05") + Repeat(0x45, 40)}));
    EXPECT_EQ(object->MarkedCount(), 0);

    object->Mark(24, 3);
    object->Mark(24, 7);
    // A short acknowledgement wait makes the unanswered write fail quickly.
    g_linkTimings.ackWaitMs = 30;
    device->SetAnswers(sim::FamilyAnswers::NEVER);
    EXPECT_EQ(object->WriteSetting(24, 10), -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(object->IsMarked(24, i)) << i;
    EXPECT_TRUE(object->IsMarked(24, 3));
    EXPECT_TRUE(object->IsMarked(24, 7));
    EXPECT_EQ(object->MarkedCount(), 2);
    const auto sent = device->CommandsStartingWith({0x02, 24});
    // The first two commands come from the earlier write. Every later one is element 3, which may
    // be sent more than once.
    ASSERT_GE(sent.size(), 3u);
    for (size_t i = 2; i < sent.size(); ++i)
        EXPECT_EQ(Bytes(sent[i].begin(), sent[i].begin() + 3), Hex("02 18 03")) << "nothing after the failed element";

    // The device object is destroyed before the bus is reset.
    object.reset();
    sim::SimBus::Instance().Reset();
}
