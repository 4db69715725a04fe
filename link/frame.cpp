/*
 * Builds LinkFrames: EncodeFrame lays out start byte, length byte, payload and the two-byte
 * checksum that FrameChecksum computes, high byte first.
 */
#include "link/frame.h"

#include <cstring>

uint32_t FrameChecksum(const unsigned char* payload, uint32_t length, bool headerChecksum)
{
    // With headerChecksum, payload {1,2,3} sums 0xBE + 3 + 6 = 0xC7; without it, the sum is 6.
    uint32_t sum = headerChecksum ? FRAME_START + length : 0;
    for (uint32_t i = 0; i < length; ++i) sum += payload[i];
    return sum & FRAME_CHECKSUM_MASK;
}

unsigned char* EncodeFrame(const unsigned char* payload, int length, bool headerChecksum,
                           uint32_t* frameLength)
{
    // Only the low eight bits fit the length byte; callers stay at 255 bytes or less.
    const uint32_t len = length < 0 ? 0 : static_cast<uint32_t>(length) & 0xFF;
    auto* frame = new unsigned char[len + FRAME_OVERHEAD];
    frame[0] = FRAME_START;
    frame[1] = static_cast<unsigned char>(len);
    if (len > 0) std::memcpy(frame + 2, payload, len);
    const uint32_t checksum = FrameChecksum(payload, len, headerChecksum);
    // The checksum is masked to 15 bits, so bit 7 of this high byte is always clear.
    frame[len + 2] = static_cast<unsigned char>(checksum >> 8);
    frame[len + 3] = static_cast<unsigned char>(checksum & 0xFF);
    *frameLength = len + FRAME_OVERHEAD;
    return frame;
}
