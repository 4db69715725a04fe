#pragma once
// CommunicationThread: one HID link to one device on a thread of its own. It opens the
// device (and re-opens it after a loss), reads reports every pass and rebuilds frames,
// sends queued packets one frame at a time until each is acknowledged, sends direct
// frames at once, and reports to a sink window (events) or a receive callback.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <hidapi.h>
#include <wx/event.h>
#include <wx/msgqueue.h>
#include <wx/thread.h>

#include "link/device_record.h"
#include "link/frame.h"
#include "link/frame_receiver.h"
#include "link/platform.h"
#include "link/thread_stop.h"

class BurnerThread;

// A command on its way from a device object to its link.
enum { PACKET_SEND = 0, PACKET_RESULT = 1 };
struct QueuedPacket {
    int32_t type;
    int32_t length;
    unsigned char* data;  // new[]-allocated by the producer, delete[]d by the link
    // The producer's number of a PACKET_SEND item (counting from 1, never 0 once
    // numbered): the link credits the acknowledgement of its frame to this number and to
    // no other. 0 leaves the frame unnumbered.
    uint32_t sequence = 0;
};
using PacketQueue = wxMessageQueue<QueuedPacket>;

// Called on the link thread with each delivered payload of a link without sink; the
// bytes are valid only during the call and the result is ignored.
typedef int (*ReceiveCallback)(unsigned char* data, int length);

// Serialises opening (with its pause), closing, IsOpen and direct report writes of
// every link in the process, and the HID library's enumerations and its exit: the
// library keeps one process-wide error text that hid_enumerate, hid_exit and a failed
// hid_open each free and replace without a lock of their own.
extern wxCriticalSection LinkLock;

// hid_enumerate under LinkLock. Returns the library's list (null when nothing matches);
// the caller frees it with hid_free_enumeration, which needs no lock.
hid_device_info* EnumerateUnderLinkLock(uint16_t vendorId, uint16_t productId);

struct FrameBuffer {
    unsigned char* data;
    uint32_t length;
};
struct OutgoingNode {
    FrameBuffer* frame;
    OutgoingNode* next;
    uint32_t sequence;  // the queued packet's number; 0 when unnumbered
};

class CommunicationThread : public wxThread, private FrameConsumer {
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
    // Does nothing to a thread that was never run. wxThread::Delete waits the same way.
    void Stop();
    // True when the device handle is open (read under LinkLock, so never during the pause
    // that follows an open).
    bool IsOpen();
    // How many times the link has opened its device so far. A count that changed since a
    // look at the bus means the link may hold another device now.
    uint32_t OpenCount() const;
    // How many times the link tried to open its device and could not: each is a moment
    // at which the device was not there to be opened.
    uint32_t MissedOpenCount() const;
    // Clears the acknowledgement event.
    void ResetAck();
    // Waits up to the acknowledgement time for the event: 0 when set, -1 on time-out.
    int WaitAck();
    // Waits up to timeoutMs for the acknowledgement of the frame of the queued packet
    // numbered sequence: 0 once that frame (and so every frame queued before it) has
    // been acknowledged, also when it already was; -1 on time-out. Acknowledgements of
    // other frames do not count: an acknowledgement names no frame, but the link sends
    // one frame at a time and each acknowledgement frees the one it was waiting for.
    int WaitAcknowledged(uint32_t sequence, uint32_t timeoutMs);
    // Whether the frame of the packet numbered sequence has been acknowledged.
    bool Acknowledged(uint32_t sequence) const;
    // Whether the link frames a PACKET_SEND payload of this length; it drops any other.
    static bool Carries(int length);
    // Encodes a frame and writes it at once on the calling thread; always -1. A payload
    // longer than a frame can carry is not sent at all rather than sent cut short.
    int BuildAndSendFrame(const unsigned char* payload, int length);
    // Encodes a frame and writes it at once, but only to the device of the link's open
    // numbered open (its OpenCount then), checked under LinkLock before every report.
    // True when the whole frame went out; false when it was too long, or the link was
    // closed, had failed or had opened again: from there on nothing of it is written.
    bool SendFrameOnOpen(const unsigned char* payload, int length, uint32_t open);
    // Resets the acknowledgement event, then up to three direct sends each followed by
    // an acknowledgement wait: 0 at the first acknowledgement, -1 after three time-outs.
    int SendFrameAndWait(const unsigned char* payload, int length);
    // Writes an encoded frame as 65-byte reports under LinkLock. Returns the last
    // write's result; -1 when a write failed or the handle had failed before (the frame
    // ends there), 0 when the link is closed or a write wrote nothing (likewise).
    int WriteReports(const unsigned char* data, int length);
    // WriteReports without LinkLock and without the early stop. Only for a thread that
    // cannot race the link closing its handle: the link's own thread, or after the link
    // has been seen open with no loss since.
    int WriteReportsUnlocked(const unsigned char* data, int length);

    // Resend deadlines count whole seconds of the monotonic clock (each
    // g_linkTimings.resendSecondMs long): *deadline := the current second + seconds.
    static void SetDeadline(int32_t* deadline, int seconds);
    // True when the current second lies after the deadline.
    static bool DeadlinePassed(int32_t deadline);
    // *deadline := the tick count + milliseconds.
    static void SetTickDeadline(uint32_t* deadline, uint32_t milliseconds);
    // True when the tick count lies after the deadline (read across a wrap).
    static bool TickDeadlinePassed(uint32_t deadline);

protected:
    ExitCode Entry() override;
    void OnExit() override;
    // Delete() on Unix does not wait for a detached thread; this raises the stop request
    // and waits until the thread has ended (its OnExit has run).
    void OnDelete() override;

private:
    // The rest is the link thread's own.
    void OpenDevice();
    void CloseAfterLoss();
    void PumpAndRead();
    void CloseHandle();
    void TakeQueuedPacket();
    int QueueFrame(const unsigned char* payload, int length, uint32_t sequence = 0);
    void AppendOutgoing(unsigned char* bytes, uint32_t length, uint32_t sequence = 0);
    void PumpOutgoing();
    void FreeHead();
    void FreeOutgoing();
    void OnDataFrame(const unsigned char* payload, int length) override;
    void OnHeaderFrame(const unsigned char* payload, int length) override;
    void DeliverFrame(const unsigned char* payload, int length);
    void DeliverHeaderFrame(const unsigned char* payload, int length);
    void HandOver(wxEventType type, const unsigned char* payload, int length);
    void Acknowledge();
    void PostLinkEvent(wxEventType type, int id, int value);
    // Encodes and writes a frame under LinkLock, to any open or only to the one given.
    int SendEncoded(const unsigned char* payload, int length, std::optional<uint32_t> open);
    int WriteFrameReports(const unsigned char* data, int length, bool locked,
                          std::optional<uint32_t> open = std::nullopt);

    OutgoingNode* m_outgoing = nullptr;
    uint32_t m_sendOffset = 0;
    wxEvtHandler* m_sink = nullptr;
    hid_device* m_handle = nullptr;  // written by the link thread under LinkLock
    DeviceRecord m_record;
    PacketQueue* m_queue = nullptr;
    bool m_headerChecksum = false;
    FrameReceiver m_receiver{this};
    bool m_readyToSend = false;
    bool m_headOut = false;  // the head frame has been written whole at least once
    // A read or write on the handle failed. The library's own error text cannot tell
    // this (it reads "Success" again after any call that succeeds), so the link keeps
    // the record itself until it closes the handle.
    std::atomic<bool> m_handleFailed{false};
    std::atomic<uint32_t> m_opens{0};
    std::atomic<uint32_t> m_missedOpens{0};
    AutoResetEvent m_ackEvent;
    // The number of the last numbered frame acknowledged. Frames leave in the order they
    // were queued, so every number up to it has been acknowledged.
    std::atomic<uint32_t> m_acknowledged{0};
    int32_t m_ackDeadline = 0;
    void* m_device = nullptr;
    BurnerThread* m_burner = nullptr;
    ReceiveCallback m_callback = nullptr;
    std::shared_ptr<ThreadStopSignal> m_stop;
};
