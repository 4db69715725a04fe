#pragma once
// The routines that turn what a device reports about itself into texts: the firmware
// identifier of the identification message, the IMEI, the serial number of the module
// information, and a few helpers for dotted version numbers. Every routine is given the
// length of what it may read and reads nothing beyond it.

#include <cstddef>
#include <cstdint>

#include <wx/string.h>

#include "devices/module_info.h"

// Folds the decimal numbers of a dotted text into one value, the last number lowest:
// each step is value * 256 + number (modulo 2^32), the number cut to its low eight bits
// when cutToByte is set. Characters other than digits and points are skipped.
uint32_t FoldDottedNumbers(const char* text, bool cutToByte);

// Copies text 4 of an identification message (payload with its id byte, length bytes)
// into IdTextBuffer, which it clears first. True once the NUL that closes text 4 lies
// within the message and at byte 200 or earlier; false otherwise, leaving what was
// copied. The caller holds ProbeLock when another thread may read the buffer.
bool ExtractIdText(const unsigned char* payload, int length);
// As ExtractIdText, then appends "-" and, for a message longer than 55 bytes, text 5.
// False when text 4, or text 5 of a long message, is not closed in time.
bool ExtractIdTextEx(const unsigned char* payload, int length);
// The bytes up to the first NUL, at most n of them, read as ISO-8859-1.
wxString Latin1(const char* bytes, size_t n);
// Widens at most n bytes up to the first NUL into out, each with its sign extended to
// 16 bits (0xE9 gives 0xFFE9), and terminates; out holds n + 1 characters.
void WidenText(wchar_t* out, const unsigned char* bytes, size_t n);
// The serial number of a fifth-generation module-information block: bytes 0-5, 14-15
// and 18-23 as ISO-8859-1, ending early at a NUL.
wxString ModuleInfoText(const ModuleInfo& block);
// The first start position below count at which the pattern occurs in data; -1 when
// none. data must hold count + patternLength - 1 bytes.
int FindPattern(const unsigned char* data, const unsigned char* pattern, int patternLength,
                int count);
// "a.b.c.d" of four bytes as unsigned decimals.
wxString FormatDottedVersion(const uint8_t bytes[4]);
// Dotted decimal numbers packed eight bits each, the last lowest; characters other than
// digits and dots are skipped. "1.2.3.4" gives 0x01020304.
uint32_t ParseDottedVersion(const char* text);
// Copies the low byte of each character of src up to its first zero character; writes
// no terminator.
void NarrowText(char* dst, const wchar_t* src);
// Copies the low bytes of at most n characters of src, stopping at a zero character;
// writes a NUL only when it copied all n.
void NarrowTextN(char* dst, const wchar_t* src, size_t n);
