/*
 * Runs ProbeDevice on records for simulated family devices and checks what it writes into each
 * DeviceRecord. It covers the catalogue match and package version, the running firmware's version
 * and identifier, the model code and module block, and the notUpdatable flag. Probe plugs a
 * device, builds its record and probes it. Answering builds a setup that answers everything.
 * ProbeWaits shortens the acknowledgement wait, poll count and identifier-text tries, because each
 * silent device spends every wait in full. The shared bus is reset between cases so only one
 * simulated device is plugged at a time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/app_timing.h"
#include "app/device_probe.h"
#include "tests/devices/device_test_support.h"

using devtest::PlugFamilyDevice;
using devtest::RecordFor;
using sim::FamilyAnswers;
using sim::FamilyDeviceSetup;

namespace {

// Silent devices cost a probe every wait in full: keep them short.
class ProbeWaits : public devtest::ShortWaits {
public:
    // These run after the ShortWaits base constructor, so they override its values for the
    // acknowledgement wait, poll count and text tries.
    ProbeWaits()
    {
        g_linkTimings.ackWaitMs = 40;
        g_deviceTimings.pollCount = 10;
        g_deviceTimings.idTextTries = 10;
    }
};

// The simulated device lives only until the return; the record holds everything the test checks.
DeviceRecord Probe(const FamilyDeviceSetup& setup)
{
    auto device = PlugFamilyDevice(setup);
    DeviceRecord record = RecordFor(*device);
    ProbeDevice(record);
    return record;
}

// The model code defaults to a seven-character one, long enough to be taken as arrived.
FamilyDeviceSetup Answering(uint16_t productId, const char* firmwareId, const char* modelCode = "RQM90EU")
{
    FamilyDeviceSetup setup = devtest::DeviceSetup(productId, FamilyAnswers::ALL, firmwareId);
    setup.modelCode = modelCode;
    return setup;
}

}  // namespace

TEST(ProbeDevice, MatchedDevicesOfEveryClass)
{
    ProbeWaits waits;
    // index is the expected catalogue position. For example, GN3S.01.050.0000 matches entry 15,
    // GN3S.01.051.0000, so its package version is 01.051.
    const struct {
        uint16_t productId;
        const char* firmwareId;
        const char* modelCode;
        int index;
        const wchar_t* packageVersion;
    } cases[] = {
        {4, "GN1A.01.040.0000", "RXD90EU", 0, L"01.047"},
        {7, "GN3S.01.050.0000", "RQM90EU", 15, L"01.051"},
        {8, "GN4W.01.070.0000", "RQM91EU", 19, L"01.075"},
        {9, "GN4P.01.070.0000", "RQM92EU", 18, L"01.075"},
        {10, "GN4B.01.070.0000", "RQM93EU", 16, L"01.075"},
        {11, "GN5P.01.070.0000", "RWN50EU", 20, L"01.075"},
        {12, "GN5P.02.030.0000", "RWN52EU", 21, L"02.036"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmwareId);
        // Unplugs the previous case's device so the probe finds only this one.
        sim::SimBus::Instance().Reset();
        const FamilyDeviceSetup setup = Answering(c.productId, c.firmwareId, c.modelCode);
        const DeviceRecord r = Probe(setup);
        EXPECT_EQ(r.notUpdatable, 0);
        EXPECT_EQ(r.catalogueIndex, c.index);
        EXPECT_EQ(r.hasPackageFw, 1);
        EXPECT_STREQ(r.packageFwVersion, c.packageVersion);
        // The version is built from characters 5–6 and 8–10 of the identifier: GN1A.01.040.0000
        // gives 01.040.
        EXPECT_EQ(std::wstring(r.deviceFwVersion), std::wstring(c.firmwareId + 5, c.firmwareId + 7) + L"." +
                                                        std::wstring(c.firmwareId + 8, c.firmwareId + 11));
        // The probe reads the identifier in the extended form, with its dash.
        EXPECT_EQ(std::wstring(r.deviceFwId), std::wstring(c.firmwareId, c.firmwareId + 16) + L"-");
        EXPECT_STREQ(r.modelCode, c.modelCode);
        EXPECT_EQ(0, std::memcmp(r.moduleInfo, setup.moduleInfo.data(), 24));
    }
}

TEST(ProbeDevice, UnmatchedSilentAndAbsentDevices)
{
    ProbeWaits waits;
    {
        // Answers, but the package has nothing for its hardware code.
        const DeviceRecord r = Probe(Answering(4, "GN1P.01.047.0003"));
        EXPECT_EQ(r.notUpdatable, 1);
        EXPECT_STREQ(r.deviceFwVersion, L"01.047");
        EXPECT_STREQ(r.deviceFwId, L"GN1P.01.047.0003-");
        EXPECT_EQ(r.hasPackageFw, 0);
        EXPECT_STREQ(r.packageFwVersion, L"");
    }
    // Both a device that only acknowledges and one that never answers must leave the placeholder
    // version, an empty identifier and model code, and a zero module block.
    for (FamilyAnswers answers : {FamilyAnswers::ACK_ONLY, FamilyAnswers::NEVER}) {
        sim::SimBus::Instance().Reset();
        FamilyDeviceSetup setup = Answering(7, "GN3A.01.051.0000");
        setup.answers = answers;
        const DeviceRecord r = Probe(setup);
        EXPECT_EQ(r.notUpdatable, 1);
        EXPECT_STREQ(r.deviceFwVersion, L"--.---");
        EXPECT_STREQ(r.deviceFwId, L"");
        EXPECT_STREQ(r.modelCode, "");
        EXPECT_EQ(r.moduleInfo[23], 0);
    }
    {
        // Never connects: nothing is sent, the record stays not updatable.
        sim::SimBus::Instance().Reset();
        sim::SimBus::Instance().SetOpenAllowed(false);
        // Limits how many times the probe tries to connect before giving up.
        g_appTimings.probeConnectTests = 3;
        FamilyDeviceSetup setup = Answering(7, "GN3A.01.051.0000");
        auto device = PlugFamilyDevice(setup);
        DeviceRecord r = RecordFor(*device);
        ProbeDevice(r);
        // Opening is allowed again so later tests on the shared bus can connect.
        sim::SimBus::Instance().SetOpenAllowed(true);
        EXPECT_EQ(r.notUpdatable, 1);
        EXPECT_STREQ(r.deviceFwVersion, L"--.---");
        // No frame reached the device, which shows the probe sent nothing without a connection.
        EXPECT_TRUE(device->Received().empty());
    }
}

TEST(ProbeDevice, DeviceThatAnswersOnlySomeRequests)
{
    ProbeWaits waits;
    {
        // Only the identification: the match runs with no model code and a zero module
        // block, and the running firmware decides.
        FamilyDeviceSetup setup = Answering(4, "GN1A.01.040.0000");
        // The device ignores 0x20 commands, such as SendSerialIdQuery, and 0x13, which
        // SendRequestModuleInfo sends.
        setup.unanswered = {0x20, 0x13};
        const DeviceRecord r = Probe(setup);
        EXPECT_EQ(r.notUpdatable, 0);
        EXPECT_STREQ(r.deviceFwVersion, L"01.040");
        EXPECT_STREQ(r.packageFwVersion, L"01.047");
        EXPECT_STREQ(r.modelCode, "");
        EXPECT_EQ(r.moduleInfo[23], 0);
    }
    {
        // Everything but the identification: not updatable, and what was read stays.
        sim::SimBus::Instance().Reset();
        FamilyDeviceSetup setup = Answering(11, "GN5P.01.070.0000", "RWN50EU");
        // 0x0D is what RequestId sends, so only the identification goes unanswered.
        setup.unanswered = {0x0D};
        const DeviceRecord r = Probe(setup);
        EXPECT_EQ(r.notUpdatable, 1);
        EXPECT_STREQ(r.deviceFwVersion, L"--.---");
        EXPECT_STREQ(r.deviceFwId, L"");
        EXPECT_EQ(r.hasPackageFw, 0);
        EXPECT_STREQ(r.modelCode, "RWN50EU");
        EXPECT_EQ(0, std::memcmp(r.moduleInfo, setup.moduleInfo.data(), 24));
    }
}

TEST(ProbeDevice, UnknownProductIdIsProbedAsThirdGeneration)
{
    ProbeWaits waits;
    // Product id 5 is not in the table of the first test; the identifier still matches catalogue
    // entry 11, GN3E.01.051.0003, exactly.
    const DeviceRecord r = Probe(Answering(5, "GN3E.01.051.0003"));
    EXPECT_EQ(r.notUpdatable, 0);
    EXPECT_EQ(r.catalogueIndex, 11);
}
