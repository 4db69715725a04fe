#pragma once
// The encoder of the setting writes: [0x01, id, value] for a scalar and
// [0x02, id, index, element] for one element, the value bytes built from the class's
// rows and settings model. Bytes no field fills go out as 0x00.

#include "devices/settings_model.h"

constexpr unsigned char CMD_WRITE_SCALAR = 0x01;
constexpr unsigned char CMD_WRITE_INDEXED = 0x02;
// Room for the longest packet of any class.
constexpr int SETTING_PACKET_MAX = 256;

// Builds the scalar write of id into packet (SETTING_PACKET_MAX bytes). Returns its
// length, or 0 when the class does not write id as a scalar. A "block with NUL" field
// also makes the last byte of its held field NUL.
int EncodeScalarWrite(SettingsModel& model, int id, unsigned char* packet);
// Builds the write of element index of id. Returns its length, or 0 when id is not an
// indexed setting of the class or the model holds no such element.
int EncodeElementWrite(SettingsModel& model, int id, int index, unsigned char* packet);
