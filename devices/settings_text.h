#pragma once
// The text fields of setting writes and answers: a text goes to the device as its
// characters, one NUL and 0xFF up to the end of the field, and comes back up to its
// first 0xFF (the fifth generation also stops at 0x00).

// Writes src (NUL-terminated, read at most size bytes) into the size-byte field dst:
// the text, then one NUL and 0xFF filler when it is shorter. Returns size.
unsigned PadText(unsigned char* dst, const char* src, unsigned size);
// Copies at most size bytes from src to dst; a 0xFF ends the copy and becomes NUL.
// Returns 1 when a 0xFF was found, 0 when size bytes passed without one (no NUL added).
int UnpadText(char* dst, const unsigned char* src, unsigned size);
// As UnpadText, but 0x00 ends the copy as well; without either, dst[size - 1] becomes
// NUL. Returns 1 when a terminator was found, else 0. Writes nothing when size is 0.
int UnpadTextEx(char* dst, const unsigned char* src, unsigned size);
