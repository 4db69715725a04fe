#include "link/frame_receiver.h"

#include "link/frame.h"
#include "link/platform.h"
#include "link/timing.h"

bool FrameReceiver::ReceiveByte(unsigned char b)
{
    switch (m_rxState) {
    case RX_IDLE:
        if (b != FRAME_START) return false;
        // The LEN byte re-arms this; arming it here too gives a start byte whose LEN
        // never comes a deadline of its own rather than a stale one.
        m_rxDeadline = TickCount() + g_linkTimings.frameCompleteMs;
        m_rxHeaderSum = FRAME_START;
        m_rxState = RX_LENGTH;
        return true;
    case RX_LENGTH:
        if (b == 0) {
            // An empty frame carries nothing; its checksum bytes are refused as strays.
            m_rxState = RX_IDLE;
            return true;
        }
        m_rxDeadline = TickCount() + g_linkTimings.frameCompleteMs;
        m_rxLength = b;
        m_rxRemaining = b;
        m_rxIndex = 0;
        m_rxHeaderSum = static_cast<uint16_t>(m_rxHeaderSum + b);
        m_rxSum = 0;
        m_rxChecksum = 0;
        m_rxState = RX_PAYLOAD;
        return true;
    case RX_PAYLOAD:
        // LEN is at most 255, so the index never leaves the buffer.
        m_rxPayload[m_rxIndex++] = b;
        m_rxSum += b;
        if (--m_rxRemaining == 0) m_rxState = RX_CKS_HI;
        return true;
    case RX_CKS_HI:
        m_rxChecksum = static_cast<uint32_t>(b) << 8;
        m_rxState = RX_CKS_LO;
        return true;
    default:
        Complete(b);
        return true;
    }
}

void FrameReceiver::Complete(unsigned char b)
{
    m_rxState = RX_IDLE;
    // Bit 7 of the high checksum byte is not part of the checksum.
    m_rxChecksum = (m_rxChecksum | b) & FRAME_CHECKSUM_MASK;
    m_rxSum &= FRAME_CHECKSUM_MASK;
    const int length = static_cast<int>(m_rxLength);
    if (m_rxChecksum == m_rxSum)
        m_consumer->OnDataFrame(m_rxPayload, length);
    else if (m_rxChecksum == ((m_rxSum + m_rxHeaderSum) & FRAME_CHECKSUM_MASK))
        m_consumer->OnHeaderFrame(m_rxPayload, length);
}

int FrameReceiver::Feed(const unsigned char* data, int count)
{
    int taken = 0;
    while (taken < count && ReceiveByte(data[taken])) ++taken;
    return taken;
}

bool FrameReceiver::CheckTimeout(uint32_t tick)
{
    if (m_rxState == RX_IDLE || !TickAfter(tick, m_rxDeadline)) return false;
    m_rxState = RX_IDLE;
    return true;
}
