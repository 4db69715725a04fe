#include "link/link_thread.h"

#include <cstring>

#include "link/burner.h"
#include "link/link_events.h"
#include "link/timing.h"

wxCriticalSection LinkLock;

hid_device_info* EnumerateUnderLinkLock(uint16_t vendorId, uint16_t productId)
{
    wxCriticalSectionLocker lock(LinkLock);
    return hid_enumerate(vendorId, productId);
}

namespace {
// The serial text of a record, cut to its array whatever the record holds.
DeviceRecord Terminated(DeviceRecord record)
{
    record.serialNumber[sizeof record.serialNumber / sizeof record.serialNumber[0] - 1] = L'\0';
    return record;
}
}  // namespace

CommunicationThread::CommunicationThread(BurnerThread* burner, wxEvtHandler* sink, PacketQueue* queue,
                                         DeviceRecord record, bool headerChecksum)
    : wxThread(wxTHREAD_DETACHED), m_sink(sink), m_record(Terminated(record)), m_queue(queue),
      m_headerChecksum(headerChecksum), m_burner(burner), m_stop(std::make_shared<ThreadStopSignal>())
{
}

CommunicationThread::CommunicationThread(wxEvtHandler* sink, void* device, PacketQueue* queue,
                                         DeviceRecord record, bool headerChecksum)
    : wxThread(wxTHREAD_DETACHED), m_sink(sink), m_record(Terminated(record)), m_queue(queue),
      m_headerChecksum(headerChecksum), m_device(device), m_stop(std::make_shared<ThreadStopSignal>())
{
}

CommunicationThread::CommunicationThread(ReceiveCallback callback, void* device, PacketQueue* queue,
                                         DeviceRecord record, bool headerChecksum)
    : wxThread(wxTHREAD_DETACHED), m_record(Terminated(record)), m_queue(queue),
      m_headerChecksum(headerChecksum), m_device(device), m_callback(callback),
      m_stop(std::make_shared<ThreadStopSignal>())
{
}

CommunicationThread::~CommunicationThread()
{
    // A link deleted without ever running (its Create failed) still owns what it holds.
    FreeOutgoing();
    if (m_handle) CloseHandle();
}

void CommunicationThread::OnDelete()
{
    // Only a thread that was run ends through its loop and then destroys itself. One
    // that was never run is woken by wx only after this returns, so it is not waited for.
    // After Request() the object may be gone: only the local reference is used.
    std::shared_ptr<ThreadStopSignal> stop = m_stop;
    const bool running = IsAlive();
    stop->Request();
    if (running) stop->WaitEnded();
}

void CommunicationThread::Stop()
{
    // The thread's own state says whether it will end on request. A flag set when the
    // loop starts would miss a thread that was run but has not reached its loop yet,
    // which would then live on after its owner.
    if (IsAlive()) Delete();
}

bool CommunicationThread::IsOpen()
{
    wxCriticalSectionLocker lock(LinkLock);
    return m_handle != nullptr;
}

uint32_t CommunicationThread::OpenCount() const
{
    return m_opens.load();
}

uint32_t CommunicationThread::MissedOpenCount() const
{
    return m_missedOpens.load();
}

void CommunicationThread::ResetAck()
{
    m_ackEvent.Reset();
}

int CommunicationThread::WaitAck()
{
    return m_ackEvent.Wait(g_linkTimings.ackWaitMs) ? 0 : -1;
}

int CommunicationThread::WaitAcknowledged(uint32_t sequence, uint32_t timeoutMs)
{
    const int64_t deadline = MonotonicMs() + timeoutMs;
    while (!Acknowledged(sequence)) {
        const int64_t left = deadline - MonotonicMs();
        if (left <= 0) return -1;
        // Any acknowledgement wakes the wait; one that freed an earlier frame (a late
        // one for a request that gave up) only sends it back to waiting.
        m_ackEvent.Wait(static_cast<uint32_t>(left));
    }
    return 0;
}

bool CommunicationThread::Acknowledged(uint32_t sequence) const
{
    return static_cast<int32_t>(m_acknowledged.load() - sequence) >= 0;
}

bool CommunicationThread::Carries(int length)
{
    return length > 0 && length <= FRAME_MAX_PAYLOAD;
}

int CommunicationThread::BuildAndSendFrame(const unsigned char* payload, int length)
{
    SendEncoded(payload, length, std::nullopt);
    return -1;
}

bool CommunicationThread::SendFrameOnOpen(const unsigned char* payload, int length, uint32_t open)
{
    return SendEncoded(payload, length, open) > 0;
}

int CommunicationThread::SendEncoded(const unsigned char* payload, int length, std::optional<uint32_t> open)
{
    if (length > FRAME_MAX_PAYLOAD) return -1;
    uint32_t frameLength = 0;
    unsigned char* frame = EncodeFrame(payload, length, m_headerChecksum, &frameLength);
    const int result = WriteFrameReports(frame, static_cast<int>(frameLength), true, open);
    delete[] frame;
    return result;
}

int CommunicationThread::SendFrameAndWait(const unsigned char* payload, int length)
{
    ResetAck();
    for (int attempt = 0; attempt < 3; ++attempt) {
        BuildAndSendFrame(payload, length);
        if (WaitAck() == 0) return 0;
    }
    return -1;
}

int CommunicationThread::WriteReports(const unsigned char* data, int length)
{
    return WriteFrameReports(data, length, true);
}

int CommunicationThread::WriteReportsUnlocked(const unsigned char* data, int length)
{
    return WriteFrameReports(data, length, false);
}

int CommunicationThread::WriteFrameReports(const unsigned char* data, int length, bool locked,
                                           std::optional<uint32_t> open)
{
    int result = 0;
    unsigned char report[LINK_REPORT_SIZE];
    for (int at = 0; at < length; at += LINK_REPORT_BODY) {
        const int piece = length - at < LINK_REPORT_BODY ? length - at : LINK_REPORT_BODY;
        std::memset(report, 0, sizeof report);
        std::memcpy(report + 1, data + at, static_cast<size_t>(piece));
        if (locked) {
            // A handle that has failed stays failed until the link closes it: the rest of
            // the frame would fail too, and in the HID library each further call races
            // with the link thread's read over the handle's error text.
            wxCriticalSectionLocker lock(LinkLock);
            // Opens count up under this lock: a link that opened again since the caller
            // looked may hold another device, which gets nothing of the frame.
            if (!m_handle || (open && m_opens != *open)) return 0;
            if (m_handleFailed) return -1;
            result = hid_write(m_handle, report, sizeof report);
            if (result < 0) m_handleFailed = true;
        } else {
            if (!m_handle) return 0;
            result = hid_write(m_handle, report, sizeof report);
            if (result < 0) m_handleFailed = true;
        }
        if (locked && result == 0) return 0;
    }
    return result;
}

wxThread::ExitCode CommunicationThread::Entry()
{
    m_readyToSend = false;
    // The loop ends on the request that OnDelete raises, never on the library's cancel
    // flag alone: that flag is up before OnDelete runs (see thread_stop.h).
    while (!m_stop->requested) {
        TestDestroy();
        if (!m_handle)
            OpenDevice();
        else if (m_handleFailed)
            CloseAfterLoss();
        else
            PumpAndRead();
        TakeQueuedPacket();
    }
    if (m_handle) CloseHandle();
    return 0;
}

void CommunicationThread::OnExit()
{
    FreeOutgoing();
    if (m_handle) CloseHandle();
    m_stop->SignalEnded();
}

void CommunicationThread::OpenDevice()
{
    bool opened = false;
    {
        wxCriticalSectionLocker lock(LinkLock);
        hid_device* handle = hid_open(m_record.vendorId, m_record.productId, m_record.serialNumber);
        if (handle) {
            m_handle = handle;
            m_handleFailed = false;
            ++m_opens;
            // The device settles before anyone may use it: the pause keeps LinkLock, so
            // IsOpen and every other link's open, close and direct write wait for it.
            wxMilliSleep(g_linkTimings.openPauseMs);
            m_readyToSend = true;
            opened = true;
        } else {
            ++m_missedOpens;
        }
    }
    if (opened)
        PostLinkEvent(EVT_LINK_OPENED, m_record.numericSerial, 0);
    else
        wxMilliSleep(g_linkTimings.openRetryMs);
}

void CommunicationThread::CloseAfterLoss()
{
    // The outgoing list, the send offset and the receiver stay as they are: the head
    // frame goes on after the re-open and a cut-off received frame times out.
    CloseHandle();
    PostLinkEvent(EVT_LINK_LOST, m_record.numericSerial, 0);
}

void CommunicationThread::CloseHandle()
{
    wxCriticalSectionLocker lock(LinkLock);
    m_readyToSend = false;
    hid_close(m_handle);
    m_handle = nullptr;
    m_handleFailed = false;
}

void CommunicationThread::PumpAndRead()
{
    // The report goes out before the read, so that the read's wait is also the wait for
    // its acknowledgement: a packet framed in one pass is written at the start of the
    // next and its acknowledgement is taken as soon as it arrives.
    PumpOutgoing();
    if (m_handleFailed) return;
    unsigned char report[LINK_REPORT_SIZE];
    const int count = hid_read_timeout(m_handle, report, sizeof report,
                                       static_cast<int>(g_linkTimings.readTimeoutMs));
    if (count < 0) m_handleFailed = true;
    if (m_handleFailed) return;
    m_receiver.Feed(report, count < LINK_REPORT_SIZE ? count : LINK_REPORT_SIZE);
    m_receiver.CheckTimeout(TickCount());
}

void CommunicationThread::TakeQueuedPacket()
{
    QueuedPacket item{};
    if (!m_queue || m_queue->ReceiveTimeout(0, item) != wxMSGQUEUE_NO_ERROR) return;
    // A payload longer than the length byte can tell would reach the device cut short,
    // as a different command; it is dropped like any other item the link cannot use.
    if (item.type == PACKET_SEND && item.data && Carries(item.length)) {
        QueueFrame(item.data, item.length, item.sequence);
    } else if (item.type == PACKET_RESULT && m_sink && item.data && item.length >= 4) {
        const uint32_t value = item.data[0] | (item.data[1] << 8) | (item.data[2] << 16) |
                               (static_cast<uint32_t>(item.data[3]) << 24);
        PostLinkEvent(EVT_LINK_RESULT, -1, static_cast<int32_t>(value));
    }
    delete[] item.data;
}

int CommunicationThread::QueueFrame(const unsigned char* payload, int length, uint32_t sequence)
{
    uint32_t frameLength = 0;
    unsigned char* frame = EncodeFrame(payload, length, m_headerChecksum, &frameLength);
    AppendOutgoing(frame, frameLength, sequence);
    return -1;
}

void CommunicationThread::AppendOutgoing(unsigned char* bytes, uint32_t length, uint32_t sequence)
{
    auto* node = new OutgoingNode{new FrameBuffer{bytes, length}, nullptr, sequence};
    OutgoingNode** tail = &m_outgoing;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

void CommunicationThread::PumpOutgoing()
{
    if (!m_outgoing) return;
    const FrameBuffer* frame = m_outgoing->frame;
    if (m_readyToSend) {
        // After a re-open a frame that was already out whole leaves as one report of
        // zeros, which restarts its acknowledgement wait.
        unsigned char report[LINK_REPORT_SIZE] = {};
        for (int fill = 1; fill < LINK_REPORT_SIZE && m_sendOffset < frame->length; ++fill)
            report[fill] = frame->data[m_sendOffset++];
        if (hid_write(m_handle, report, sizeof report) < 0) m_handleFailed = true;
        if (m_sendOffset >= frame->length) {
            SetDeadline(&m_ackDeadline, g_linkTimings.resendSeconds);
            m_readyToSend = false;
            m_headOut = true;
        }
    } else if (DeadlinePassed(m_ackDeadline)) {
        m_readyToSend = true;
        m_sendOffset = 0;
    }
}

void CommunicationThread::FreeHead()
{
    OutgoingNode* head = m_outgoing;
    m_outgoing = head->next;
    delete[] head->frame->data;
    delete head->frame;
    delete head;
    m_sendOffset = 0;
    m_headOut = false;
}

void CommunicationThread::FreeOutgoing()
{
    while (m_outgoing) FreeHead();
}

void CommunicationThread::Acknowledge()
{
    // A frame not yet written whole cannot have been acknowledged: such an
    // acknowledgement is a late or doubled one for the frame before, and taking it
    // would drop this frame unsent while its sender is told it arrived.
    if (m_outgoing && !m_headOut) return;
    m_readyToSend = true;
    if (m_outgoing) {
        // The number is recorded before the event is set, so that a sender woken by it
        // finds its frame acknowledged.
        if (m_outgoing->sequence != 0) m_acknowledged = m_outgoing->sequence;
        FreeHead();
    }
    m_ackEvent.Set();
}

void CommunicationThread::OnDataFrame(const unsigned char* payload, int length)
{
    DeliverFrame(payload, length);
}

void CommunicationThread::OnHeaderFrame(const unsigned char* payload, int length)
{
    if (m_burner)
        m_burner->OnBootloaderReply(payload, length);
    else
        DeliverHeaderFrame(payload, length);
}

void CommunicationThread::DeliverFrame(const unsigned char* payload, int length)
{
    if (length == 1 && payload[0] == FRAME_ACK)
        Acknowledge();
    else
        HandOver(EVT_LINK_FRAME, payload, length);
}

void CommunicationThread::DeliverHeaderFrame(const unsigned char* payload, int length)
{
    // A boot loader answers in header-inclusive frames, and its answer is what
    // acknowledges a command; the same holds on a callback link.
    Acknowledge();
    HandOver(EVT_LINK_HEADER_FRAME, payload, length);
}

void CommunicationThread::HandOver(wxEventType type, const unsigned char* payload, int length)
{
    auto* copy = new unsigned char[length];
    std::memcpy(copy, payload, static_cast<size_t>(length));
    if (m_sink) {
        auto* event = new wxCommandEvent(type, m_record.numericSerial);
        event->SetInt(length);
        event->SetClientData(copy);
        wxQueueEvent(m_sink, event);
        return;
    }
    if (m_callback) m_callback(copy, length);
    delete[] copy;
}

void CommunicationThread::PostLinkEvent(wxEventType type, int id, int value)
{
    if (!m_sink) return;
    auto* event = new wxCommandEvent(type, id);
    event->SetInt(value);
    // When it happened, on the wrapping tick counter: the window may get to the event
    // long after (a loss's hold counts from the loss).
    event->SetTimestamp(static_cast<long>(TickCount()));
    wxQueueEvent(m_sink, event);
}

namespace {
int32_t CurrentSecond()
{
    const int64_t unit = g_linkTimings.resendSecondMs ? g_linkTimings.resendSecondMs : 1;
    return static_cast<int32_t>(MonotonicMs() / unit);
}
}  // namespace

void CommunicationThread::SetDeadline(int32_t* deadline, int seconds)
{
    *deadline = CurrentSecond() + seconds;
}

bool CommunicationThread::DeadlinePassed(int32_t deadline)
{
    return static_cast<int32_t>(static_cast<uint32_t>(CurrentSecond()) - static_cast<uint32_t>(deadline)) > 0;
}

void CommunicationThread::SetTickDeadline(uint32_t* deadline, uint32_t milliseconds)
{
    *deadline = TickCount() + milliseconds;
}

bool CommunicationThread::TickDeadlinePassed(uint32_t deadline)
{
    return TickAfter(TickCount(), deadline);
}
