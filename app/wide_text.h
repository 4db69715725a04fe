#pragma once
// Copies of 8-bit texts into the wide-character fields of DeviceRecord.

#include <cstddef>
#include <cstdint>

// Widens src one character per character into dst (room for capacity characters) and
// terminates it; a longer src is cut to capacity - 1 characters. Returns nothing.
void WidenText(wchar_t* dst, size_t capacity, const char* src);

template <size_t N>
void WidenText(wchar_t (&dst)[N], const char* src)
{
    WidenText(dst, N, src);
}

// Copies the low byte of each of the first count characters of src into dst; writes no
// terminator. Returns nothing.
void NarrowCopy(char* dst, const wchar_t* src, size_t count);

// The value of a dotted number "a.b.c" as ((a * 256) + b) * 256 + c (modulo 2^32);
// characters that are neither digits nor points are skipped. 0 for an empty text.
uint32_t ParseDottedNumber(const char* text);
