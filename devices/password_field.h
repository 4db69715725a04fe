#pragma once
// The 16-byte password field of the password commands: the low eight bits of each of
// the first 16 characters, 0xFF after the text's end.

#include <cstdint>

#include <wx/string.h>

constexpr int PASSWORD_FIELD_SIZE = 16;

// Fills field with the password's field; characters after the sixteenth are dropped.
void MakePasswordField(const wxString& password, uint8_t field[PASSWORD_FIELD_SIZE]);
