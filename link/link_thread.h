#pragma once
// CommunicationThread: one HID link to one device on a thread of its own. It opens the
// device (and re-opens it after a loss), reads reports every pass and rebuilds frames,
// sends queued packets one frame at a time until each is acknowledged, sends direct
// frames at once, and reports to a sink window (events) or a receive callback.

#include <cstdint>

#include <hidapi.h>
#include <wx/event.h>
#include <wx/msgqueue.h>
#include <wx/thread.h>

#include "link/device_record.h"
#include "link/frame.h"
#include "link/platform.h"

class BurnerThread;

// A command on its way from a device object to its link.
enum { PACKET_SEND = 0, PACKET_RESULT = 1 };
struct QueuedPacket {
    int32_t type;
    int32_t length;
    unsigned char* data;  // new[]-allocated by the producer, delete[]d by the link
};
using PacketQueue = wxMessageQueue<QueuedPacket>;

// Called on the link thread with each delivered payload of a link without sink; the
// bytes are valid only during the call and the result is ignored.
typedef int (*ReceiveCallback)(unsigned char* data, int length);

// Serialises opening (with its pause), closing, IsOpen and direct report writes of
// every link in the process.
extern wxCriticalSection LinkLock;

struct FrameBuffer {
    unsigned char* data;
    uint32_t length;
};
struct OutgoingNode {
    FrameBuffer* frame;
    OutgoingNode* next;
};

class CommunicationThread : public wxThread {
public:
    // Boot-loader link of a burner.
    CommunicationThread(BurnerThread* burner, wxEvtHandler* sink, PacketQueue* queue,
                        DeviceRecord record, bool headerChecksum);
    // Device link that posts its events to an owner window.
    CommunicationThread(wxEvtHandler* sink, void* device, PacketQueue* queue,
                        DeviceRecord record, bool headerChecksum);
    // Device link without owner: payloads go to the callback on the link thread.
    CommunicationThread(ReceiveCallback callback, void* device, PacketQueue* queue,
                        DeviceRecord record, bool headerChecksum);
    ~CommunicationThread() override;

    // Ends the thread and waits for it when it runs; the object is gone afterwards.
    void Stop();
    // True when the device handle is open (read under LinkLock).
    bool IsOpen();
    // Clears the acknowledgement event.
    void ResetAck();
    // Waits up to the acknowledgement time for the event: 0 when set, -1 on time-out.
    int WaitAck();
    // Encodes a frame and writes it at once on the calling thread; always -1.
    int BuildAndSendFrame(const unsigned char* payload, int length);
    // Resets the acknowledgement event, then up to three direct sends each followed by
    // an acknowledgement wait: 0 at the first acknowledgement, -1 after three time-outs.
    int SendFrameAndWait(const unsigned char* payload, int length);
    // Writes an encoded frame as 65-byte reports under LinkLock. Returns the last
    // write's result, or 0 when nothing could be written.
    int WriteReports(const unsigned char* data, int length);
    // WriteReports without LinkLock and without the early stop.
    int WriteReportsUnlocked(const unsigned char* data, int length);

protected:
    ExitCode Entry() override;
    void OnExit() override;

private:
    // The rest is the link thread's own; see link_thread.cpp.
    int QueueFrame(const unsigned char* payload, int length);
    void AppendOutgoing(unsigned char* bytes, uint32_t length);
    void PumpOutgoing();
    bool ReceiveFrameByte(unsigned char b);
    void CheckFrameTimeout();
    void DeliverFrame(unsigned char* payload, int length);
    void DeliverHeaderFrame(unsigned char* payload, int length);
    void Acknowledge();
    static void SetDeadline(int32_t* deadline, int seconds);
    static bool DeadlinePassed(int32_t deadline);
    static void SetTickDeadline(uint32_t* deadline, uint32_t milliseconds);
    static bool TickDeadlinePassed(uint32_t deadline);

    OutgoingNode* m_outgoing = nullptr;
    uint32_t m_sendOffset = 0;
    wxEvtHandler* m_sink = nullptr;
    hid_device* m_handle = nullptr;
    DeviceRecord m_record;
    PacketQueue* m_queue = nullptr;
    bool m_headerChecksum = false;
    int32_t m_rxState = 0;
    unsigned char m_rxPayload[272] = {};
    uint32_t m_rxDeadline = 0;
    uint16_t m_rxHeaderSum = 0;
    uint32_t m_rxLength = 0;
    uint32_t m_rxChecksum = 0;
    uint32_t m_rxSum = 0;
    uint8_t m_rxRemaining = 0;
    uint8_t m_rxIndex = 0;
    bool m_readyToSend = false;
    AutoResetEvent m_ackEvent;
    int32_t m_ackDeadline = 0;
    void* m_device = nullptr;
    BurnerThread* m_burner = nullptr;
    ReceiveCallback m_callback = nullptr;
    bool m_running = false;
};
