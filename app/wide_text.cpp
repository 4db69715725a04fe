/*
 * Converts text between 8-bit and wide characters byte by byte, and parses dotted numbers through
 * FoldDottedNumbers.
 */
#include "app/wide_text.h"

#include "devices/device_info_text.h"

void WidenText(wchar_t* dst, size_t capacity, const char* src)
{
    // Zero capacity leaves no room even for the terminator, so dst is left untouched.
    if (capacity == 0) return;
    size_t i = 0;
    for (; i + 1 < capacity && src[i] != '\0'; ++i)
        dst[i] = static_cast<wchar_t>(static_cast<unsigned char>(src[i]));
    // i stops at capacity - 1 at most, so capacity 4 and "abcdef" give "abc".
    dst[i] = L'\0';
}

void NarrowCopy(char* dst, const wchar_t* src, size_t count)
{
    for (size_t i = 0; i < count; ++i) dst[i] = static_cast<char>(src[i] & 0xFF);
}

uint32_t ParseDottedNumber(const char* text)
{
    return FoldDottedNumbers(text, false);
}
