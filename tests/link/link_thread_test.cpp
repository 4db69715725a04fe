/*
 * Tests a CommunicationThread against a simulated USB bus: the fixture's device and other
 * sim::SimLinkDevice objects are plugged and unplugged through sim::SimBus, packets are posted to
 * the link's queue, and what the link does shows up as reports the device records and as events
 * collected by the fixture's sink. Frames seen here are 0xBE, a payload length, the payload and
 * two trailing bytes, cut into reports that each carry up to 64 frame bytes after a zero byte. A
 * queued frame waits for the acknowledgement of the one before and is written again while none
 * comes. Timings come from the global g_linkTimings, which single tests shorten or stretch.
 */
#include "tests/link/link_fixture.h"

#include <cwchar>

using namespace linktest;

namespace {
// Builds the report expected for a frame that fits one report: LINK_REPORT_SIZE zero bytes with
// the frame copied from index 1, so byte 0 stays zero; a 6-byte frame fills bytes 1 to 6 and the
// rest stays zero.
Bytes Report(const Bytes& frameBytes)
{
    Bytes report(LINK_REPORT_SIZE, 0);
    std::copy(frameBytes.begin(), frameBytes.end(), report.begin() + 1);
    return report;
}
}  // namespace

TEST_F(LinkTest, OpensThePluggedDeviceAndPostsOpenedAfterThePause)
{
    // A 60 ms pause is long enough to measure between plugging and IsOpen, yet keeps the test
    // short.
    g_linkTimings.openPauseMs = 60;
    CommunicationThread* link = StartLink();
    // Nothing to open yet: the link keeps trying and says nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(link->IsOpen());
    EXPECT_TRUE(sink.Events().empty());

    // Taken before Plug, so the span checked below covers the whole pause after the open.
    const auto plugged = std::chrono::steady_clock::now();
    Plug();
    // IsOpen never reports the link open before the pause that follows the open is over.
    ASSERT_TRUE(WaitUntil([&] { return link->IsOpen(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - plugged, std::chrono::milliseconds(60));
    ASSERT_TRUE(sink.WaitCount(EVT_LINK_OPENED, 1));
    const LinkEvent event = sink.Events().front();
    // The opened event's id is the serial of the opened device, 12345678, and its value is 0.
    EXPECT_EQ(event.id, 12345678);
    EXPECT_EQ(event.value, 0);
}

TEST_F(LinkTest, OpensOnlyTheDeviceWithTheRecordsSerial)
{
    // Same vendor id but serial 87654321: the device is on the bus, yet the link must never open
    // it.
    auto other = std::make_shared<sim::SimLinkDevice>(USB_VENDOR_ID, 8, L"87654321", L"Other");
    sim::SimBus::Instance().Plug(other);
    CommunicationThread* link = StartLink();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(link->IsOpen());
    EXPECT_EQ(other->OpenCount(), 0);
    Plug();
    EXPECT_TRUE(WaitOpened(link));
}

TEST_F(LinkTest, QueuedPacketIsFramedSentAndAcknowledged)
{
    Plug();
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitOpened(link));
    // ResetAck clears any earlier acknowledgement, so WaitAck returns for this packet's
    // acknowledgement only.
    link->ResetAck();
    Post({0x2C, 0xAA});
    EXPECT_EQ(link->WaitAck(), 0);
    const auto reports = device->WrittenReports();
    ASSERT_EQ(reports.size(), 1u);
    // The 2-byte packet becomes one frame in one report: 0xBE, the length 2, the payload, then two
    // trailing bytes.
    EXPECT_EQ(reports[0], Report({0xBE, 0x02, 0x2C, 0xAA, 0x00, 0xD6}));
    // Nothing outstanding: no resend follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * g_linkTimings.resendSecondMs));
    EXPECT_EQ(device->ReportsWritten(), 1u);
}

TEST_F(LinkTest, HeaderChecksumLinkSendsHeaderInclusiveFrames)
{
    Plug();
    // The header-checksum variant framing the same payload as the previous test: only the two
    // trailing bytes differ.
    CommunicationThread* link = StartLink(true);
    ASSERT_TRUE(WaitOpened(link));
    Post({0x2C, 0xAA});
    ASSERT_TRUE(WaitUntil([&] { return device->ReportsWritten() >= 1; }));
    EXPECT_EQ(device->WrittenReports()[0], Report({0xBE, 0x02, 0x2C, 0xAA, 0x01, 0x96}));
}

TEST_F(LinkTest, QueuedFramesWaitForTheAcknowledgementOfTheOneBefore)
{
    // Without auto-ack the device acknowledges only on SendAck, so the test decides when the next
    // frame may go.
    device->SetAutoAck(false);
    Plug();
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitOpened(link));
    Post({0x01, 0x10, 0x01});
    Post({0x01, 0x11, 0x02});
    Post({0x01, 0x12, 0x03});
    ASSERT_TRUE(WaitUntil([&] { return CommandCount() >= 1; }));
    // The extra 30 ms gives a second frame time to appear if the link did not wait for the
    // acknowledgement.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(device->Commands(), (std::vector<Bytes>{{0x01, 0x10, 0x01}}));

    // Each SendAck releases one more queued packet: two commands after the first, three after the
    // second.
    for (size_t n = 2; n <= 3; ++n) {
        device->SendAck();
        ASSERT_TRUE(WaitUntil([&] { return CommandCount() >= n; }));
    }
    EXPECT_EQ(device->Commands(), (std::vector<Bytes>{{0x01, 0x10, 0x01}, {0x01, 0x11, 0x02}, {0x01, 0x12, 0x03}}));
    // The third frame is still outstanding, so this last acknowledgement is the one WaitAck sees.
    link->ResetAck();
    device->SendAck();
    EXPECT_EQ(link->WaitAck(), 0);
}

TEST_F(LinkTest, UnacknowledgedFrameIsWrittenAgainAfterTwoToThreeSeconds)
{
    // The report callback and the checks below run on different threads, hence the mutex around
    // times.
    std::vector<std::chrono::steady_clock::time_point> times;
    std::mutex mutex;
    // Passes each written report to the base device first, so Commands still counts it, then
    // stamps its time.
    struct Timed : sim::SimLinkDevice {
        using SimLinkDevice::SimLinkDevice;
        std::function<void()> onReport;
        void OnReport(const unsigned char* r, size_t n) override
        {
            SimLinkDevice::OnReport(r, n);
            onReport();
        }
    };
    auto timed = std::make_shared<Timed>(USB_VENDOR_ID, 8, L"12345678", L"Timed");
    timed->SetAutoAck(false);
    timed->onReport = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        times.push_back(std::chrono::steady_clock::now());
    };
    sim::SimBus::Instance().Plug(timed);
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitOpened(link));
    Post({0x03, 0x07});
    // Four commands are the first write and three resends of the same frame.
    ASSERT_TRUE(WaitUntil([&] { return timed->Commands().size() >= 4; }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Each gap between two successive reports must be at least two resend periods.
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(2 * g_linkTimings.resendSecondMs));
    }
    for (const Bytes& c : timed->Commands()) EXPECT_EQ(c, (Bytes{0x03, 0x07}));
    // After the acknowledgement, five more resend periods pass without one new report: the
    // acknowledgement ends the resending.
    timed->SendAck();
    ASSERT_TRUE(WaitUntil([&] { return link->WaitAck() == 0; }));
    const size_t sent = timed->ReportsWritten();
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * g_linkTimings.resendSecondMs));
    EXPECT_EQ(timed->ReportsWritten(), sent);
}

TEST_F(LinkTest, AcknowledgementWithNothingOutstandingOnlySetsTheEvent)
{
    Plug();
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitOpened(link));
    link->ResetAck();
    device->SendAck();
    EXPECT_EQ(link->WaitAck(), 0);
    EXPECT_EQ(device->ReportsWritten(), 0u);
    EXPECT_EQ(sink.Count(EVT_LINK_FRAME), 0);
    // The next packet goes out as usual.
    Post({0x0D});
    EXPECT_EQ(link->WaitAck(), 0);
    EXPECT_EQ(device->Commands(), (std::vector<Bytes>{{0x0D}}));
}

TEST_F(LinkTest, ReceivedFramesArePostedAsOwnedCopies)
{
    Plug();
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitOpened(link));
    // Three frames from the device: a short one, one of 255 bytes and one sent with the header
    // flag, which arrives as EVT_LINK_HEADER_FRAME; the payloads compared later must be the link's
    // own copies.
    device->SendFrame({0x4C, 0x02});
    device->SendFrame(Bytes(255, 0x5A));
    device->SendFrame({0x5F, 0x4F, 0x4B, 0x5F}, true);
    ASSERT_TRUE(sink.WaitCount(EVT_LINK_HEADER_FRAME, 1));
    std::vector<LinkEvent> frames;
    // Other events, such as the opened one, are left out so indices follow the frames.
    for (const LinkEvent& e : sink.Events())
        if (e.type == EVT_LINK_FRAME || e.type == EVT_LINK_HEADER_FRAME) frames.push_back(e);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].type, EVT_LINK_FRAME);
    EXPECT_EQ(frames[0].id, 12345678);
    // A frame event's value is the payload length, here 2.
    EXPECT_EQ(frames[0].value, 2);
    EXPECT_EQ(frames[0].payload, (Bytes{0x4C, 0x02}));
    EXPECT_EQ(frames[1].payload, Bytes(255, 0x5A));
    EXPECT_EQ(frames[2].type, EVT_LINK_HEADER_FRAME);
    EXPECT_EQ(frames[2].payload, (Bytes{0x5F, 0x4F, 0x4B, 0x5F}));
}

TEST_F(LinkTest, ResultItemsBecomeResultEventsOnASinkLinkAndUnusableItemsAreDropped)
{
    Plug();
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitOpened(link));
    // Four-byte result items are read as little-endian signed values: 02 00 00 00 gives 2 and FE
    // FF FF FF gives -2, each posted with id -1.
    Post({0x02, 0x00, 0x00, 0x00}, PACKET_RESULT);
    Post({0xFE, 0xFF, 0xFF, 0xFF}, PACKET_RESULT);
    Post({0x05}, PACKET_RESULT);  // too short to hold a result: dropped
    Post({0x09, 0x09}, 7);        // unknown type: dropped
    Post(Bytes(256, 0x01));       // longer than a frame can carry: dropped, not cut short
    Post({});                     // nothing to send: dropped
    Post({0x0D});
    // The trailing {0x0D} is the only item that reaches the device; waiting for it means the items
    // queued before it were already handled.
    ASSERT_TRUE(WaitUntil([&] { return CommandCount() == 1; }));
    ASSERT_EQ(sink.Count(EVT_LINK_RESULT), 2);
    std::vector<int> results;
    for (const LinkEvent& e : sink.Events())
        if (e.type == EVT_LINK_RESULT) {
            EXPECT_EQ(e.id, -1);
            results.push_back(e.value);
        }
    EXPECT_EQ(results, (std::vector<int>{2, -2}));
    EXPECT_EQ(device->Commands(), (std::vector<Bytes>{{0x0D}}));
}

TEST_F(LinkTest, PacketsQueuedWhileClosedGoOutOnceOpen)
{
    CommunicationThread* link = StartLink();
    Post({0x0D});
    Post({0x0E});
    // Both packets must sit in the queue while no device is present before the device arrives.
    ASSERT_TRUE(WaitUntil([&] { return queue.IsOk() && !link->IsOpen(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Plug();
    ASSERT_TRUE(WaitUntil([&] { return CommandCount() == 2; }));
    EXPECT_EQ(device->Commands(), (std::vector<Bytes>{{0x0D}, {0x0E}}));
}

TEST_F(LinkTest, LossIsReportedAndTheLinkOpensAgain)
{
    Plug();
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitOpened(link));
    Unplug();
    ASSERT_TRUE(sink.WaitCount(EVT_LINK_LOST, 1));
    EXPECT_FALSE(link->IsOpen());
    Plug();
    ASSERT_TRUE(WaitOpened(link, 2));
    std::vector<wxEventType> order;
    for (const LinkEvent& e : sink.Events()) order.push_back(e.type);
    // Exactly open, lost, open, with no other event between them.
    EXPECT_EQ(order, (std::vector<wxEventType>{EVT_LINK_OPENED, EVT_LINK_LOST, EVT_LINK_OPENED}));
    // And it still works.
    link->ResetAck();
    Post({0x0D});
    EXPECT_EQ(link->WaitAck(), 0);
}

// A refused write (a stalled endpoint) loses the link, which opens the device again at
// once: no open missed it. A device that left makes the link's opens miss until it is
// back: only those tell that it was gone.
TEST_F(LinkTest, OnlyAnOpenThatFindsNoDeviceIsMissed)
{
    Plug();
    CommunicationThread* link = StartLink(true);
    ASSERT_TRUE(WaitOpened(link));
    // Refusing writes loses the link while the device stays plugged, so the next open finds it and
    // the missed-open count must not move.
    const uint32_t missed = link->MissedOpenCount();
    device->SetWritesFail(true);
    EXPECT_EQ(link->BuildAndSendFrame(Bytes{0xFC}.data(), 1), -1);
    ASSERT_TRUE(sink.WaitCount(EVT_LINK_LOST, 1));
    device->SetWritesFail(false);
    ASSERT_TRUE(WaitOpened(link, 2));
    EXPECT_EQ(device->RefusedWrites(), 1);
    EXPECT_EQ(link->MissedOpenCount(), missed);

    // With the device gone every open attempt finds nothing, and each such attempt raises the
    // missed-open count.
    Unplug();
    ASSERT_TRUE(sink.WaitCount(EVT_LINK_LOST, 2));
    ASSERT_TRUE(WaitUntil([&] { return link->MissedOpenCount() > missed; }));
    Plug();
    ASSERT_TRUE(WaitOpened(link, 3));
}

TEST_F(LinkTest, FrameOutWholeBeforeALossIsRestartedByAnEmptyReport)
{
    // Stretching the resend period keeps resends out of the count: after the reopen the only new
    // report is the restart.
    g_linkTimings.resendSecondMs = 100000;  // no resend while the device is away
    device->SetAutoAck(false);
    Plug();
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitOpened(link));
    Post({0x2C, 0xAA});
    ASSERT_TRUE(WaitUntil([&] { return CommandCount() == 1; }));
    Unplug();
    ASSERT_TRUE(sink.WaitCount(EVT_LINK_LOST, 1));
    // Counted after the loss, so the comparison sees only what the reopen writes.
    const size_t before = device->ReportsWritten();
    Plug();
    ASSERT_TRUE(WaitOpened(link, 2));
    ASSERT_TRUE(WaitUntil([&] { return device->ReportsWritten() == before + 1; }));
    // The restart report is LINK_REPORT_SIZE zero bytes.
    EXPECT_EQ(device->WrittenReports().back(), Bytes(LINK_REPORT_SIZE, 0));
    // The frame sent before the loss is still outstanding after the reopen; its acknowledgement
    // sets the event.
    link->ResetAck();
    device->SendAck();
    EXPECT_EQ(link->WaitAck(), 0);
}

TEST_F(LinkTest, DirectSendsWriteAtOnceWithTheLinksVariant)
{
    CommunicationThread* link = StartLink(true);
    // Closed (the device is not there yet, so the link cannot be opening it): nothing
    // is written.
    EXPECT_EQ(link->BuildAndSendFrame(Bytes{0xFC}.data(), 1), -1);
    Plug();
    ASSERT_TRUE(WaitOpened(link));
    EXPECT_EQ(device->ReportsWritten(), 0u);
    // 260 bytes is more than a frame carries, so nothing is written.
    EXPECT_EQ(link->BuildAndSendFrame(Bytes(260, 0x01).data(), 260), -1);  // too long: not sent
    EXPECT_EQ(device->ReportsWritten(), 0u);
    const Bytes handshake{0xFC, 0x46, 0x57, 0x5F};
    EXPECT_EQ(link->BuildAndSendFrame(handshake.data(), 4), -1);
    ASSERT_EQ(device->ReportsWritten(), 1u);
    // A 4-byte payload gives an 8-byte frame: 0xBE, the length 4, the payload, two trailing bytes;
    // it is written at once, without the queue.
    EXPECT_EQ(device->WrittenReports()[0], Report({0xBE, 0x04, 0xFC, 0x46, 0x57, 0x5F, 0x02, 0xBA}));
}

// A frame tied to one open of the link goes out only while the link still holds that
// open: after the device dropped and was opened again, nothing of it is written.
TEST_F(LinkTest, FrameTiedToAnOpenGoesOnlyToThatOpen)
{
    CommunicationThread* link = StartLink(true);
    const Bytes handshake{0xFC, 0x46, 0x57, 0x5F};
    // Before any open, a frame tied to open count 0 is refused.
    EXPECT_FALSE(link->SendFrameOnOpen(handshake.data(), 4, 0)) << "closed";
    Plug();
    ASSERT_TRUE(WaitOpened(link));
    // OpenCount names the current open; frames tied to it go out only while that open lasts.
    const uint32_t first = link->OpenCount();
    EXPECT_TRUE(link->SendFrameOnOpen(handshake.data(), 4, first));
    EXPECT_EQ(device->ReportsWritten(), 1u);
    EXPECT_FALSE(link->SendFrameOnOpen(Bytes(260, 0x01).data(), 260, first)) << "too long for a frame";

    Unplug();
    ASSERT_TRUE(sink.WaitCount(EVT_LINK_LOST, 1));
    Plug();
    ASSERT_TRUE(WaitOpened(link, 2));
    ASSERT_NE(link->OpenCount(), first);
    const size_t before = device->ReportsWritten();
    // 200 payload bytes plus 4 framing bytes make 204: 64 + 64 + 64 + 12, so four reports.
    const Bytes line(200, 0x31);  // a frame of several reports
    EXPECT_FALSE(link->SendFrameOnOpen(line.data(), static_cast<int>(line.size()), first));
    EXPECT_EQ(device->ReportsWritten(), before) << "nothing to an open nobody looked at";
    EXPECT_TRUE(link->SendFrameOnOpen(line.data(), static_cast<int>(line.size()), link->OpenCount()));
    EXPECT_EQ(device->ReportsWritten(), before + 4);
}

TEST_F(LinkTest, WriteReportsCutsFramesInto64ByteReports)
{
    CommunicationThread* link = StartLink();
    // WriteReports returns 0 while no device is open.
    EXPECT_EQ(link->WriteReports(Bytes(10, 1).data(), 10), 0);  // closed: no device yet
    Plug();
    ASSERT_TRUE(WaitOpened(link));
    struct Case {
        size_t frameBytes;
        std::vector<size_t> pieces;
    };
    // Frame length against the report pieces expected: at most 64 frame bytes per report, so 65
    // splits into 64 and 1, and 259 (a 255-byte payload framed) into four full pieces and 3.
    const Case cases[] = {{4, {4}}, {64, {64}}, {65, {64, 1}}, {227, {64, 64, 64, 35}}, {259, {64, 64, 64, 64, 3}}};
    for (const Case& c : cases) {
        Bytes frame(c.frameBytes);
        // Bytes numbered from 1, so a piece placed at the wrong offset shows in the comparison.
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i + 1);
        const size_t before = device->ReportsWritten();
        // A successful write returns LINK_REPORT_SIZE.
        EXPECT_EQ(link->WriteReports(frame.data(), static_cast<int>(frame.size())), LINK_REPORT_SIZE);
        const auto reports = device->WrittenReports();
        ASSERT_EQ(reports.size() - before, c.pieces.size()) << c.frameBytes;
        size_t at = 0;
        for (size_t r = 0; r < c.pieces.size(); ++r) {
            // Each expected report: a zero byte, the piece, then zero padding up to
            // LINK_REPORT_SIZE.
            Bytes expected(LINK_REPORT_SIZE, 0);
            std::copy(frame.begin() + static_cast<std::ptrdiff_t>(at),
                      frame.begin() + static_cast<std::ptrdiff_t>(at + c.pieces[r]), expected.begin() + 1);
            EXPECT_EQ(reports[before + r], expected) << c.frameBytes << " report " << r;
            at += c.pieces[r];
        }
    }
    // The same layout without the lock.
    const size_t before = device->ReportsWritten();
    // WriteReportsUnlocked splits the same way: 65 bytes go out as two reports.
    EXPECT_EQ(link->WriteReportsUnlocked(Bytes(65, 7).data(), 65), LINK_REPORT_SIZE);
    EXPECT_EQ(device->ReportsWritten(), before + 2);
}

TEST_F(LinkTest, SendFrameAndWaitTriesThreeTimes)
{
    // A 50 ms acknowledgement wait keeps the three failed tries short.
    g_linkTimings.ackWaitMs = 50;
    Plug();
    CommunicationThread* link = StartLink();
    ASSERT_TRUE(WaitOpened(link));
    const Bytes query{0x2C, 0xAA};
    EXPECT_EQ(link->SendFrameAndWait(query.data(), 2), 0);
    EXPECT_EQ(CommandCount(), 1u);

    device->SetAutoAck(false);
    // Without acknowledgements the query is written three times, so the count goes from 1 to 4 and
    // the result is -1.
    EXPECT_EQ(link->SendFrameAndWait(query.data(), 2), -1);
    EXPECT_EQ(CommandCount(), 4u);
}

TEST(LinkDeadlines, CountWholeSecondsAndTicks)
{
    // With a second set to 1000 ms the deadlines below count in real seconds.
    g_linkTimings.resendSecondMs = 1000;
    int32_t deadline = 0;
    // A deadline two seconds ahead has not passed; the value three below it counts as passed.
    CommunicationThread::SetDeadline(&deadline, 2);
    EXPECT_FALSE(CommunicationThread::DeadlinePassed(deadline));
    EXPECT_TRUE(CommunicationThread::DeadlinePassed(deadline - 3));

    uint32_t tick = 0;
    // A tick deadline 100000 ms ahead has not passed; one set 0 ms ahead passes promptly.
    CommunicationThread::SetTickDeadline(&tick, 100000);
    EXPECT_FALSE(CommunicationThread::TickDeadlinePassed(tick));
    CommunicationThread::SetTickDeadline(&tick, 0);
    EXPECT_TRUE(WaitUntil([&] { return CommunicationThread::TickDeadlinePassed(tick); }));
    // g_linkTimings is global; restoring the defaults keeps the 1000 ms second out of later tests.
    g_linkTimings = LinkTimings();
}
