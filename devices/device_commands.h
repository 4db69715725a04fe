#pragma once
// The first byte of every command the tool sends and of the messages it reads, the
// sub-bytes of the password group, and the password states.

#include <cstdint>

enum : uint8_t {
    CMD_WRITE_SCALAR = 0x01,
    CMD_WRITE_INDEXED = 0x02,
    CMD_READ_SETTING = 0x03,
    CMD_REQUEST_ID = 0x0D,
    CMD_INFO_0E = 0x0E,
    CMD_INFO_0F = 0x0F,
    CMD_INFO_10 = 0x10,
    CMD_REQUEST_MODULE_INFO = 0x13,
    CMD_15 = 0x15,
    CMD_16 = 0x16,
    CMD_EXTRA_INFO = 0x1B,
    CMD_SUBCOMMAND = 0x20,
    CMD_INFO_2B = 0x2B,
    CMD_PASSWORD = 0x2C,
    CMD_FILE_REPLY = 0x30,
};

// Second bytes of CMD_SUBCOMMAND.
enum : uint8_t {
    SUB_00 = 0x00,
    SUB_QUERY_RESULT = 0x03,
    SUB_05 = 0x05,
    SUB_ACCESS = 0x0F,
};

// Second bytes of CMD_PASSWORD.
enum : uint8_t {
    PW_SEND = 0x55,
    PW_QUERY_STATE = 0xAA,
    PW_CHANGE = 0xCC,
    PW_END_SESSION = 0xDD,
};

// Message ids: byte 0 of what the device sends.
enum : uint8_t {
    MSG_IDENTIFICATION = 0,
    MSG_MODULE_INFO = 61,  // '='
    MSG_IMEI = 63,
    MSG_GSM_VERSION = 64,
    MSG_GPS_VERSION = 65,
    MSG_MAINTENANCE_STATE = 68,
    MSG_RESULT = 71,
    MSG_PASSWORD_STATE = 76,
    MSG_MODULE_RECORD = 77,
    MSG_FILE_SERVICE = 79,
    MSG_P_REPLY = 80,  // 'P'
};

enum : uint8_t {
    PASSWORD_STATE_CLEARED = 0,
    PASSWORD_STATE_PENDING = 1,
    PASSWORD_STATE_OPEN = 2,
    PASSWORD_STATE_REQUIRED = 3,
};
