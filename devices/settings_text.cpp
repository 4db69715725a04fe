/*
 * Turns model texts into fixed-size wire fields and back; both unpadders share one copy loop and
 * differ only in whether 0x00 ends the text.
 */
#include "devices/settings_text.h"

unsigned PadText(unsigned char* dst, const char* src, unsigned size)
{
    unsigned i = 0;
    for (; i < size && src[i] != '\0'; ++i)
        dst[i] = static_cast<unsigned char>(src[i]);
    // Example: "ab" in a 5-byte field gives a, b, 0x00, 0xFF, 0xFF, while a text that fills the
    // field gets no NUL.
    if (i < size)
        dst[i++] = 0x00;
    for (; i < size; ++i)
        dst[i] = 0xFF;
    return size;
}

namespace {

// The copy both unpadders share; `stopAtNul` makes 0x00 a terminator as well.
int Unpad(char* dst, const unsigned char* src, unsigned size, bool stopAtNul)
{
    for (unsigned i = 0; i < size; ++i) {
        if (src[i] == 0xFF || (stopAtNul && src[i] == 0x00)) {
            dst[i] = '\0';
            return 1;
        }
        dst[i] = static_cast<char>(src[i]);
    }
    return 0;
}

}  // namespace

int UnpadText(char* dst, const unsigned char* src, unsigned size)
{
    return Unpad(dst, src, size, false);
}

int UnpadTextEx(char* dst, const unsigned char* src, unsigned size)
{
    const int found = Unpad(dst, src, size, true);
    // Overwrites the last copied byte so that dst still ends in NUL.
    if (!found && size > 0)
        dst[size - 1] = '\0';
    return found;
}
