#pragma once
// LinkFrame: start byte, length byte, payload, 15-bit checksum in two bytes, carried in
// 65-byte HID reports (report id 0 and 64 frame bytes).

#include <cstdint>

constexpr unsigned char FRAME_START = 0xBE;
constexpr unsigned char FRAME_ACK = 0xFF;
constexpr int LINK_REPORT_SIZE = 65;
// Frame bytes carried by one report (all of it but the report id).
constexpr int LINK_REPORT_BODY = LINK_REPORT_SIZE - 1;
// Start byte, length byte and the two checksum bytes around the payload.
constexpr int FRAME_OVERHEAD = 4;
constexpr uint32_t FRAME_CHECKSUM_MASK = 0x7FFF;
// The longest payload the length byte can describe.
constexpr int FRAME_MAX_PAYLOAD = 255;

// The checksum of a frame: the payload's byte sum, plus start byte and LEN when
// headerChecksum is set, modulo 0x8000.
uint32_t FrameChecksum(const unsigned char* payload, uint32_t length, bool headerChecksum);

// Encodes a frame of the low eight bits of length payload bytes into a new[] buffer of
// LEN + 4 bytes; headerChecksum adds 0xBE + LEN to the sum. *frameLength gets LEN + 4.
// A negative length encodes the empty frame. Never fails.
unsigned char* EncodeFrame(const unsigned char* payload, int length, bool headerChecksum,
                           uint32_t* frameLength);
