/*
 * Builds and parses link frames. MakeFrame and FrameToReports turn a payload into 64-byte bodies
 * queued with PushInput. OnReport does the reverse: it gathers bytes in m_partial across reports
 * until BE, LEN, the payload and two checksum bytes are in. It then classifies the checksum,
 * records the frame, queues the configured acknowledgements and calls OnFrame. m_linkMutex guards
 * the rebuild state, the received list and the ack count. The lock is dropped before anything is
 * sent or OnFrame runs, because subclasses lock it again there.
 */
#include "tests/sim/sim_link_device.h"

#include <algorithm>

namespace sim {

Bytes MakeFrame(const Bytes& payload, bool headerInclusive)
{
    // Only the low 8 bits of the size are used, so a payload over 255 bytes is cut. For payload
    // {0xFF} the data-only sum is 0x00FF, giving BE 01 FF 00 FF. The header-inclusive sum is
    // 0xBE+1+0xFF = 0x1BE, giving BE 01 FF 01 BE.
    const unsigned len = static_cast<unsigned>(payload.size()) & 0xFF;
    unsigned sum = headerInclusive ? 0xBE + len : 0;
    for (unsigned i = 0; i < len; ++i) sum += payload[i];
    sum %= 0x8000;
    Bytes frame;
    frame.reserve(len + 4);
    frame.push_back(0xBE);
    frame.push_back(static_cast<unsigned char>(len));
    for (unsigned i = 0; i < len; ++i) frame.push_back(payload[i]);
    frame.push_back(static_cast<unsigned char>(sum >> 8));
    frame.push_back(static_cast<unsigned char>(sum & 0xFF));
    return frame;
}

std::vector<Bytes> FrameToReports(const Bytes& frame)
{
    std::vector<Bytes> reports;
    // A 70-byte frame gives two bodies, the second with 6 frame bytes and 58 zeros; an empty frame
    // gives none.
    for (size_t at = 0; at < frame.size(); at += 64) {
        Bytes body(64, 0);
        std::copy(frame.begin() + at, frame.begin() + std::min(frame.size(), at + 64), body.begin());
        reports.push_back(body);
    }
    return reports;
}

void SimLinkDevice::SetAutoAck(bool on)
{
    SetAckCopies(on ? 1 : 0);
}

void SimLinkDevice::SetAckCopies(int copies)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_ackCopies = copies;
}

void SimLinkDevice::SendReport(const Bytes& body)
{
    Bytes report(64, 0);
    std::copy(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(body.size(), 64)),
              report.begin());
    PushInput(report.data(), report.size());
}

void SimLinkDevice::SendPieces(const Bytes& frame, const std::vector<size_t>& sizes)
{
    size_t at = 0;
    for (size_t size : sizes) {
        // Each piece is capped at 64 bytes and at what is left. A size past the end queues
        // nothing. For a 10-byte frame, sizes {3, 4} give pieces of 3, 4 and a trailing 3.
        const size_t end = std::min(frame.size(), at + std::min<size_t>(size, 64));
        if (end > at) PushInput(frame.data() + at, end - at);
        at = end;
    }
    while (at < frame.size()) {
        const size_t end = std::min(frame.size(), at + 64);
        PushInput(frame.data() + at, end - at);
        at = end;
    }
}

std::vector<Bytes> SimLinkDevice::Commands() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    std::vector<Bytes> out;
    for (const ReceivedFrame& f : m_received)
        if (!(f.payload.size() == 1 && f.payload[0] == 0xFF)) out.push_back(f.payload);
    return out;
}

void SimLinkDevice::OnPlugged()
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    // The next report must begin a new frame with 0xBE again; m_expected is set anew then.
    m_partial.clear();
}

void SimLinkDevice::SendFrame(const Bytes& payload, bool headerInclusive)
{
    for (const Bytes& body : FrameToReports(MakeFrame(payload, headerInclusive)))
        PushInput(body.data(), body.size());
}

std::vector<ReceivedFrame> SimLinkDevice::Received() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_received;
}

int SimLinkDevice::BadFrames() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_badFrames;
}

void SimLinkDevice::OnFrame(const ReceivedFrame&) {}

void SimLinkDevice::OnReport(const unsigned char* report, size_t length)
{
    // A report needs its id byte plus at least one body byte; bodies are capped at 64.
    if (length < 2) return;
    const unsigned char* body = report + 1;  // byte 0 is the report id
    const size_t bodyLength = std::min<size_t>(length - 1, 64);

    ReceivedFrame frame;
    bool complete = false;
    int acks = 0;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        size_t at = 0;
        if (m_partial.empty()) {
            // A frame always starts a report; a report of zeros (a resend restarting an
            // acknowledgement wait) or anything else carries no frame.
            if (body[0] != 0xBE || bodyLength < 2) return;
            // The expected length is LEN plus four bytes of header and checksum; LEN 1 gives 5.
            m_expected = static_cast<size_t>(body[1]) + 4;
        }
        while (at < bodyLength && m_partial.size() < m_expected) m_partial.push_back(body[at++]);
        if (m_partial.size() < m_expected) return;

        const unsigned len = m_partial[1];
        unsigned sum = 0;
        for (unsigned i = 0; i < len; ++i) sum += m_partial[2 + i];
        // Only 7 bits of the high checksum byte count, matching MakeFrame's mod 0x8000. Data-only
        // is tried first, then the variant that adds 0xBE and LEN.
        const unsigned got = ((m_partial[len + 2] & 0x7F) << 8) | m_partial[len + 3];
        frame.payload.assign(m_partial.begin() + 2, m_partial.begin() + 2 + len);
        m_partial.clear();
        if (got == (sum & 0x7FFF)) {
            frame.headerInclusive = false;
        } else if (got == ((sum + 0xBE + len) & 0x7FFF)) {
            frame.headerInclusive = true;
        } else {
            // A frame matching neither checksum variant is counted and dropped: it is not
            // recorded, acknowledged or passed on.
            ++m_badFrames;
            return;
        }
        // A zero-length frame with a valid checksum is discarded silently.
        if (len == 0) return;
        m_received.push_back(frame);
        complete = true;
        const bool isAck = len == 1 && frame.payload[0] == 0xFF;
        // Only data-only frames that are not themselves acknowledgements are answered, so acks are
        // never acked.
        if (!frame.headerInclusive && !isAck) acks = m_ackCopies;
    }
    // Done outside the lock, since SendAck queues input and OnFrame overrides lock m_linkMutex.
    for (int i = 0; i < acks; ++i) SendAck();
    if (complete) OnFrame(frame);
}

}  // namespace sim
