#pragma once
// A device of the family in normal mode, as the probe and the login see it: it answers
// the identification request (message 0 with the firmware identifier as text 4), the
// module-information request (message '=' with 24 bytes), the serial-id query (the
// 15-byte P reply), the password-state query (message 76) and records the password and
// session commands. It can be told to acknowledge and answer nothing, to acknowledge
// but never answer (every request, or only some), or to acknowledge a command only when
// it receives it again.

#include <array>
#include <string>

#include "link/device_record.h"
#include "tests/sim/sim_link_device.h"

namespace sim {

enum class FamilyAnswers {
    ALL,              // acknowledge every command and answer the requests
    NEVER,            // neither acknowledge nor answer
    ACK_ONLY,         // acknowledge, never answer
    ACK_SECOND_TRY,   // acknowledge (and answer) a command only from its second arrival on
};

struct FamilyDeviceSetup {
    uint16_t productId = 7;
    std::wstring serial = L"00012345";
    std::wstring product = L"Tracker";
    std::string firmwareId = "GN3A.01.051.0000";
    std::string text5;                 // sent after the identifier when not empty
    std::string modelCode = "RQM90EU";  // up to eight characters, NUL-padded on the wire
    std::array<unsigned char, 24> moduleInfo{};
    unsigned char passwordByte = 0xFF;  // byte 1 of message 76
    Bytes unanswered;                   // first bytes of the requests acknowledged but never answered
    FamilyAnswers answers = FamilyAnswers::ALL;
};

// A module-information block whose byte 23 is set (so that it counts as arrived), with
// the given module code in bytes 4-5.
std::array<unsigned char, 24> SampleModuleInfo(char codeHigh = '0', char letter = 'N');

class SimFamilyDevice : public SimLinkDevice {
public:
    explicit SimFamilyDevice(const FamilyDeviceSetup& setup);

    void SetAnswers(FamilyAnswers answers);
    // The firmware identifier the identification message carries (text 4).
    void SetFirmwareId(const std::string& firmwareId);
    std::string FirmwareId() const;
    // The identification message this device sends.
    Bytes IdentificationMessage() const;
    // Payloads received that start with the bytes given, in arrival order.
    std::vector<Bytes> CommandsStartingWith(const Bytes& prefix) const;
    int SessionsEnded() const { return static_cast<int>(CommandsStartingWith({0x2C, 0xDD}).size()); }

protected:
    void OnFrame(const ReceivedFrame& frame) override;

private:
    FamilyDeviceSetup m_setup;
    std::vector<Bytes> m_seen;  // data payloads received, for ACK_SECOND_TRY
};

}  // namespace sim
