/*
 * A three-character password fills bytes 0 to 2 with its characters' low bytes and bytes 3 to 15
 * with 0xFF.
 */
#include "devices/password_field.h"

void MakePasswordField(const wxString& password, uint8_t field[PASSWORD_FIELD_SIZE])
{
    const size_t length = password.length();
    for (size_t i = 0; i < PASSWORD_FIELD_SIZE; ++i)
        field[i] = i < length ? static_cast<uint8_t>(password[i].GetValue() & 0xFF) : 0xFF;
}
