/*
 * Drives FrameReceiver with reads of bytes and checks, through a recording consumer, which frames
 * it hands on and how many bytes each Feed call takes. A frame is a 0xBE start byte, a length
 * byte, that many payload bytes and a two-byte big-endian checksum: the 15-bit payload sum for
 * data frames, or that sum plus the start and length bytes for header frames. Feed stops at the
 * first byte it refuses while idle. CheckTimeout drops a frame left incomplete past
 * frameCompleteMs, and every case expects the receiver idle afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "link/frame_receiver.h"
#include "link/platform.h"
#include "link/timing.h"

namespace {
using Bytes = std::vector<unsigned char>;

// One delivered frame: header records whether OnHeaderFrame or OnDataFrame got it, so the two
// checksum variants can be told apart.
struct Delivery {
    bool header;
    Bytes payload;
    bool operator==(const Delivery&) const = default;
};

// Copies every frame the receiver hands on, in arrival order, so a case can compare the whole
// sequence at once.
class Recorder : public FrameConsumer {
public:
    void OnDataFrame(const unsigned char* p, int n) override { frames.push_back({false, Bytes(p, p + n)}); }
    void OnHeaderFrame(const unsigned char* p, int n) override { frames.push_back({true, Bytes(p, p + n)}); }
    std::vector<Delivery> frames;
};

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        for (unsigned char b : p) out.push_back(b);
    return out;
}

// ACK_DATA's checksum is 0x00FF, the lone payload byte. ACK_HEADER's is 0xFF + 0xBE + 0x01 =
// 0x01BE. PAIR's is 0x03 + 0x04 = 0x0007.
const Bytes ACK_DATA{0xBE, 0x01, 0xFF, 0x00, 0xFF};
const Bytes ACK_HEADER{0xBE, 0x01, 0xFF, 0x01, 0xBE};
const Bytes PAIR{0xBE, 0x02, 0x03, 0x04, 0x00, 0x07};

// taken is what Feed must return: the bytes consumed before the first byte refused while idle.
struct Case {
    const char* name;
    Bytes read;
    int taken;
    std::vector<Delivery> delivered;
};
}  // namespace

TEST(FrameReceiver, OneReadAtATime)
{
    // Back-to-back frames take 5 + 6 = 11 bytes. Zero padding after a frame, or a stray byte
    // before one, is refused while idle and ends the read there.
    const Case cases[] = {
        {"data-only acknowledgement", ACK_DATA, 5, {{false, {0xFF}}}},
        {"header-inclusive acknowledgement", ACK_HEADER, 5, {{true, {0xFF}}}},
        {"password query, header-inclusive", {0xBE, 0x02, 0x2C, 0xAA, 0x01, 0x96}, 6, {{true, {0x2C, 0xAA}}}},
        {"handshake, data-only", {0xBE, 0x04, 0xFC, 0x46, 0x57, 0x5F, 0x01, 0xF8}, 8,
         {{false, {0xFC, 0x46, 0x57, 0x5F}}}},
        {"reply, header-inclusive", {0xBE, 0x04, 0x5F, 0x4F, 0x4B, 0x5F, 0x02, 0x1A}, 8,
         {{true, {0x5F, 0x4F, 0x4B, 0x5F}}}},
        {"empty frame ends the read at its first checksum byte", {0xBE, 0x00, 0x00, 0x00, 0xBE}, 2, {}},
        {"wrong checksum", {0xBE, 0x02, 0x03, 0x04, 0x00, 0x08}, 6, {}},
        {"bit 7 of the high checksum byte is ignored", {0xBE, 0x01, 0xFF, 0x80, 0xFF}, 5, {{false, {0xFF}}}},
        {"two frames back to back", Cat({ACK_DATA, PAIR}), 11, {{false, {0xFF}}, {false, {0x03, 0x04}}}},
        {"padding hides a second frame", Cat({ACK_DATA, Bytes(3, 0), PAIR}), 5, {{false, {0xFF}}}},
        {"a stray byte first hides everything", Cat({Bytes{0x00}, ACK_DATA}), 0, {}},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        FrameReceiver receiver(&recorder);
        EXPECT_EQ(receiver.Feed(c.read.data(), static_cast<int>(c.read.size())), c.taken) << c.name;
        EXPECT_EQ(recorder.frames, c.delivered) << c.name;
        EXPECT_EQ(receiver.State(), RX_IDLE) << c.name;
    }
}

TEST(FrameReceiver, LongestFrameAndEveryByteValue)
{
    Recorder recorder;
    FrameReceiver receiver(&recorder);
    // 255 bytes of 0xFF sum to 65025 = 0xFE01. Kept to 15 bits that is 0x7E01, so the checksum
    // bytes are 0x7E and 0x01.
    Bytes frame(259, 0xFF);
    frame[0] = 0xBE;
    frame[257] = 0x7E;
    frame[258] = 0x01;
    EXPECT_EQ(receiver.Feed(frame.data(), static_cast<int>(frame.size())), 259);
    ASSERT_EQ(recorder.frames.size(), 1u);
    EXPECT_EQ(recorder.frames[0].payload, Bytes(255, 0xFF));

    // Start bytes and zeros inside a payload are payload.
    const Bytes inner{0xBE, 0x03, 0xBE, 0x00, 0xBE, 0x01, 0x7C};
    // The inner frame's checksum is 0xBE + 0x00 + 0xBE = 0x017C, matched as a data-only frame.
    EXPECT_EQ(receiver.Feed(inner.data(), 7), 7);
    ASSERT_EQ(recorder.frames.size(), 2u);
    EXPECT_EQ(recorder.frames[1].payload, (Bytes{0xBE, 0x00, 0xBE}));
}

TEST(FrameReceiver, FrameSplitOverReadsArrivesWhileInTime)
{
    Recorder recorder;
    FrameReceiver receiver(&recorder);
    Bytes frame{0xBE, 223};
    for (int i = 0; i < 223; ++i) frame.push_back(static_cast<unsigned char>(i));
    // The payload 0..222 sums to 223 * 222 / 2 = 24753 = 0x60B1, which fits in 15 bits, so the
    // mask changes nothing.
    const uint32_t sum = (223 * 222 / 2) & 0x7FFF;
    frame.push_back(static_cast<unsigned char>(sum >> 8));
    frame.push_back(static_cast<unsigned char>(sum & 0xFF));
    ASSERT_EQ(frame.size(), 227u);

    // The 227 bytes go out as three full 64-byte reports and a fourth holding 35 frame bytes and
    // 29 zeros. Feed must take only the frame bytes, and no timeout may fire between reads.
    for (size_t at = 0; at < frame.size(); at += 64) {
        const int n = static_cast<int>(std::min<size_t>(64, frame.size() - at));
        Bytes report(frame.begin() + static_cast<std::ptrdiff_t>(at),
                     frame.begin() + static_cast<std::ptrdiff_t>(at) + n);
        report.resize(64, 0);
        EXPECT_EQ(receiver.Feed(report.data(), 64), n);
        EXPECT_FALSE(receiver.CheckTimeout(TickCount()));
    }
    ASSERT_EQ(recorder.frames.size(), 1u);
    EXPECT_EQ(recorder.frames[0].payload.size(), 223u);
}

TEST(FrameReceiver, PartialFrameIsDroppedAfterItsDeadline)
{
    Recorder recorder;
    FrameReceiver receiver(&recorder);
    const Bytes head{0xBE, 0x03, 0x01};
    receiver.Feed(head.data(), 3);
    const uint32_t lenTick = TickCount();
    EXPECT_FALSE(receiver.CheckTimeout(lenTick));
    EXPECT_EQ(receiver.State(), RX_PAYLOAD);
    // A tick frameCompleteMs + 2 after the one read once Feed returned must count as late. The
    // receiver then drops the partial frame and is idle again.
    EXPECT_TRUE(receiver.CheckTimeout(lenTick + g_linkTimings.frameCompleteMs + 2));
    EXPECT_EQ(receiver.State(), RX_IDLE);

    // The rest of the frame is now stray bytes, refused at the first.
    const Bytes rest{0x02, 0x03, 0x00, 0x06};
    EXPECT_EQ(receiver.Feed(rest.data(), 4), 0);
    // A continuation that happens to begin with a start byte starts a new frame.
    receiver.Feed(ACK_DATA.data(), 5);
    EXPECT_EQ(recorder.frames, (std::vector<Delivery>{{false, {0xFF}}}));
    EXPECT_FALSE(receiver.CheckTimeout(lenTick + 1000000));  // idle: nothing to drop
}

TEST(FrameReceiver, StartByteWaitingForItsLengthTimesOutToo)
{
    Recorder recorder;
    FrameReceiver receiver(&recorder);
    const unsigned char start = 0xBE;
    // A lone start byte leaves the receiver waiting for the length, and it is timed by the same
    // frameCompleteMs bound.
    receiver.Feed(&start, 1);
    const uint32_t startTick = TickCount();
    EXPECT_FALSE(receiver.CheckTimeout(startTick));
    EXPECT_EQ(receiver.State(), RX_LENGTH);
    EXPECT_TRUE(receiver.CheckTimeout(startTick + g_linkTimings.frameCompleteMs + 2));
}

TEST(TickAfter, ReadsAcrossTheWrap)
{
    // TickAfter(a, b) holds only when a is strictly after b. Across the wrap, 5 counts as 21 ticks
    // after 0xFFFFFFF0.
    EXPECT_TRUE(TickAfter(101, 100));
    EXPECT_FALSE(TickAfter(100, 100));
    EXPECT_FALSE(TickAfter(99, 100));
    EXPECT_TRUE(TickAfter(5, 0xFFFFFFF0u));   // deadline just before the wrap, tick after it
    EXPECT_FALSE(TickAfter(0xFFFFFFF0u, 5));  // deadline just after the wrap
}
