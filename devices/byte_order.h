#pragma once
// The byte orders of the device protocol: integers of 1 to 4 bytes, most or least
// significant byte first. The caller makes sure the bytes are there.

#include <cstdint>

// The size bytes at in, most significant first.
inline uint32_t ReadBigEndian(const unsigned char* in, int size = 4)
{
    uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | in[i];
    return value;
}

// The size bytes at in, least significant first.
inline uint32_t ReadLittleEndian(const unsigned char* in, int size = 4)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | in[i];
    return value;
}

// Writes the low size bytes of value to out, most significant first.
inline void PutBigEndian(unsigned char* out, uint32_t value, int size = 4)
{
    for (int i = size - 1; i >= 0; --i, value >>= 8) out[i] = static_cast<unsigned char>(value);
}

// Writes the low size bytes of value to out, least significant first.
inline void PutLittleEndian(unsigned char* out, uint32_t value, int size = 4)
{
    for (int i = 0; i < size; ++i, value >>= 8) out[i] = static_cast<unsigned char>(value);
}
