#pragma once
// BurnerThread: brings one device into its boot loader, opens a link of its own to the
// boot loader, handshakes until it greets, streams the image one S-record line per
// frame and posts exactly one EVT_LINK_RESULT (unless asked to stop first).

#include <atomic>
#include <cstdint>
#include <memory>

#include <wx/event.h>
#include <wx/thread.h>

#include "link/device_record.h"
#include "link/firmware_catalog_entry.h"
#include "link/link_thread.h"
#include "link/platform.h"
#include "link/thread_stop.h"

// Results of a burn (the integer of EVT_LINK_RESULT).
enum {
    BURN_OK = -1,
    ERR_BOOTLOADER = 1,      // boot-loader link never opened, "_ER_", or the image ended unaccepted
    ERR_REPLY_TIMEOUT = 2,   // no reply to a line in time
    ERR_LINE_TOO_LONG = 6,   // a line does not fit one frame
    ERR_NO_GREETING = 20,    // the boot loader never answered the handshakes
    ERR_BURN_TARGET_AMBIGUOUS = 30,  // another boot loader of the product id under the same
                                     // serial: the link could open either; nothing burned
    ERR_NO_BURN_RESULT = 74, // no burner ran to report one: its thread could not be run, or
                             // it fell silent for longer than any of its own waits lasts
};

// A line's payload is the 7-byte prefix and the S-record line; a frame carries at most
// 255 payload bytes.
constexpr uint32_t BURN_MAX_PAYLOAD = 255;


class BurnerThread : public wxThread {
public:
    // Makes a detached burner; nothing runs before Run(). deviceLink points at the device
    // object's link pointer, which the burner clears when it stops a boot-loader device's
    // link; image, greeting and bootSerial must outlive the burner. Once run, it idles
    // after its result until deleted (wxThread::Delete or StopIfAlive, both of which wait
    // until it has ended and stopped its own link).
    BurnerThread(wxEvtHandler* sink, DeviceRecord record, CommunicationThread** deviceLink,
                 bool inBootloader, const FirmwareCatalogEntry* image, const char* greeting,
                 const wchar_t* bootSerial);
    ~BurnerThread() override;

    // Called by the boot-loader link's receiver on that link's thread for every
    // header-inclusive frame; only sets events. Returns 0.
    int OnBootloaderReply(const unsigned char* payload, int length);
    // Last percent posted (0 before the first line).
    uint32_t GetPercent() const;
    // Steps taken so far (connect steps, handshakes, lines and their reply waits): a
    // running burner adds one at least every reply wait, so a count that stands still
    // for long means the burner no longer runs.
    uint32_t Steps() const;
    // Whether the own link has held a boot loader that passed the burner's look, the one
    // the burn goes to. In normal mode the selected device had left the bus by then.
    bool ReachedTarget() const;
    // Deletes the thread if it is alive, waiting until it has ended.
    void StopIfAlive();

    // Called on a burner's thread before each frame it sends on its own link (handshakes
    // and lines), after the look at what the link holds and before the write; null in the
    // program. A test holds the burner there while the bus changes under it.
    static void (*BeforeFrame)(const unsigned char* payload, int length);

protected:
    // The burner's life: connect, burn, post one result unless asked to stop, then idle
    // until asked to stop. Returns 0.
    ExitCode Entry() override;
    // Runs on the deleting thread: asks the burner to stop, wakes its waits and returns
    // only when Entry has ended, so that the owner's delete really waits (also for a
    // detached thread under POSIX, where wxThread::Delete alone does not).
    void OnDelete() override;
    // Runs on the burner's thread after Entry, when the thread library already counts
    // the thread as ending (so that its shutdown waits for it): tells OnDelete.
    void OnExit() override;

private:
    enum { CONNECT_START = 0, CONNECT_WAIT_LINK = 2, CONNECT_HANDSHAKE = 3 };
    // What the own link holds (CheckOpenTarget).
    enum TargetCheck {
        TARGET_CLOSED,        // nothing: the link is not open
        TARGET_NOT_SELECTED,  // a boot loader that opened while the selected device still runs
        TARGET_OK,            // the one boot loader of the product id on the bus
        TARGET_AMBIGUOUS,     // one of two or more boot loaders of the product id
    };
    enum {
        BURN_START = 0,
        BURN_NEXT_LINE = 1,
        BURN_WAIT_REPLY = 2,
        BURN_FAILED = 3,
        BURN_END_ACCEPTED = 4,
        BURN_FINISH = 5,
    };

    // Connect phase then burn phase: the result to post, or 0 when asked to stop.
    int ConnectAndBurn();
    // One connect step: 0 call again, -1 greeting received, 1, 20 or 30 failure.
    // (ERR_BOOTLOADER also when the selected device never left the bus.)
    int ConnectBootloader();
    // One burn step: 0 call again, -1 end record accepted, 1, 2, 6 or 30 failure.
    int BurnImage();
    // Looks at the bus each time the own link has opened again since the last look;
    // without a new open the last verdict (TARGET_OK) stands.
    TargetCheck CheckOpenTarget();
    // Waits until the own link holds a boot loader that passed its look, each pause using
    // one of steps (the link wait left): 0 then, or when asked to stop; otherwise 30 (two
    // or more boot loaders of the product id listed) or 1 (no steps or no time left in
    // the phase).
    int AwaitCheckedTarget(int32_t& steps);
    // Sends a frame on the own link only while it still holds the open that passed the
    // last look: false when nothing (or not all) of it went out.
    bool SendToCheckedTarget(const unsigned char* payload, uint32_t length);
    bool StartOwnLink();
    void StopOwnLink();
    void SendNextLine();
    void WaitForReply();
    // The running phase (the boot loader's first appearance, the handshakes, the first
    // line's way out) ends ms from now on the steady clock, if its steps last that long.
    void StartPhase(int64_t ms);
    bool PhaseOver() const;
    // Pauses up to ms; false when the thread is asked to stop (at once when it is).
    bool Pause(uint32_t ms);
    bool StopRequested();
    void PostResult(int result);
    void PostProgress(int percent);
    void PostToSink(wxEventType type, int value);

    int32_t m_burnState = BURN_START;
    int32_t m_connectState = CONNECT_START;
    uint32_t m_consumed = 0;
    // Steps left in the link wait, or handshakes left; in the burn phase, steps left in
    // the first line's link wait.
    int32_t m_countdown = 0;
    int64_t m_phaseEnd = 0;  // MonotonicMs at which the running phase's time is up
    bool m_inBootloader;
    std::atomic<uint32_t> m_percent{0};
    std::atomic<uint32_t> m_steps{0};
    uint32_t m_checkedOpens = 0;  // the own link's open count at the last look that passed
    std::atomic<bool> m_reachedTarget{false};  // a look has passed
    // A boot loader was on the own link while the selected device still ran its firmware:
    // another device of the kind is about, and no lone boot loader can be told from it.
    bool m_sawAnother = false;
    PacketQueue m_queue;
    AutoResetEvent m_okEvent;
    AutoResetEvent m_errorEvent;
    AutoResetEvent m_nextLineEvent;
    AutoResetEvent m_greetingEvent;
    // The wait set of a line: ok, error, next line, and the stop request last so that a
    // reply that came with it still counts.
    AutoResetEvent* m_replyEvents[4];
    CommunicationThread* m_link = nullptr;
    CommunicationThread** m_deviceLink;
    wxEvtHandler* m_sink;
    const FirmwareCatalogEntry* m_image;
    DeviceRecord m_record;
    const char* m_greeting;
    uint32_t m_greetingLength;
    const wchar_t* m_bootSerial;

    // The line being sent: prefix and S-record line, its length, and the burn's result.
    unsigned char m_line[BURN_MAX_PAYLOAD];
    uint32_t m_lineLength = 0;
    int32_t m_resultCode = 0;

    // The stop request and the end of Entry, shared with the deleting thread so that
    // neither side touches the other's memory once the burner may be gone.
    std::shared_ptr<ThreadStopSignal> m_stop;
};
