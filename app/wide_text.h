#pragma once
// Copies of 8-bit texts into the wide-character fields of DeviceRecord.

#include <cstddef>

// Widens src one character per character into dst (room for capacity characters) and
// terminates it; a longer src is cut to capacity - 1 characters. Returns nothing.
void WidenText(wchar_t* dst, size_t capacity, const char* src);

template <size_t N>
void WidenText(wchar_t (&dst)[N], const char* src)
{
    WidenText(dst, N, src);
}
