#include "link/burner.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "link/burn_target.h"
#include "link/link_events.h"
#include "link/timing.h"

namespace {

// Boot-loader protocol payloads.
const unsigned char CMD_ENTER_BOOTLOADER[] = {0xFC};
const unsigned char CMD_BOOTLOADER_HANDSHAKE[] = {0xFC, 'F', 'W', '_'};
const unsigned char CMD_BOOTLOADER_LINE[] = {0xFC, 'F', 'W', '_', 'S', 'R', 'E'};
constexpr uint32_t LINE_PREFIX_LENGTH = sizeof(CMD_BOOTLOADER_LINE);
// Payload byte that holds the record type digit of the line ("S" comes just before).
constexpr uint32_t LINE_TYPE_INDEX = LINE_PREFIX_LENGTH + 1;

const char REPLY_NEXT_LINE[] = "_NL_";
const char REPLY_OK[] = "_OK_";
const char REPLY_ERROR[] = "_ER_";
const char REPLY_SNO[] = "_SNO_";

// Whether the payload begins with the first n bytes of text; never looks past length.
bool StartsWith(const unsigned char* payload, int length, const char* text, uint32_t n)
{
    return n > 0 && length >= 0 && static_cast<uint32_t>(length) >= n &&
           std::memcmp(payload, text, n) == 0;
}

template <size_t N>
bool IsReply(const unsigned char* payload, int length, const char (&reply)[N])
{
    return StartsWith(payload, length, reply, N - 1);
}

}  // namespace

BurnerThread::BurnerThread(wxEvtHandler* sink, DeviceRecord record, CommunicationThread** deviceLink,
                           bool inBootloader, const FirmwareCatalogEntry* image, const char* greeting,
                           const wchar_t* bootSerial)
    : wxThread(wxTHREAD_DETACHED),
      m_inBootloader(inBootloader),
      m_replyEvents{&m_okEvent, &m_errorEvent, &m_nextLineEvent, nullptr},
      m_deviceLink(deviceLink),
      m_sink(sink),
      m_image(image),
      m_record(record),
      m_greeting(greeting ? greeting : ""),
      m_greetingLength(static_cast<uint32_t>(std::strlen(m_greeting))),
      m_bootSerial(bootSerial ? bootSerial : L""),
      m_line{},
      m_stop(std::make_shared<ThreadStopSignal>())
{
    m_replyEvents[3] = &m_stop->wake;
}

BurnerThread::~BurnerThread()
{
    StopOwnLink();
}

void (*BurnerThread::BeforeFrame)(const unsigned char* payload, int length) = nullptr;

int BurnerThread::OnBootloaderReply(const unsigned char* payload, int length)
{
    if (IsReply(payload, length, REPLY_NEXT_LINE))
        m_nextLineEvent.Set();
    else if (IsReply(payload, length, REPLY_OK))
        m_okEvent.Set();
    else if (IsReply(payload, length, REPLY_ERROR))
        m_errorEvent.Set();
    else if (IsReply(payload, length, REPLY_SNO))
        m_okEvent.Set();
    else if (StartsWith(payload, length, m_greeting, m_greetingLength))
        m_greetingEvent.Set();
    return 0;
}

uint32_t BurnerThread::GetPercent() const
{
    return m_percent.load();
}

uint32_t BurnerThread::Steps() const
{
    return m_steps.load();
}

bool BurnerThread::ReachedTarget() const
{
    return m_reachedTarget.load();
}

void BurnerThread::StopIfAlive()
{
    if (IsAlive()) Delete();
}

void BurnerThread::OnDelete()
{
    // A running burner never ends before this request (it idles after its result), so
    // the object is still there until Request(); after it, only the shared signal is used.
    std::shared_ptr<ThreadStopSignal> stop = m_stop;
    const bool running = IsAlive();
    stop->Request();
    if (running) stop->WaitEnded();
}

void BurnerThread::OnExit()
{
    m_stop->SignalEnded();
}

wxThread::ExitCode BurnerThread::Entry()
{
    if (!StopRequested()) {
        const int result = ConnectAndBurn();
        // Whatever the outcome, the boot loader is let go before anyone hears of it.
        StopOwnLink();
        if (!StopRequested()) {
            PostResult(result);
            while (Pause(g_linkTimings.burnerPauseMs)) {
            }
        }
    }
    return 0;
}

int BurnerThread::ConnectAndBurn()
{
    int result = 0;
    do {
        ++m_steps;
        result = ConnectBootloader();
        if (!Pause(g_linkTimings.burnerPauseMs)) return 0;
    } while (result == 0);
    if (result != -1) return result;

    do {
        if (StopRequested()) return 0;
        ++m_steps;
        result = BurnImage();
    } while (result == 0);
    return result;
}

int BurnerThread::ConnectBootloader()
{
    switch (m_connectState) {
    case CONNECT_START:
        if (!m_inBootloader) {
            if (m_deviceLink && *m_deviceLink)
                (*m_deviceLink)->BuildAndSendFrame(CMD_ENTER_BOOTLOADER, sizeof(CMD_ENTER_BOOTLOADER));
        } else {
            // The device's own link holds the boot loader open: it has to let go before
            // the burner's link can have it. The device object loses its pointer before
            // the link goes away, so that a look at it from then on finds no link rather
            // than a link being destroyed.
            if (m_deviceLink && *m_deviceLink) {
                CommunicationThread* deviceLink = *m_deviceLink;
                *m_deviceLink = nullptr;
                deviceLink->Stop();
            }
            if (!Pause(g_linkTimings.bootloaderPauseMs)) return 0;
        }
        if (!m_link && !StartOwnLink()) return 0;
        m_countdown = g_linkTimings.linkWaitSteps;
        StartPhase(g_linkTimings.linkWaitMs);
        m_connectState = CONNECT_WAIT_LINK;
        return 0;

    case CONNECT_WAIT_LINK:
        switch (CheckOpenTarget()) {
        case TARGET_OK:
            m_countdown = g_linkTimings.handshakeCount;
            // The handshakes' time on a steady link, and one link wait more for all the
            // waits for a boot loader that dropped and comes back.
            StartPhase(int64_t{g_linkTimings.handshakeCount + 1} *
                           (g_linkTimings.handshakePauseMs + g_linkTimings.burnerPauseMs) +
                       g_linkTimings.linkWaitMs);
            m_connectState = CONNECT_HANDSHAKE;
            return 0;
        case TARGET_AMBIGUOUS:
            m_connectState = CONNECT_START;
            return ERR_BURN_TARGET_AMBIGUOUS;
        default:
            break;
        }
        if (m_countdown <= 0 || PhaseOver()) {
            m_connectState = CONNECT_START;
            return ERR_BOOTLOADER;
        }
        --m_countdown;
        return 0;

    case CONNECT_HANDSHAKE:
    default:
        // A boot loader that dropped off the bus gets as long to come back as it had to
        // appear at first, within the handshakes' time; handshakes are not counted
        // meanwhile.
        int32_t linkWait = g_linkTimings.linkWaitSteps;
        if (const int failure = AwaitCheckedTarget(linkWait)) {
            m_connectState = CONNECT_START;
            return failure;
        }
        if (StopRequested()) return 0;
        if (m_greetingEvent.Wait(g_linkTimings.greetingWaitMs)) {
            m_burnState = BURN_START;
            m_connectState = CONNECT_START;
            // The first line has one link wait from the greeting to go out.
            StartPhase(g_linkTimings.linkWaitMs);
            return -1;
        }
        // A try can cost far more than its pauses (each refused write costs a new open of
        // the boot loader): the handshakes end once their time is up, however few went out.
        if (PhaseOver()) return ERR_NO_GREETING;
        // Every attempt uses one handshake of the count, whether the link sent it or not:
        // a boot loader that stays listed but takes no write would otherwise be sent
        // handshakes for ever. One that did not go out reached no device, and the next
        // step looks at the link's new open first.
        SendToCheckedTarget(CMD_BOOTLOADER_HANDSHAKE, sizeof(CMD_BOOTLOADER_HANDSHAKE));
        if (!Pause(g_linkTimings.handshakePauseMs)) return 0;
        if (m_countdown <= 0) return ERR_NO_GREETING;
        --m_countdown;
        return 0;
    }
}

BurnerThread::TargetCheck BurnerThread::CheckOpenTarget()
{
    if (!m_link || !m_link->IsOpen()) return TARGET_CLOSED;
    // Read after IsOpen: an open that comes after this read is looked at next time.
    const uint32_t opens = m_link->OpenCount();
    if (opens == m_checkedOpens) return TARGET_OK;
    // The selected device runs its firmware still: whatever the link opened is another
    // device. Its leaving the bus is waited for, within the link wait.
    if (!m_inBootloader && StillListed(m_record)) {
        m_sawAnother = true;
        return TARGET_NOT_SELECTED;
    }
    // Every boot loader of the product id reports the same serial: with two on the bus
    // the link may hold either, so neither is burned.
    if (CountBurnTargets(m_record.productId, m_bootSerial) > 1) return TARGET_AMBIGUOUS;
    // The other device seen before may be the one boot loader now, whether the selected
    // device has left the bus or the link opened again: none is burned.
    if (m_sawAnother) return TARGET_NOT_SELECTED;
    m_checkedOpens = opens;
    m_reachedTarget = true;
    return TARGET_OK;
}

int BurnerThread::AwaitCheckedTarget(int32_t& steps)
{
    for (;; --steps) {
        const TargetCheck target = CheckOpenTarget();
        if (target == TARGET_OK) return 0;
        if (target == TARGET_AMBIGUOUS) return ERR_BURN_TARGET_AMBIGUOUS;
        if (steps <= 0 || PhaseOver()) return ERR_BOOTLOADER;
        ++m_steps;
        if (!Pause(g_linkTimings.burnerPauseMs)) return 0;
    }
}

bool BurnerThread::SendToCheckedTarget(const unsigned char* payload, uint32_t length)
{
    if (BeforeFrame) BeforeFrame(payload, static_cast<int>(length));
    return m_link && m_link->SendFrameOnOpen(payload, static_cast<int>(length), m_checkedOpens);
}

bool BurnerThread::StartOwnLink()
{
    DeviceRecord record{};
    record.vendorId = USB_VENDOR_ID;
    record.productId = m_record.productId;
    const size_t capacity = sizeof(record.serialNumber) / sizeof(record.serialNumber[0]) - 1;
    std::wcsncpy(record.serialNumber, m_bootSerial, capacity);
    record.serialNumber[capacity] = L'\0';

    auto* link = new CommunicationThread(this, m_sink, &m_queue, record, true);
    if (link->Create() != wxTHREAD_NO_ERROR) {
        delete link;
        return false;
    }
    m_link = link;
    m_link->Run();
    return true;
}

void BurnerThread::StopOwnLink()
{
    if (!m_link) return;
    m_link->Stop();
    m_link = nullptr;
}

int BurnerThread::BurnImage()
{
    switch (m_burnState) {
    case BURN_START:
        m_percent = 0;
        m_consumed = 0;
        m_resultCode = 0;
        m_nextLineEvent.Reset();
        m_okEvent.Reset();
        m_errorEvent.Reset();
        // One link wait for the whole of the first line's way out, however often the
        // link opens again meanwhile: these steps, and the time since the greeting.
        m_countdown = g_linkTimings.linkWaitSteps;
        m_burnState = BURN_NEXT_LINE;
        [[fallthrough]];
    case BURN_NEXT_LINE:
        if (m_consumed == 0) {
            // The link may have closed or opened again since the greeting: the first line
            // goes only to a boot loader that passed a look, as a handshake does.
            if (const int failure = AwaitCheckedTarget(m_countdown)) {
                m_resultCode = failure;
                m_burnState = BURN_FAILED;
                return 0;
            }
            if (StopRequested()) return 0;
        }
        SendNextLine();
        return 0;
    case BURN_WAIT_REPLY:
        WaitForReply();
        return 0;
    case BURN_FAILED:
    case BURN_END_ACCEPTED:
        m_burnState = BURN_FINISH;
        return 0;
    case BURN_FINISH:
    default:
        StopOwnLink();
        return m_resultCode == 0 ? BURN_OK : m_resultCode;
    }
}

void BurnerThread::SendNextLine()
{
    const char* text = m_image ? m_image->srecText : nullptr;
    const uint32_t size = text ? m_image->size : 0;
    const uint32_t left = size - std::min(m_consumed, size);
    const uint32_t room = BURN_MAX_PAYLOAD - LINE_PREFIX_LENGTH;

    // The line ends at its line feed, which must come before the text does and before
    // the frame is full; the search never looks past the image's size.
    const char* start = text ? text + m_consumed : nullptr;
    const void* lineFeed = left > 0 ? std::memchr(start, '\n', std::min(left, room)) : nullptr;
    if (!lineFeed) {
        // Text used up before the boot loader accepted an end record: the image cannot
        // have been taken. A longer line would need a length byte over 255.
        m_resultCode = left <= room ? ERR_BOOTLOADER : ERR_LINE_TOO_LONG;
        m_burnState = BURN_FAILED;
        return;
    }

    const uint32_t n = static_cast<uint32_t>(static_cast<const char*>(lineFeed) - start) + 1;
    std::memcpy(m_line, CMD_BOOTLOADER_LINE, LINE_PREFIX_LENGTH);
    std::memcpy(m_line + LINE_PREFIX_LENGTH, start, n);
    m_lineLength = LINE_PREFIX_LENGTH + n;
    m_consumed += n;
    // The boot loader takes a carriage return as the end of a line.
    m_line[m_lineLength - 1] = '\r';

    const uint32_t percent = static_cast<uint32_t>(uint64_t{m_consumed} * 100 / size);
    if (percent != m_percent) {
        m_percent = percent;
        PostProgress(static_cast<int>(percent));
    }

    // The first line goes out only within its time, however long each try took.
    const bool firstLine = m_consumed == n;
    if ((!firstLine || !PhaseOver()) && SendToCheckedTarget(m_line, m_lineLength)) {
        m_burnState = BURN_WAIT_REPLY;
    } else if (firstLine && m_countdown-- > 0 && !PhaseOver()) {
        // Nothing of the image has reached a boot loader yet: the first line goes again
        // once the link holds one that passes a look, within what is left of the link
        // wait, so that a boot loader that takes no write cannot hold the burn for ever.
        m_consumed = 0;
        ++m_steps;
        Pause(g_linkTimings.burnerPauseMs);
    } else {
        // The boot loader that took the lines so far (or that the first line never
        // reached) is no longer the link's: the burn ends as on a line that is never
        // answered, or, with two or more boot loaders of the product id now listed, as on
        // any burn that cannot tell them apart.
        m_resultCode = CountBurnTargets(m_record.productId, m_bootSerial) > 1 ? ERR_BURN_TARGET_AMBIGUOUS
                                                                              : ERR_REPLY_TIMEOUT;
        m_burnState = BURN_FAILED;
    }
}

void BurnerThread::WaitForReply()
{
    switch (AutoResetEvent::WaitAny(m_replyEvents, 4, g_linkTimings.replyWaitMs)) {
    case 0: {
        const unsigned char type = m_lineLength > LINE_TYPE_INDEX ? m_line[LINE_TYPE_INDEX] : 0;
        if (type == '7' || type == '8' || type == '9') {
            m_resultCode = 0;
            m_burnState = BURN_END_ACCEPTED;
        } else {
            m_burnState = BURN_NEXT_LINE;
        }
        break;
    }
    case 1:
        m_resultCode = ERR_BOOTLOADER;
        m_burnState = BURN_FAILED;
        break;
    case 2:
        m_burnState = BURN_NEXT_LINE;
        break;
    case 3:
        // Asked to stop: keep the request visible to every later wait.
        m_stop->wake.Set();
        break;
    default:
        // A line is never sent twice.
        m_resultCode = ERR_REPLY_TIMEOUT;
        m_burnState = BURN_FAILED;
        break;
    }
}

void BurnerThread::StartPhase(int64_t ms)
{
    m_phaseEnd = MonotonicMs() + ms;
}

bool BurnerThread::PhaseOver() const
{
    return MonotonicMs() >= m_phaseEnd;
}

bool BurnerThread::Pause(uint32_t ms)
{
    if (StopRequested()) return false;
    if (m_stop->wake.Wait(ms)) {
        m_stop->wake.Set();
        return false;
    }
    return !StopRequested();
}

bool BurnerThread::StopRequested()
{
    return m_stop->requested;
}

void BurnerThread::PostResult(int result)
{
    PostToSink(EVT_LINK_RESULT, result);
}

void BurnerThread::PostProgress(int percent)
{
    PostToSink(EVT_BURN_PROGRESS, percent);
}

void BurnerThread::PostToSink(wxEventType type, int value)
{
    if (!m_sink) return;
    wxCommandEvent event(type, -1);
    event.SetInt(value);
    wxQueueEvent(m_sink, event.Clone());
}
