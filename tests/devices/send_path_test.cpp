/*
 * Exercises the send-and-wait path of device objects over the simulated link. A request returns 0
 * once its own frame is acknowledged and -1 once its acknowledgement waits run out. The link
 * resends withheld frames and keeps an unacknowledged frame at the head of its queue, so later
 * requests wait behind it. Further tests check the exact payload every request method puts on the
 * wire, including the 16-byte password fields. They also check that password-state answers reach
 * the object only through its owner's Dispatch, and that the link's handle is open exactly while
 * the object exists.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "devices/device_classes.h"
#include "devices/device_commands.h"
#include "tests/devices/device_test_support.h"

using devtest::ConnectedProbe;
using devtest::DeviceSetup;
using devtest::FakeOwner;
using devtest::PlugFamilyDevice;
using devtest::RecordFor;
using devtest::WaitFor;
using sim::Bytes;
using sim::FamilyAnswers;
using sim::FamilyDeviceSetup;

TEST(SendAndWait, AcknowledgedAtOnce)
{
    devtest::ShortWaits waits;
    auto device = PlugFamilyDevice(DeviceSetup(7, FamilyAnswers::ACK_ONLY));
    auto object = ConnectedProbe(*device);
    ASSERT_TRUE(object->IsConnected());
    // The device acknowledges at once, so ReadSetting returns 0 and exactly one frame {0x03, 42}
    // is seen, with no resend.
    EXPECT_EQ(object->ReadSetting(42), 0);
    EXPECT_EQ(device->CommandsStartingWith({0x03}), (std::vector<Bytes>{{0x03, 42}}));
}

TEST(SendAndWait, AcknowledgedOnTheSecondTry)
{
    devtest::ShortWaits waits;
    // The device takes a command only when it comes again: the link's resend, 2 to 3 of
    // these short seconds later, well within the acknowledgement waits.
    g_linkTimings.resendSecondMs = 50;
    g_linkTimings.ackWaitMs = 1000;
    auto device = PlugFamilyDevice(DeviceSetup(7, FamilyAnswers::ACK_SECOND_TRY));
    auto object = ConnectedProbe(*device);
    ASSERT_TRUE(object->IsConnected());
    // This returns 0 only because the link's resend arrives within the one-second acknowledgement
    // wait.
    EXPECT_EQ(object->RequestInfo0E(), 0);
    // The device received the command twice or more, every copy from the link's resend
    // of the one queued frame.
    EXPECT_GE(device->CommandsStartingWith({0x0E}).size(), 2u);
}

TEST(SendAndWait, ReturnsOnlyOnTheAcknowledgementOfItsOwnFrame)
{
    devtest::ShortWaits waits;
    g_linkTimings.resendSecondMs = 20;  // the link sends a withheld frame again soon
    auto device = PlugFamilyDevice(DeviceSetup(7, FamilyAnswers::NEVER));
    auto object = ConnectedProbe(*device);
    ASSERT_TRUE(object->IsConnected());
    g_linkTimings.ackWaitMs = 20;  // this wait is meant to run out: the device withholds
    // The request gives up with -1, but its frame stays queued on the link.
    EXPECT_EQ(object->RequestInfo0E(), -1);
    // The device takes commands again: the first request's frame, still at the head of
    // the link's queue, is acknowledged first. That acknowledgement is not the second
    // request's, which returns only once the device has its own command.
    device->SetAnswers(FamilyAnswers::ACK_ONLY);
    // The long wait covers the queued 0x0E frame being acknowledged first.
    g_linkTimings.ackWaitMs = 10000;
    EXPECT_EQ(object->RequestInfo10(), 0);
    EXPECT_EQ(device->CommandsStartingWith({0x10}), (std::vector<Bytes>{{0x10}}));
    // This returns 0 once every queued frame has been acknowledged, so the device's command list
    // is complete before it is read.
    EXPECT_EQ(object->WaitAllAcknowledged(10000), 0);
    // The request was queued once: the device saw no second 0x10, and no copy of 0x0E
    // after it.
    const auto commands = device->Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), Bytes{0x10});
    EXPECT_EQ(device->CommandsStartingWith({0x10}).size(), 1u);
}

TEST(SendAndWait, NeverAcknowledged)
{
    devtest::ShortWaits waits;
    g_linkTimings.ackWaitMs = 100;
    auto device = PlugFamilyDevice(DeviceSetup(7, FamilyAnswers::NEVER));
    auto object = ConnectedProbe(*device);
    ASSERT_TRUE(object->IsConnected());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(object->RequestInfo10(), -1);
    // The test expects a failed request to have waited at least three acknowledgement waits, 300
    // ms here.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3 * 100));
    EXPECT_GE(device->CommandsStartingWith({0x10}).size(), 1u);
}

TEST(SendAndWait, EveryRequestSendsItsBytes)
{
    devtest::ShortWaits waits;
    auto device = PlugFamilyDevice(DeviceSetup(11, FamilyAnswers::ACK_ONLY));
    auto object = ConnectedProbe(*device);
    ASSERT_TRUE(object->IsConnected());
    // SendSubcommand05 is reached through FamilyDevice, so the object is cast to it.
    auto* family = static_cast<FamilyDevice*>(object.get());
    const struct {
        const char* name;
        std::function<int()> send;
        Bytes bytes;
    } cases[] = {
        {"ReadSetting", [&] { return object->ReadSetting(203); }, {0x03, 203}},
        {"RequestId", [&] { return object->RequestId(); }, {0x0D}},
        {"RequestInfo0E", [&] { return object->RequestInfo0E(); }, {0x0E}},
        {"SendRequestModuleInfo", [&] { return object->SendRequestModuleInfo(); }, {0x13}},
        {"RequestInfo0F", [&] { return object->RequestInfo0F(); }, {0x0F}},
        {"RequestInfo10", [&] { return object->RequestInfo10(); }, {0x10}},
        {"RequestInfo2B", [&] { return object->RequestInfo2B(); }, {0x2B}},
        {"Send15", [&] { return object->Send15(); }, {0x15}},
        {"Send16", [&] { return object->Send16(); }, {0x16}},
        {"SendSubcommand00", [&] { return object->SendSubcommand00(); }, {0x20, 0x00}},
        {"QueryResult", [&] { return object->QueryResult(); }, {0x20, 0x03}},
        {"SendSerialIdQuery", [&] { return object->SendSerialIdQuery(); }, {0x20, 0x0F, 0x01, 0x02}},
        {"SendAccessWrite81", [&] { return object->SendAccessWrite81(); }, {0x20, 0x0F, 0x02, 0x02, 8, 1}},
        {"SendSubcommand", [&] { return object->SendSubcommand(0x1FE); }, {0x20, 0xFE}},
        {"SendSubcommand05", [&] { return family->SendSubcommand05(7, 9); }, {0x20, 0x05, 7, 9}},
        {"QueryPasswordState", [&] { return object->QueryPasswordState(); }, {0x2C, 0xAA}},
        {"EndSession", [&] { return object->EndSession(); }, {0x2C, 0xDD}},
        {"RequestExtraInfo", [&] { return object->RequestExtraInfo(); }, {0x1B, 0x01}},
    };
    // Each case must add at least one frame, and the newest frame must carry that case's payload.
    // The count then moves on to the next case.
    size_t before = device->Received().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.send(), 0);
        const auto received = device->Received();
        ASSERT_GT(received.size(), before);
        EXPECT_EQ(received.back().payload, c.bytes);
        before = received.size();
    }
    EXPECT_EQ(object->GetLastResult(), -1);  // QueryResult cleared it
}

TEST(PasswordCommands, FieldsOnTheWire)
{
    devtest::ShortWaits waits;
    auto device = PlugFamilyDevice(DeviceSetup(4, FamilyAnswers::ACK_ONLY));
    auto object = ConnectedProbe(*device);
    ASSERT_TRUE(object->IsConnected());
    // Builds the head followed by one or two 16-byte fields: each field takes the text's first 16
    // characters and pads the rest with 0xFF.
    auto expect = [](std::initializer_list<unsigned char> head, const std::string& a, const std::string& b, bool two) {
        Bytes bytes(head);
        for (int field = 0; field < (two ? 2 : 1); ++field) {
            const std::string& text = field == 0 ? a : b;
            for (size_t i = 0; i < 16; ++i) bytes.push_back(i < text.size() ? static_cast<unsigned char>(text[i]) : 0xFF);
        }
        return bytes;
    };
    EXPECT_EQ(object->SendPassword(""), 0);
    // Twenty characters go out as the first sixteen only.
    EXPECT_EQ(object->SendPassword("0123456789abcdefXYZW"), 0);
    EXPECT_EQ(device->CommandsStartingWith({0x2C, 0x55}),
              (std::vector<Bytes>{expect({0x2C, 0x55}, "", "", false),
                                  expect({0x2C, 0x55}, "0123456789abcdef", "", false)}));
    // No password-state message is handled during the send: the change reports -1.
    EXPECT_EQ(object->ChangePassword("", ""), -1);
    EXPECT_EQ(object->ChangePassword("old", "new"), -1);
    EXPECT_EQ(device->CommandsStartingWith({0x2C, 0xCC}),
              (std::vector<Bytes>{expect({0x2C, 0xCC}, "", "", true), expect({0x2C, 0xCC}, "old", "new", true)}));
    EXPECT_EQ(object->GetPasswordState(), PASSWORD_STATE_CLEARED);
}

TEST(PasswordCommands, QueryAnsweredThroughTheOwner)
{
    devtest::ShortWaits waits;
    // A password byte of 0xFF from the device must end in PASSWORD_STATE_OPEN, and 0x00 in
    // PASSWORD_STATE_REQUIRED.
    for (unsigned char byte : {0xFF, 0x00}) {
        FamilyDeviceSetup setup = DeviceSetup(12, FamilyAnswers::ALL);
        setup.passwordByte = byte;
        auto device = PlugFamilyDevice(setup);
        FakeOwner owner;
        // A dialog device hands incoming messages to its owner, so state changes appear only after
        // owner.Dispatch() runs.
        std::unique_ptr<oxr_device> object(CreateDialogDevice(&owner, RecordFor(*device), false));
        owner.device = object.get();
        ASSERT_TRUE(WaitFor([&] { return object->IsConnected(); }));
        // Starting from PENDING lets the wait below see when the answer has been handled.
        object->SetPasswordState(PASSWORD_STATE_PENDING);
        EXPECT_EQ(object->QueryPasswordState(), 0);
        EXPECT_TRUE(WaitFor([&] {
            owner.Dispatch();
            return object->GetPasswordState() != PASSWORD_STATE_PENDING;
        }));
        EXPECT_EQ(object->GetPasswordState(), byte == 0xFF ? PASSWORD_STATE_OPEN : PASSWORD_STATE_REQUIRED);
        EXPECT_EQ(object->EndSession(), 0);
        EXPECT_EQ(device->SessionsEnded(), 1);
        object.reset();
        owner.Dispatch();
        // Each pass plugs a new device, so the bus is cleared before the next byte.
        sim::SimBus::Instance().Reset();
    }
}

TEST(DeviceObject, LinkOpensAndClosesWithTheObject)
{
    devtest::ShortWaits waits;
    auto device = PlugFamilyDevice(DeviceSetup(9, FamilyAnswers::ALL));
    {
        auto object = ConnectedProbe(*device);
    ASSERT_TRUE(object->IsConnected());
        // While the object lives, its link holds exactly one handle on the bus; leaving the scope
        // must release it.
        EXPECT_EQ(sim::SimBus::Instance().OpenHandles(), 1);
    }
    EXPECT_EQ(sim::SimBus::Instance().OpenHandles(), 0);
    // A device that is not there: the link keeps trying, the object never connects.
    std::unique_ptr<oxr_device> absent(CreateProbeDevice(devtest::AbsentRecord(9)));
    // Gives the link 50 ms to try opening the absent device before the check.
    wxMilliSleep(50);
    EXPECT_FALSE(absent->IsConnected());
}
