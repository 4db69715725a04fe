/*
 * Drives a simulated device through hidapi as a bare host. Send writes a framed payload report by
 * report. Collect rebuilds frames from incoming reports, keeping an unfinished one in m_partial
 * across reads and calls. Messages splits what Collect returns into answers and an acknowledgement
 * count.
 */
#include "tests/sim_models/raw_host.h"

#include "link/device_record.h"

RawHost::RawHost(uint16_t productId, const std::wstring& serial)
    : m_handle(hid_open(USB_VENDOR_ID, productId, serial.c_str()))
{
}

RawHost::~RawHost()
{
    if (m_handle) hid_close(m_handle);
}

bool RawHost::Send(const sim::Bytes& payload, bool headerInclusive)
{
    if (!m_handle) return false;
    for (const sim::Bytes& body : sim::FrameToReports(sim::MakeFrame(payload, headerInclusive))) {
        // Each report leads with a 0x00 report number, as hid_write takes for unnumbered reports;
        // a failed write ends the frame with its earlier reports already sent.
        sim::Bytes report{0x00};
        report.insert(report.end(), body.begin(), body.end());
        if (hid_write(m_handle, report.data(), report.size()) < 0) return false;
    }
    return true;
}

std::vector<sim::ReceivedFrame> RawHost::Collect(int quietMs)
{
    std::vector<sim::ReceivedFrame> frames;
    if (!m_handle) return frames;
    unsigned char report[64];
    for (;;) {
        const int n = hid_read_timeout(m_handle, report, sizeof report, quietMs);
        if (n <= 0) break;
        for (int at = 0; at < n; ++at) {
            if (m_partial.empty() && report[at] != 0xBE) break;  // a frame starts a report
            m_partial.push_back(report[at]);
            // A frame is 0xBE, a length, that many payload bytes and two check bytes, so a length
            // of 3 completes at the seventh byte, possibly in a later report.
            if (m_partial.size() < 2 || m_partial.size() < static_cast<size_t>(m_partial[1]) + 4u) continue;
            const unsigned len = m_partial[1];
            unsigned sum = 0;
            for (unsigned i = 0; i < len; ++i) sum += m_partial[2 + i];
            const unsigned got = (static_cast<unsigned>(m_partial[len + 2] & 0x7F) << 8) | m_partial[len + 3];
            sim::ReceivedFrame frame;
            frame.payload.assign(m_partial.begin() + 2, m_partial.begin() + 2 + len);
            // A check other than the payload sum masked to 15 bits marks the frame as
            // header-inclusive.
            frame.headerInclusive = got != (sum & 0x7FFF);
            frames.push_back(frame);
            m_partial.clear();
            break;  // the rest of the report is padding
        }
    }
    return frames;
}

std::vector<sim::Bytes> RawHost::Messages(int* acks, int quietMs)
{
    std::vector<sim::Bytes> messages;
    int ackCount = 0;
    for (const sim::ReceivedFrame& frame : Collect(quietMs)) {
        if (frame.payload == sim::Bytes{0xFF})
            ++ackCount;
        else
            messages.push_back(frame.payload);
    }
    if (acks) *acks = ackCount;
    return messages;
}
