#pragma once
// LinkFrame: start byte, length byte, payload, 15-bit checksum in two bytes, carried in
// 65-byte HID reports (report id 0 and 64 frame bytes).

#include <cstdint>

constexpr unsigned char FRAME_START = 0xBE;
constexpr unsigned char FRAME_ACK = 0xFF;
constexpr int LINK_REPORT_SIZE = 65;

// Encodes a frame of the low eight bits of length payload bytes into a new[] buffer of
// LEN + 4 bytes; headerChecksum adds 0xBE + LEN to the sum. *frameLength gets LEN + 4.
unsigned char* EncodeFrame(const unsigned char* payload, int length, bool headerChecksum,
                           uint32_t* frameLength);
