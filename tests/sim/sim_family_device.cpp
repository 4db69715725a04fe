/*
 * Models a device that answers requests by the first byte of their payload. SimLinkDevice hands
 * each complete frame to OnFrame, which reads the FamilyAnswers mode from a copy of m_setup taken
 * under m_linkMutex. Depending on that mode it drops the frame, acknowledges it, or answers it
 * with SendFrame: the identification message, the module block, the 'P' reply or message 76.
 * Setters and OnFrame touch the setup only under the link mutex. CommandsStartingWith filters the
 * frames the base has recorded.
 */
#include "tests/sim/sim_family_device.h"

#include <algorithm>

namespace sim {

std::array<unsigned char, 24> SampleModuleInfo(char codeHigh, char letter)
{
    std::array<unsigned char, 24> info{};
    const char text[] = "123456";  // serial characters 0-5; 4-5 are overwritten by the code
    std::copy(text, text + 6, info.begin());
    info[4] = static_cast<unsigned char>(codeHigh);
    info[5] = static_cast<unsigned char>(letter);
    info[6] = '1';
    info[7] = 'A';
    info[10] = '2';
    info[11] = '1';
    info[13] = '0';
    // Bytes 14-23 get '4' to '9' and then '0' to '3', so byte 23 is always '3'; bytes 8, 9 and 12
    // stay zero. For example, SampleModuleInfo('0', 'N') starts "1234" '0' 'N' '1' 'A'.
    for (int i = 14; i < 24; ++i) info[i] = static_cast<unsigned char>('0' + i % 10);
    return info;
}

SimFamilyDevice::SimFamilyDevice(const FamilyDeviceSetup& setup)
    : SimLinkDevice(USB_VENDOR_ID, setup.productId, setup.serial, setup.product), m_setup(setup)
{
    SetAnswers(setup.answers);
}

void SimFamilyDevice::SetAnswers(FamilyAnswers answers)
{
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        m_setup.answers = answers;
    }
    // Called after the lock is released, because SetAckCopies locks m_linkMutex again and
    // std::mutex is not recursive. Link-level auto-acknowledgement is on only for ALL and
    // ACK_ONLY; ACK_SECOND_TRY acknowledges by hand in OnFrame.
    SetAutoAck(answers == FamilyAnswers::ALL || answers == FamilyAnswers::ACK_ONLY);
}

void SimFamilyDevice::SetFirmwareId(const std::string& firmwareId)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_setup.firmwareId = firmwareId;
}

std::string SimFamilyDevice::FirmwareId() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_setup.firmwareId;
}

Bytes SimFamilyDevice::IdentificationMessage() const
{
    std::string firmwareId;
    std::string text5;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        firmwareId = m_setup.firmwareId;
        text5 = m_setup.text5;
    }
    // With firmware "GN3A.01.051.0000" and no text5 the message is 1 + 4×4 + 17 = 34 bytes: a
    // zero, four NUL-terminated texts, then the NUL-terminated identifier.
    Bytes message{0x00};
    for (const char* text : {"OXR", "HW2", "BL1", "CFG"}) {
        message.insert(message.end(), text, text + std::char_traits<char>::length(text));
        message.push_back(0);
    }
    message.insert(message.end(), firmwareId.begin(), firmwareId.end());
    message.push_back(0);
    if (!text5.empty()) {
        message.insert(message.end(), text5.begin(), text5.end());
        message.push_back(0);
    }
    return message;
}

std::vector<Bytes> SimFamilyDevice::CommandsStartingWith(const Bytes& prefix) const
{
    std::vector<Bytes> found;
    for (const ReceivedFrame& frame : Received()) {
        // Header-inclusive frames never match; payloads shorter than the prefix are skipped before
        // std::equal, so it never reads past their end.
        if (frame.headerInclusive || frame.payload.size() < prefix.size()) continue;
        if (std::equal(prefix.begin(), prefix.end(), frame.payload.begin())) found.push_back(frame.payload);
    }
    return found;
}

void SimFamilyDevice::OnFrame(const ReceivedFrame& frame)
{
    const Bytes& p = frame.payload;
    // The host's own acknowledgements, empty payloads and header-inclusive frames get no reply in
    // any mode.
    if (frame.headerInclusive || p.empty() || (p.size() == 1 && p[0] == 0xFF)) return;
    FamilyDeviceSetup setup;
    bool acknowledge = false;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        // The setup is copied so that answers go out with no lock held; IdentificationMessage
        // locks m_linkMutex itself.
        setup = m_setup;
        // The first arrival of a payload is only remembered; an identical later one is
        // acknowledged and answered. For example, {0x0D} sent twice gets nothing, then an ack and
        // the identification message.
        if (setup.answers == FamilyAnswers::ACK_SECOND_TRY) {
            acknowledge = std::count(m_seen.begin(), m_seen.end(), p) > 0;
            m_seen.push_back(p);
        }
    }
    switch (setup.answers) {
    case FamilyAnswers::NEVER:
    // In ACK_ONLY the link layer has already acknowledged automatically; NEVER has acknowledgement
    // switched off.
    case FamilyAnswers::ACK_ONLY:
        return;
    case FamilyAnswers::ACK_SECOND_TRY:
        if (!acknowledge) return;
        SendAck();
        break;
    case FamilyAnswers::ALL:
        break;
    }

    // A request whose first byte is listed is acknowledged as above but gets no reply.
    if (std::find(setup.unanswered.begin(), setup.unanswered.end(), p[0]) != setup.unanswered.end()) return;
    if (p[0] == 0x0D) {
        SendFrame(IdentificationMessage());
    } else if (p[0] == 0x13) {
        Bytes message{'='};
        message.insert(message.end(), setup.moduleInfo.begin(), setup.moduleInfo.end());
        SendFrame(message);
    } else if (p == Bytes{0x20, 0x0F, 0x01, 0x02}) {
        // The reply is 7 fixed bytes plus the model code cut or NUL-padded to 8, so 15 bytes;
        // "RQM90EU" gets one zero.
        Bytes message{'P', 0x0C, 0x00, 0x0B, 0x01, 0x02, 0x08};
        for (size_t i = 0; i < 8; ++i)
            message.push_back(i < setup.modelCode.size() ? static_cast<unsigned char>(setup.modelCode[i]) : 0);
        SendFrame(message);
    } else if (p == Bytes{0x2C, 0xAA}) {
        // The password-state reply carries setup.passwordByte as its second byte.
        SendFrame(Bytes{76, setup.passwordByte});
    }
}

}  // namespace sim
