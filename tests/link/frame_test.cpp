/*
 * Checks EncodeFrame against worked frames. Each frame is start byte 0xBE, the length's low eight
 * bits, the payload, then a big-endian checksum kept to 15 bits. The checksum sums the payload
 * alone, or in the header-inclusive variant the payload plus 0xBE and the length byte.
 */
#include <gtest/gtest.h>

#include <vector>

#include "link/frame.h"

namespace {
using Bytes = std::vector<unsigned char>;

// EncodeFrame returns a new[] buffer and writes its size to frameLength. The helper copies the
// bytes out and frees the buffer with delete[]. length may differ from the payload's size.
Bytes Encode(const Bytes& payload, bool header, int length)
{
    uint32_t frameLength = 0;
    unsigned char* frame = EncodeFrame(payload.data(), length, header, &frameLength);
    Bytes out(frame, frame + frameLength);
    delete[] frame;
    return out;
}
Bytes Encode(const Bytes& payload, bool header)
{
    return Encode(payload, header, static_cast<int>(payload.size()));
}

struct Example {
    Bytes payload;
    Bytes dataOnly;
    Bytes headerInclusive;
};

// For example, 0x2C + 0xAA = 0x00D6 data-only, and 0xD6 + 0xBE + 0x02 = 0x0196 header-inclusive.
// The empty payload sums to zero, or to the start byte alone.
const Example EXAMPLES[] = {
    {{0xFF}, {0xBE, 0x01, 0xFF, 0x00, 0xFF}, {0xBE, 0x01, 0xFF, 0x01, 0xBE}},
    {{0x03, 0x04}, {0xBE, 0x02, 0x03, 0x04, 0x00, 0x07}, {0xBE, 0x02, 0x03, 0x04, 0x00, 0xC7}},
    {{0x2C, 0xAA}, {0xBE, 0x02, 0x2C, 0xAA, 0x00, 0xD6}, {0xBE, 0x02, 0x2C, 0xAA, 0x01, 0x96}},
    {{0xFC}, {0xBE, 0x01, 0xFC, 0x00, 0xFC}, {0xBE, 0x01, 0xFC, 0x01, 0xBB}},
    {{0xFC, 0x46, 0x57, 0x5F},
     {0xBE, 0x04, 0xFC, 0x46, 0x57, 0x5F, 0x01, 0xF8},
     {0xBE, 0x04, 0xFC, 0x46, 0x57, 0x5F, 0x02, 0xBA}},
    {{0x5F, 0x4F, 0x4B, 0x5F},
     {0xBE, 0x04, 0x5F, 0x4F, 0x4B, 0x5F, 0x01, 0x58},
     {0xBE, 0x04, 0x5F, 0x4F, 0x4B, 0x5F, 0x02, 0x1A}},
    {{}, {0xBE, 0x00, 0x00, 0x00}, {0xBE, 0x00, 0x00, 0xBE}},
};
}  // namespace

TEST(EncodeFrame, WorkedExamplesInBothVariants)
{
    for (const Example& e : EXAMPLES) {
        EXPECT_EQ(Encode(e.payload, false), e.dataOnly);
        EXPECT_EQ(Encode(e.payload, true), e.headerInclusive);
    }
}

TEST(EncodeFrame, LongestPayloadWrapsTheSumAt15Bits)
{
    const Bytes payload(255, 0xFF);
    Bytes expected(259, 0xFF);
    expected[0] = 0xBE;
    expected[257] = 0x7E;
    expected[258] = 0x01;
    EXPECT_EQ(Encode(payload, false), expected);

    // With the header, 65025 + 0xBE + 0xFF = 65470 = 0xFFBE, masked to 0x7FBE.
    const Bytes header = Encode(payload, true);
    ASSERT_EQ(header.size(), 259u);
    EXPECT_EQ(header[257], 0x7F);
    EXPECT_EQ(header[258], 0xBE);
}

TEST(EncodeFrame, KeepsOnlyTheLowEightBitsOfTheLength)
{
    Bytes payload(260);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<unsigned char>(i + 1);
    // 260 & 0xFF = 4, so only the first four bytes go out, and they sum to 1 + 2 + 3 + 4 = 0x0A.
    EXPECT_EQ(Encode(payload, false), (Bytes{0xBE, 0x04, 1, 2, 3, 4, 0x00, 0x0A}));
    // A negative length cannot reach past the payload: it encodes the empty frame.
    EXPECT_EQ(Encode(payload, false, -1), (Bytes{0xBE, 0x00, 0x00, 0x00}));
}
