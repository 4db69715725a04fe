/*
 * Checks MakePasswordField against expected 16-byte fields: text is copied byte by byte, cut at
 * the field size and padded with 0xFF, and each character keeps only its low eight bits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "devices/password_field.h"

namespace {

std::vector<uint8_t> Field(const wxString& password)
{
    // The buffer starts as zeros, so any 0xFF padding the tests see must be written by
    // MakePasswordField itself.
    std::vector<uint8_t> field(PASSWORD_FIELD_SIZE, 0);
    MakePasswordField(password, field.data());
    return field;
}

std::vector<uint8_t> Bytes(const char* text, size_t padTo = PASSWORD_FIELD_SIZE)
{
    std::vector<uint8_t> bytes;
    for (; *text; ++text) bytes.push_back(static_cast<uint8_t>(*text));
    bytes.resize(padTo, 0xFF);
    return bytes;
}

}  // namespace

TEST(PasswordField, Cases)
{
    EXPECT_EQ(Field(""), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(Field("abc"), Bytes("abc"));
    EXPECT_EQ(Field("0123456789abcdef"), Bytes("0123456789abcdef"));
    EXPECT_EQ(Field("0123456789abcdefGHIJ"), Bytes("0123456789abcdef"));
    // A character above 0xFF keeps its low eight bits; a Latin-1 one is sent as itself.
    std::vector<uint8_t> wide = Bytes("x");
    wide[0] = 0x41;
    wide[1] = 0xE9;
    wide[2] = 'x';
    EXPECT_EQ(Field(wxString(L"\x0141\x00E9x")), wide);
}
