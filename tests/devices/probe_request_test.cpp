/*
 * Runs the probe requests of a connected device object against a simulated family device. It reads
 * the serial identifier, the module information block, the identification and the identifier text.
 * The tests change the poll and retry timings in g_deviceTimings between steps, so that a request
 * either returns on its first answer or polls to the end of its count. One test checks that a
 * module block the device sends without being asked still reaches the shared ProbeModuleInfo.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "devices/device_classes.h"
#include "tests/devices/device_test_support.h"

using devtest::ConnectedProbe;
using devtest::PlugFamilyDevice;
using devtest::RecordFor;
using devtest::WaitFor;
using sim::FamilyAnswers;
using sim::FamilyDeviceSetup;

TEST(ProbeRequests, AnsweringDevice)
{
    devtest::ShortWaits waits;
    g_deviceTimings.pollIntervalMs = 60000;  // a poll beyond the first would hang the test
    g_deviceTimings.pollCount = 50;
    FamilyDeviceSetup setup;
    setup.productId = 11;
    setup.firmwareId = "GN5P.02.036.0000";
    setup.modelCode = "RWN50EU1";
    setup.moduleInfo = sim::SampleModuleInfo('0', 'N');
    auto device = PlugFamilyDevice(setup);
    auto object = ConnectedProbe(*device);
    ASSERT_TRUE(object->IsConnected());
    g_deviceTimings.pollIntervalMs = 20;  // an answer comes within one poll of the acknowledgement

    // RequestSerialId returns the device's model code as text.
    EXPECT_STREQ(object->RequestSerialId().data(), "RWN50EU1");
    const ModuleInfo info = object->RequestModuleInfo();
    EXPECT_EQ(0, std::memcmp(info.bytes, setup.moduleInfo.data(), 24));
    EXPECT_EQ(object->RequestId(), 0);
    char id[ID_TEXT_SIZE];
    // WaitIdText is static on oxr_device: it fills the buffer with the firmware identifier
    // received earlier, with a trailing dash added.
    EXPECT_TRUE(oxr_device::WaitIdText(id, sizeof id));
    EXPECT_STREQ(id, "GN5P.02.036.0000-");
}

TEST(ProbeRequests, ShortAnswersPollToTheEnd)
{
    devtest::ShortWaits waits;
    FamilyDeviceSetup setup;
    setup.modelCode = "RQM90E";  // six characters: not taken as arrived
    setup.moduleInfo = sim::SampleModuleInfo();
    setup.moduleInfo[23] = 0;    // byte 23 zero: not taken as arrived
    auto device = PlugFamilyDevice(setup);
    auto object = ConnectedProbe(*device);
    ASSERT_TRUE(object->IsConnected());
    g_deviceTimings.pollCount = 20;
    g_deviceTimings.pollIntervalMs = 5;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_STREQ(object->RequestSerialId().data(), "RQM90E");
    // Neither answer counts as arrived, so the request uses all 20 polls of 5 ms before returning.
    // That takes at least 100 ms, yet what did arrive is still returned.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20 * 5));
    const ModuleInfo info = object->RequestModuleInfo();
    EXPECT_EQ(0, std::memcmp(info.bytes, setup.moduleInfo.data(), 24));
}

TEST(ProbeRequests, SilentDeviceLeavesEverythingEmpty)
{
    devtest::ShortWaits waits;
    FamilyDeviceSetup setup;
    // The device acknowledges every command but never sends an answer.
    setup.answers = FamilyAnswers::ACK_ONLY;
    auto device = PlugFamilyDevice(setup);
    auto object = ConnectedProbe(*device);
    ASSERT_TRUE(object->IsConnected());
    g_deviceTimings.pollCount = 5;
    g_deviceTimings.idTextTries = 4;
    EXPECT_STREQ(object->RequestSerialId().data(), "");
    const ModuleInfo info = object->RequestModuleInfo();
    // With no answer, the module block stays zero at both its first and last byte.
    EXPECT_EQ(info.bytes[23], 0);
    EXPECT_EQ(info.bytes[0], 0);
    EXPECT_EQ(object->RequestId(), 0);
    char id[ID_TEXT_SIZE];
    // No identifier text ever arrives, so WaitIdText gives up after idTextTries tries and reports
    // false.
    EXPECT_FALSE(oxr_device::WaitIdText(id, sizeof id));
}

TEST(ProbeRequests, ModuleInfoArrivingUnaskedStillCounts)
{
    devtest::ShortWaits waits;
    FamilyDeviceSetup setup;
    setup.moduleInfo = sim::SampleModuleInfo('0', 'B');
    auto device = PlugFamilyDevice(setup);
    auto object = ConnectedProbe(*device);
    ASSERT_TRUE(object->IsConnected());
    // The frame is '=' followed by the 24 module bytes, sent with no request behind it.
    sim::Bytes message{'='};
    message.insert(message.end(), setup.moduleInfo.begin(), setup.moduleInfo.end());
    device->SendFrame(message);
    EXPECT_TRUE(WaitFor([] {
        // ProbeModuleInfo is shared global state guarded by ProbeLock, so it is read only while
        // the lock is held.
        wxCriticalSectionLocker lock(ProbeLock);
        return ProbeModuleInfo.bytes[5] == 'B';
    }));
}
