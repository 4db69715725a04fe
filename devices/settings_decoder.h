#pragma once
// Takes the answers to setting reads into the settings model and marks them, reading
// the same rows as the encoder: an answer [id, value] or [id, index, element] carries
// the bytes of the write [0x01, id, value] or [0x02, id, index, element] from its
// byte 1 on, with the differences the rows name.

#include "devices/device_settings.h"

// Stores the answer in payload (byte 0 the setting id) and marks what its row says.
// Returns true when the class takes answers of that id, whether or not this one
// passed its checks; false when it takes none, so the caller treats the message
// otherwise. A payload shorter than its row reads, an element index outside the
// setting, or a value over its limit changes nothing. The caller decides first
// whether message 131 is the module text.
bool StoreSettingAnswer(DeviceSettings& settings, const unsigned char* payload, int length);
