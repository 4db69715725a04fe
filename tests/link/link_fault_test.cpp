// The link under the faults a cable and a device can produce, and its end.
#include "tests/link/link_fixture.h"

#include <atomic>

using namespace linktest;

namespace {
// Waits until the link has read everything the device sent and then finished one more
// pass, so that the bytes have been fed and the completion check has run.
bool WaitReadAndChecked(const sim::SimLinkDevice& device)
{
    if (!WaitUntil([&] { return sim::SimBus::Instance().PendingInput(device) == 0; })) return false;
    const int reads = device.ReadCalls();
    return WaitUntil([&] { return device.ReadCalls() >= reads + 2; });
}

Bytes Counting(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7 + 1);
    return b;
}

std::vector<LinkEvent> Frames(const RecordingSink& sink)
{
    std::vector<LinkEvent> out;
    for (const LinkEvent& e : sink.Events())
        if (e.type == EVT_LINK_FRAME) out.push_back(e);
    return out;
}

// Unplugs itself right after the given report has been written to it.
class UnplugAfter : public sim::SimLinkDevice {
public:
    using SimLinkDevice::SimLinkDevice;
    std::atomic<int> unplugAtReport{0};
    void OnReport(const unsigned char* report, size_t length) override
    {
        SimLinkDevice::OnReport(report, length);
        if (static_cast<int>(ReportsWritten()) == unplugAtReport.load())
            sim::SimBus::Instance().Unplug(shared_from_this());
    }
};
}  // namespace

TEST_F(LinkTest, FrameSplitOverReadsIsDeliveredWhole)
{
    Plug();
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitOpened(link));
    const Bytes payload = Counting(223);
    device->SendPieces(sim::MakeFrame(payload, false), {2, 60, 64, 64});
    device->SendPieces(sim::MakeFrame({0x4C, 0x01}, false), {1, 1, 1});
    ASSERT_TRUE(sink.WaitCount(EVT_LINK_FRAME, 2));
    const auto frames = Frames(sink);
    EXPECT_EQ(frames[0].payload, payload);
    EXPECT_EQ(frames[1].payload, (Bytes{0x4C, 0x01}));
}

class HalfFrameTest : public LinkTest {
protected:
    // Opens a link and lets it read the first report of a two-report frame.
    CommunicationThread* OpenWithHalfFrame()
    {
        Plug();
        CommunicationThread* link = StartLink();
        EXPECT_TRUE(WaitOpened(link));
        device->SendReport(Bytes(frame.begin(), frame.begin() + 64));
        EXPECT_TRUE(WaitReadAndChecked(*device));
        return link;
    }
    const Bytes frame = sim::MakeFrame(Counting(100), false);
};

TEST_F(HalfFrameTest, PauseInsideAFrameLosesItAndTheLinkRecovers)
{
    g_linkTimings.frameCompleteMs = 30;
    OpenWithHalfFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(g_linkTimings.frameCompleteMs + 10));
    ASSERT_TRUE(WaitReadAndChecked(*device));  // the check has run after the deadline
    device->SendReport(Bytes(frame.begin() + 64, frame.end()));
    device->SendFrame({0x4C, 0x03});
    ASSERT_TRUE(sink.WaitCount(EVT_LINK_FRAME, 1));
    ASSERT_TRUE(WaitReadAndChecked(*device));
    const auto frames = Frames(sink);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, (Bytes{0x4C, 0x03}));
}

TEST_F(LinkTest, BadChecksumAndStrayBytesAreDroppedSilently)
{
    Plug();
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitOpened(link));
    device->SendReport({0xBE, 0x02, 0x03, 0x04, 0x00, 0x08});  // wrong checksum
    device->SendReport({0x00, 0xBE, 0x01, 0x42, 0x00, 0x42});  // hidden behind a stray byte
    device->SendReport({0xBE, 0x00, 0x00, 0x00});              // empty frame
    device->SendFrame({0x42});
    ASSERT_TRUE(sink.WaitCount(EVT_LINK_FRAME, 1));
    ASSERT_TRUE(WaitReadAndChecked(*device));
    const auto frames = Frames(sink);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, (Bytes{0x42}));
}

TEST_F(LinkTest, DoubledAcknowledgementDoesNotDropTheFrameBeingSent)
{
    device->SetAckCopies(2);
    Plug();
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitOpened(link));
    const Bytes longCommand = Counting(200);  // four reports
    Post({0x01, 0x04, 0x01});
    Post(longCommand);
    Post({0x01, 0x05, 0x02});
    ASSERT_TRUE(WaitUntil([&] { return CommandCount() >= 3; }));
    EXPECT_EQ(device->Commands(), (std::vector<Bytes>{{0x01, 0x04, 0x01}, longCommand, {0x01, 0x05, 0x02}}));
    EXPECT_EQ(device->BadFrames(), 0);
}

TEST_F(LinkTest, LossInsideAnOutgoingFrameGoesOnAfterTheReopenThenResends)
{
    auto cut = std::make_shared<UnplugAfter>(USB_VENDOR_ID, 8, L"12345678", L"Cut");
    cut->unplugAtReport = 1;
    sim::SimBus::Instance().Plug(cut);
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitOpened(link));
    link->ResetAck();
    const Bytes command = Counting(200);
    const Bytes frame = sim::MakeFrame(command, false);
    Post(command);
    ASSERT_TRUE(sink.WaitCount(EVT_LINK_LOST, 1));
    sim::SimBus::Instance().Plug(cut);
    ASSERT_TRUE(sink.WaitCount(EVT_LINK_OPENED, 2));
    // The replugged device lost the start of the frame and ignores its rest; the whole
    // frame goes again after the resend wait and is acknowledged.
    EXPECT_EQ(link->WaitAck(), 0);
    const auto reports = cut->WrittenReports();
    ASSERT_GE(reports.size(), 8u);
    EXPECT_TRUE(std::equal(frame.begin() + 64, frame.begin() + 128, reports[1].begin() + 1));
    EXPECT_EQ(reports[4][1], 0xBE);
    EXPECT_EQ(cut->Commands(), (std::vector<Bytes>{command}));
}

TEST_F(HalfFrameTest, FrameCutOffByALossIsDiscardedAfterTheReopen)
{
    g_linkTimings.frameCompleteMs = 5;
    g_linkTimings.openPauseMs = 30;
    CommunicationThread* link = OpenWithHalfFrame();
    Unplug();
    ASSERT_TRUE(sink.WaitCount(EVT_LINK_LOST, 1));
    Plug();
    ASSERT_TRUE(WaitOpened(link, 2));
    ASSERT_TRUE(WaitReadAndChecked(*device));
    device->SendFrame({0x4C, 0x04});
    ASSERT_TRUE(sink.WaitCount(EVT_LINK_FRAME, 1));
    EXPECT_EQ(Frames(sink).front().payload, (Bytes{0x4C, 0x04}));
}

TEST_F(LinkTest, DirectSendsSurviveUnplugsAtAnyMoment)
{
    Plug();
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitOpened(link));
    std::atomic<bool> done{false};
    std::thread sender([&] {
        const Bytes line = Counting(150);
        while (!done) link->BuildAndSendFrame(line.data(), static_cast<int>(line.size()));
    });
    for (int i = 0; i < 5; ++i) {
        Unplug();
        ASSERT_TRUE(sink.WaitCount(EVT_LINK_LOST, i + 1));
        Plug();
        ASSERT_TRUE(sink.WaitCount(EVT_LINK_OPENED, i + 2));
    }
    done = true;
    sender.join();
    EXPECT_TRUE(link->IsOpen());
    EXPECT_EQ(device->BadFrames(), 0);
}

TEST_F(LinkTest, DirectFrameStopsAtItsFirstFailedReport)
{
    // The device goes away right after the first report of a four-report frame. Every
    // further call on that handle would fail as well, and in the HID library each one
    // races with the link thread's read over the handle's error text: the rest of the
    // frame is not written, nor any frame after it until the link has closed the handle.
    auto cut = std::make_shared<UnplugAfter>(USB_VENDOR_ID, 8, L"12345678", L"Cut");
    cut->unplugAtReport = 1;
    sim::SimBus::Instance().Plug(cut);
    CommunicationThread* link = StartLink(true);
    ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }));
    const Bytes line = Counting(200);
    for (int i = 0; i < 3; ++i) link->BuildAndSendFrame(line.data(), static_cast<int>(line.size()));
    EXPECT_EQ(cut->ReportsWritten(), 1u);
    EXPECT_LE(cut->FailedWrites(), 1);
    ASSERT_TRUE(sink.WaitCount(EVT_LINK_LOST, 1));
    EXPECT_LE(cut->FailedWrites(), 1);
}

TEST_F(LinkTest, DeleteDuringTheOpenPauseWaitsForThePauseAndTheEnd)
{
    g_linkTimings.openPauseMs = 150;
    Plug();
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitUntil([&] { return device->OpenCount() == 1; }));
    Forget(link);
    link->Delete();
    // The pass finished its pause (the opened event comes after it), then the thread
    // ended before Delete returned: the handle is closed already.
    EXPECT_EQ(sink.Count(EVT_LINK_OPENED), 1);
    EXPECT_EQ(sim::SimBus::Instance().OpenHandles(), 0);
}

TEST_F(LinkTest, DeletedLinkTouchesNothingAfterwardsAndFreesWhatItHeld)
{
    device->SetAutoAck(false);
    Plug();
    auto* ownQueue = new PacketQueue;
    auto* link = new CommunicationThread(&sink, nullptr, ownQueue, TestRecord(), false);
    ASSERT_EQ(link->Create(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(link->Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(WaitOpened(link));
    for (int i = 0; i < 3; ++i) {
        auto* data = new unsigned char[2]{0x0D, static_cast<unsigned char>(i)};
        ownQueue->Post(QueuedPacket{PACKET_SEND, 2, data});
    }
    ASSERT_TRUE(WaitUntil([&] { return CommandCount() == 1; }));
    device->SendFrame({0x4C, 0x05});  // may or may not be read before the end
    link->Stop();
    // The owner frees the queue right away, as a device object's destructor does.
    QueuedPacket item{};
    while (ownQueue->ReceiveTimeout(0, item) == wxMSGQUEUE_NO_ERROR) delete[] item.data;
    delete ownQueue;
    EXPECT_EQ(sim::SimBus::Instance().OpenHandles(), 0);
}

TEST_F(LinkTest, StopAndDeleteOfLinksThatNeverRan)
{
    auto* created = new CommunicationThread(&sink, nullptr, &queue, TestRecord(), false);
    ASSERT_EQ(created->Create(), wxTHREAD_NO_ERROR);
    created->Stop();  // never run: nothing to end
    created->Delete();  // wx lets the created thread go and destroys the object

    auto* never = new CommunicationThread(&sink, nullptr, &queue, TestRecord(), false);
    never->Stop();
    delete never;  // as a device class does after a failed Create
    EXPECT_TRUE(sink.Events().empty());
}

TEST_F(LinkTest, DeleteRightAfterRunEndsTheThread)
{
    Plug();
    for (int i = 0; i < 5; ++i) {
        auto* link = new CommunicationThread(&sink, nullptr, &queue, TestRecord(), false);
        ASSERT_EQ(link->Create(), wxTHREAD_NO_ERROR);
        ASSERT_EQ(link->Run(), wxTHREAD_NO_ERROR);
        link->Delete();
        EXPECT_EQ(sim::SimBus::Instance().OpenHandles(), 0);
    }
}

namespace {
std::mutex g_callbackMutex;
std::vector<Bytes> g_callbackPayloads;

int RecordPayload(unsigned char* data, int length)
{
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    g_callbackPayloads.emplace_back(data, data + length);
    return 0;
}
std::vector<Bytes> CallbackPayloads()
{
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    return g_callbackPayloads;
}
}  // namespace

TEST_F(LinkTest, CallbackLinkHandsPayloadsToTheCallbackOnly)
{
    {
        std::lock_guard<std::mutex> lock(g_callbackMutex);
        g_callbackPayloads.clear();
    }
    device->SetAutoAck(false);
    Plug();
    CommunicationThread* link = Run(new CommunicationThread(RecordPayload, nullptr, &queue, TestRecord(), false));
    ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }));
    link->ResetAck();
    Post({0x02, 0x00, 0x00, 0x00}, PACKET_RESULT);  // no sink: dropped
    Post({0x0D});
    ASSERT_TRUE(WaitUntil([&] { return CommandCount() == 1; }));
    device->SendFrame({0x00, 0x47, 0x4E});
    device->SendAck();                           // acknowledgement: not a payload
    device->SendFrame({0x5F, 0x4F, 0x4B, 0x5F}, true);
    ASSERT_TRUE(WaitUntil([&] { return CallbackPayloads().size() == 2; }));
    EXPECT_EQ(CallbackPayloads(), (std::vector<Bytes>{{0x00, 0x47, 0x4E}, {0x5F, 0x4F, 0x4B, 0x5F}}));
    EXPECT_EQ(link->WaitAck(), 0);
    EXPECT_TRUE(sink.Events().empty());
}

TEST_F(LinkTest, HeaderInclusiveFrameAcknowledgesTheHeadFrameOnSinkAndCallbackLinks)
{
    for (bool callback : {false, true}) {
        device = std::make_shared<sim::SimLinkDevice>(USB_VENDOR_ID, 8, L"12345678", L"Test device");
        device->SetAutoAck(false);
        Plug();
        CommunicationThread* link =
            callback ? Run(new CommunicationThread(RecordPayload, nullptr, &queue, TestRecord(), true))
                     : StartLink(true);
        ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }));
        link->ResetAck();
        Post({0x01});
        Post({0x02});
        ASSERT_TRUE(WaitUntil([&] { return CommandCount() == 1; })) << callback;
        device->SendFrame({0x5F, 0x4F, 0x4B, 0x5F}, true);
        EXPECT_EQ(link->WaitAck(), 0) << callback;
        ASSERT_TRUE(WaitUntil([&] { return CommandCount() == 2; })) << callback;
        EXPECT_EQ(device->Commands()[1], (Bytes{0x02}));
        Forget(link);
        link->Delete();
        sim::SimBus::Instance().Reset();
    }
}

TEST_F(LinkTest, NoCommandIsLostOrReorderedWhileTheDeviceComesAndGoes)
{
    g_linkTimings.ackWaitMs = 100;
    Plug();
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitOpened(link));

    std::atomic<bool> done{false};
    std::thread chaos([&] {
        unsigned seed = 12345;
        while (!done) {
            seed = seed * 1103515245u + 12345u;
            std::this_thread::sleep_for(std::chrono::milliseconds(40 + (seed >> 16) % 120));
            if (done) break;
            Unplug();
            std::this_thread::sleep_for(std::chrono::milliseconds((seed >> 8) % 15));
            Plug();
        }
    });
    struct JoinAtEnd {
        std::atomic<bool>& done;
        std::thread& thread;
        ~JoinAtEnd()
        {
            done = true;
            thread.join();
        }
    } joinAtEnd{done, chaos};

    // As the device base sends: post a copy and wait, again and again, until the
    // acknowledgement comes; every copy left unacknowledged is sent again later.
    std::vector<Bytes> sent;
    for (int n = 0; n < 30 || sink.Count(EVT_LINK_LOST) < 3; ++n) {
        ASSERT_LT(n, 100000);
        const auto id = static_cast<unsigned char>(n);
        const Bytes command = n % 5 == 0 ? Counting(120 + n % 100) : Bytes{0x02, id, static_cast<unsigned char>(n >> 8), 0x01};
        link->ResetAck();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_LIMIT_MS);
        bool acknowledged = false;
        while (!acknowledged && std::chrono::steady_clock::now() < giveUp) {
            Post(command);
            acknowledged = link->WaitAck() == 0;
        }
        ASSERT_TRUE(acknowledged) << n;
        sent.push_back(command);
    }
    done = true;
    ASSERT_TRUE(WaitUntil([&] { return device->Plugged() && link->IsOpen(); }));
    // Every queued copy drains, so the device sees each command at least once and in order
    // (copies of one command may follow each other).
    ASSERT_TRUE(WaitUntil([&] { return !device->Commands().empty() && device->Commands().back() == sent.back(); }));
    std::vector<Bytes> distinct;
    for (const Bytes& c : device->Commands())
        if (distinct.empty() || distinct.back() != c) distinct.push_back(c);
    EXPECT_EQ(distinct, sent);
}
