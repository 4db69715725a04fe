#include "devices/oxr_device.h"

#include <algorithm>
#include <cstring>

#include <wx/utils.h>

#include "devices/device_commands.h"
#include "devices/device_info_text.h"
#include "devices/timing.h"
#include "link/burn_target.h"
#include "link/timing.h"

oxr_device::oxr_device(DeviceOwner* owner, const DeviceRecord& record, const char* greeting,
                       const wchar_t* serial)
    : m_owner(owner), m_record(record), m_bootloaderGreeting(greeting), m_bootloaderSerial(serial)
{
    wxCriticalSectionLocker lock(ProbeLock);
    std::memset(ProbeSerialId, 0, sizeof ProbeSerialId);
    std::memset(&ProbeModuleInfo, 0, sizeof ProbeModuleInfo);
}

oxr_device::oxr_device(int) : m_owner(nullptr), m_record{}, m_bootloaderGreeting(""), m_bootloaderSerial(L"") {}

oxr_device::~oxr_device()
{
    // The burner first: it may still stop the device's link and clear m_link.
    if (m_burner) {
        m_burner->StopIfAlive();
        m_burner = nullptr;
    }
    if (m_link) {
        m_link->Stop();
        m_link = nullptr;
    }
    // The queue does not own its packets' bytes; free those the link never took.
    QueuedPacket packet;
    while (m_queue.ReceiveTimeout(0, packet) == wxMSGQUEUE_NO_ERROR) delete[] packet.data;
}

void oxr_device::ResetModel() {}
int oxr_device::GetMaintenanceState() { return -1; }
int oxr_device::RequestExtraInfo() { return 0; }
int oxr_device::IndexedCount(int) { return 0; }

int oxr_device::PostPacket(const unsigned char* data, int length)
{
    if (length < 0) return 0;
    auto* copy = new unsigned char[length > 0 ? length : 1];
    if (length > 0) std::memcpy(copy, data, static_cast<size_t>(length));
    // Only a packet that becomes a frame is numbered: a number whose frame never goes out
    // would never be acknowledged.
    uint32_t sequence = 0;
    if (CommunicationThread::Carries(length)) {
        if (++m_lastSequence == 0) ++m_lastSequence;
        sequence = m_lastSequence;
    }
    if (m_queue.Post(QueuedPacket{PACKET_SEND, length, copy, sequence}) != wxMSGQUEUE_NO_ERROR) delete[] copy;
    return 0;
}

int oxr_device::SendAndWait(const unsigned char* data, int length)
{
    if (!m_link || !CommunicationThread::Carries(length)) return -1;
    m_link->ResetAck();
    // One copy only: the link sends the frame again until it is acknowledged, and a
    // second copy queued behind it would take the acknowledgement meant for whatever
    // the next request queues.
    PostPacket(data, length);
    const uint32_t sequence = m_lastSequence;
    for (int attempt = 0; attempt < g_deviceTimings.sendTries; ++attempt) {
        if (m_link->WaitAcknowledged(sequence, g_linkTimings.ackWaitMs) == 0) return 0;
    }
    return -1;
}

int oxr_device::WaitAllAcknowledged(uint32_t timeoutMs)
{
    if (m_lastSequence == 0) return 0;
    if (!m_link) return -1;
    // Frames are acknowledged in the order they were queued: the last one's number
    // stands for all of them.
    return m_link->WaitAcknowledged(m_lastSequence, timeoutMs);
}

int oxr_device::SendBytes(std::initializer_list<unsigned char> bytes)
{
    return SendAndWait(bytes.begin(), static_cast<int>(bytes.size()));
}

int oxr_device::ReadSetting(uint8_t id) { return SendBytes({CMD_READ_SETTING, id}); }
int oxr_device::RequestId() { return SendBytes({CMD_REQUEST_ID}); }
int oxr_device::RequestInfo0E() { return SendBytes({CMD_INFO_0E}); }
int oxr_device::SendRequestModuleInfo() { return SendBytes({CMD_REQUEST_MODULE_INFO}); }
int oxr_device::RequestInfo0F() { return SendBytes({CMD_INFO_0F}); }
int oxr_device::RequestInfo10() { return SendBytes({CMD_INFO_10}); }
int oxr_device::RequestInfo2B() { return SendBytes({CMD_INFO_2B}); }
int oxr_device::Send15() { return SendBytes({CMD_15}); }
int oxr_device::Send16() { return SendBytes({CMD_16}); }
int oxr_device::SendSubcommand00() { return SendBytes({CMD_SUBCOMMAND, SUB_00}); }

int oxr_device::QueryResult()
{
    {
        wxCriticalSectionLocker lock(m_lock);
        m_lastResult = -1;
    }
    return SendBytes({CMD_SUBCOMMAND, SUB_QUERY_RESULT});
}

int oxr_device::SendSerialIdQuery() { return SendBytes({CMD_SUBCOMMAND, SUB_ACCESS, 0x01, 0x02}); }

int oxr_device::SendAccessWrite(uint8_t a, uint8_t v)
{
    return SendBytes({CMD_SUBCOMMAND, SUB_ACCESS, 0x02, 0x02, a, v});
}

int oxr_device::SendAccessWrite81() { return SendAccessWrite(8, 1); }

int oxr_device::PostReadSetting(uint8_t id)
{
    const unsigned char packet[] = {CMD_READ_SETTING, id};
    return PostPacket(packet, sizeof packet);
}

SerialIdText oxr_device::RequestSerialId()
{
    {
        wxCriticalSectionLocker lock(ProbeLock);
        std::memset(ProbeSerialId, 0, sizeof ProbeSerialId);
    }
    SendSerialIdQuery();
    SerialIdText result{};
    for (int poll = 0; poll < g_deviceTimings.pollCount; ++poll) {
        wxMilliSleep(g_deviceTimings.pollIntervalMs);
        wxCriticalSectionLocker lock(ProbeLock);
        if (strnlen(ProbeSerialId, SERIAL_ID_SIZE) >= 7) break;
    }
    wxCriticalSectionLocker lock(ProbeLock);
    std::memcpy(result.data(), ProbeSerialId, SERIAL_ID_SIZE);
    result[SERIAL_ID_SIZE - 1] = '\0';
    return result;
}

ModuleInfo oxr_device::RequestModuleInfo()
{
    {
        wxCriticalSectionLocker lock(ProbeLock);
        std::memset(&ProbeModuleInfo, 0, sizeof ProbeModuleInfo);
    }
    SendRequestModuleInfo();
    for (int poll = 0; poll < g_deviceTimings.pollCount; ++poll) {
        wxMilliSleep(g_deviceTimings.pollIntervalMs);
        wxCriticalSectionLocker lock(ProbeLock);
        if (ProbeModuleInfo.bytes[MODULE_INFO_SIZE - 1] != 0) break;
    }
    wxCriticalSectionLocker lock(ProbeLock);
    return ProbeModuleInfo;
}

bool oxr_device::WaitIdText(char* out, size_t size)
{
    if (size == 0) return false;
    for (int attempt = 0; attempt < g_deviceTimings.idTextTries; ++attempt) {
        {
            wxCriticalSectionLocker lock(ProbeLock);
            if (IdTextBuffer[0] != '\0') {
                const size_t n = std::min(strnlen(IdTextBuffer, ID_TEXT_SIZE), size - 1);
                std::memcpy(out, IdTextBuffer, n);
                out[n] = '\0';
                return true;
            }
        }
        wxMilliSleep(g_deviceTimings.idTextIntervalMs);
    }
    return false;
}

int oxr_device::HeadlessReceive(unsigned char* data, int length)
{
    if (!data || length < 1) return -1;
    wxCriticalSectionLocker lock(ProbeLock);
    switch (data[0]) {
    case MSG_MODULE_INFO:
        if (length >= 1 + MODULE_INFO_SIZE) std::memcpy(ProbeModuleInfo.bytes, data + 1, MODULE_INFO_SIZE);
        break;
    case MSG_P_REPLY:
        ParsePReply(data + 1, length - 1);
        break;
    case MSG_IDENTIFICATION:
        ExtractIdTextEx(data, length);
        break;
    default:
        break;
    }
    return -1;
}

void oxr_device::ParsePReply(const unsigned char* body, int length)
{
    static const unsigned char SERIAL_ID_HEAD[] = {0x0C, 0x00, 0x0B, 0x01, 0x02, 0x08};
    constexpr int SERIAL_ID_REPLY_SIZE = sizeof SERIAL_ID_HEAD + 8;
    if (!body || length < SERIAL_ID_REPLY_SIZE) return;
    if (std::memcmp(body, SERIAL_ID_HEAD, sizeof SERIAL_ID_HEAD) != 0) return;
    std::memcpy(ProbeSerialId, body + sizeof SERIAL_ID_HEAD, 8);
}

int oxr_device::StartBurn()
{
    if (m_burner) return -1;
    // Refused before anything is sent or stopped: the burner's link asks for the class's
    // boot-loader serial, so it can never open a boot loader listed under another one,
    // and the only device it could reach would be another.
    if (m_inBootloader && !ListedUnderBootSerial(m_record, m_bootloaderSerial)) return ERR_BURN_TARGET_AMBIGUOUS;
    // Likewise when the burner's link could open another device than this one.
    if (BurnTargetAmbiguous(m_record, m_bootloaderSerial)) return ERR_BURN_TARGET_AMBIGUOUS;
    // A device already in its boot loader hands its link over to the burner's. The link
    // is stopped here, on the thread that owns the object, and not by the burner: this
    // thread goes on reading m_link (IsConnected, SendAndWait), and a link deleted from
    // the burner's thread could be in use here at that very moment. The burner finds no
    // link left to stop and only makes its pause.
    if (m_inBootloader && m_link) {
        m_link->Stop();
        m_link = nullptr;
    }
    m_linkMissedOpensAtBurn = m_link ? m_link->MissedOpenCount() : 0;
    m_burner = new BurnerThread(m_owner ? m_owner->GetEventSink() : nullptr, m_record, &m_link,
                                m_inBootloader, m_selectedFirmware, m_bootloaderGreeting,
                                m_bootloaderSerial);
    if (RunBurnerThread(m_burner) != wxTHREAD_NO_ERROR) {
        // A detached thread that never ran is the creator's to delete. Nobody would ever
        // post a result, so the caller must not wait for one.
        delete m_burner;
        m_burner = nullptr;
        return ERR_NO_BURN_RESULT;
    }
    return -1;
}

wxThreadError (*oxr_device::RunBurnerThread)(BurnerThread* burner) = [](BurnerThread* burner) {
    return burner->Run();
};

int oxr_device::GetBurnPercent()
{
    return m_burner ? static_cast<int>(m_burner->GetPercent()) : 0;
}

uint32_t oxr_device::GetBurnSteps()
{
    return m_burner ? m_burner->Steps() : 0;
}

bool oxr_device::LeftSinceBurn()
{
    if (!m_burner) return false;
    if (m_burner->ReachedTarget()) return true;
    // A link that lost the device only closes and opens it again: a failed write (a
    // stalled endpoint, say) does that while the device stays on the bus. Only an open
    // that found no device shows that it was gone.
    return m_link && m_link->MissedOpenCount() != m_linkMissedOpensAtBurn;
}

static bool VariantIs(char letter)
{
    wxCriticalSectionLocker lock(ProbeLock);
    return IdTextBuffer[3] == letter;
}

bool oxr_device::IsVariantN() { return VariantIs('N'); }
bool oxr_device::IsVariantE() { return VariantIs('E'); }
bool oxr_device::IsVariantA() { return VariantIs('A'); }

int oxr_device::GetLastResult()
{
    wxCriticalSectionLocker lock(m_lock);
    return m_lastResult;
}

uint8_t oxr_device::DecodeStateByte(uint8_t b)
{
    if (b & 0x80) return 2;
    if (b == 2) return 3;
    return b;
}

uint8_t oxr_device::EncodeStateByte(uint8_t b)
{
    if (b == 2) return 0x81;
    if (b == 3) return 2;
    return b;
}
