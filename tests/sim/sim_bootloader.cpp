/*
 * Simulates a boot loader on the link. It counts handshakes and greets according to its mode,
 * strips the line prefix from each line frame, checks the S-record and answers with a default or
 * scripted reply, and restarts into another device once an end record is accepted and the last
 * handle closes. The S-record helpers build the lines and images that tests send, and check them
 * the same way. Setters and counters share m_linkMutex, and every Plug, Unplug and SendFrame here
 * runs after that lock is released. SimRestartingDevice swaps itself for its boot loader on the
 * bus when told to enter it.
 */
#include "tests/sim/sim_bootloader.h"

#include <algorithm>

namespace sim {

namespace {

// A handshake must equal this payload exactly, while a line frame need only start with
// LINE_PREFIX, whose first four bytes are the handshake.
const Bytes HANDSHAKE = {0xFC, 'F', 'W', '_'};
const Bytes LINE_PREFIX = {0xFC, 'F', 'W', '_', 'S', 'R', 'E'};

// The bytes of a C string without its terminating zero; the reply texts are built with it.
Bytes Text(const char* text)
{
    return Bytes(text, text + std::char_traits<char>::length(text));
}

// Accepts digits in either case and returns -1 for anything else, so the caller can reject the
// line.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Address bytes of each record type; 0 for the reserved type 4.
int AddressBytes(char type)
{
    // Header and data types take 2, 3 or 4 bytes, and the end records S9, S8 and S7 mirror S1, S2
    // and S3; any other character, including a non-digit, gets 0, which IsValidSRecord rejects.
    switch (type) {
    case '0': case '1': case '5': case '9': return 2;
    case '2': case '6': case '8': return 3;
    case '3': case '7': return 4;
    default: return 0;
    }
}

// Looks only at the type digit, so it holds for an end record's text with or without its line end.
bool IsEndRecord(const std::string& line)
{
    return line.size() >= 2 && line[0] == 'S' && (line[1] == '7' || line[1] == '8' || line[1] == '9');
}

bool Starts(const Bytes& payload, const Bytes& prefix)
{
    return payload.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), payload.begin());
}

}  // namespace

bool IsValidSRecord(const std::string& text)
{
    // The shortest acceptable text is "S", a type digit and one hex pair.
    if (text.size() < 4 || text[0] != 'S') return false;
    const int addressBytes = AddressBytes(text[1]);
    if (addressBytes == 0) return false;
    // Everything after the two type characters must be whole hex pairs: count, address, data and
    // checksum.
    const size_t hexLength = text.size() - 2;
    if (hexLength % 2 != 0) return false;
    unsigned sum = 0;
    std::vector<unsigned> bytes;
    for (size_t at = 2; at < text.size(); at += 2) {
        const int hi = HexDigit(text[at]);
        const int lo = HexDigit(text[at + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<unsigned>(hi * 16 + lo));
        sum += bytes.back();
    }
    // The count byte counts the bytes after it. Example: an S1 line with its two address bytes and
    // no data has count 3 (2 address bytes plus the checksum), the least the next check allows.
    const unsigned count = bytes[0];
    if (count != bytes.size() - 1) return false;
    if (count < static_cast<unsigned>(addressBytes) + 1) return false;
    // The checksum is the ones' complement of the low byte of the other bytes' sum, so with it
    // included the low byte comes to 0xFF.
    return (sum & 0xFF) == 0xFF;
}

std::string MakeSRecord(char type, uint32_t address, const Bytes& data)
{
    static const char HEX[] = "0123456789ABCDEF";
    const int addressBytes = AddressBytes(type);
    Bytes bytes;
    // The count is the address bytes plus the data plus one checksum byte; for example type '1'
    // with 4 data bytes gives 2 + 4 + 1 = 7.
    bytes.push_back(static_cast<unsigned char>(addressBytes + data.size() + 1));
    // The address goes big-endian with only as many low bytes as the type takes, so higher bits
    // are dropped.
    for (int i = addressBytes - 1; i >= 0; --i) bytes.push_back(static_cast<unsigned char>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (unsigned char b : bytes) sum += b;
    bytes.push_back(static_cast<unsigned char>(~sum & 0xFF));

    std::string line = {'S', type};
    for (unsigned char b : bytes) {
        line.push_back(HEX[b >> 4]);
        line.push_back(HEX[b & 0x0F]);
    }
    return line;
}

std::string MakeSRecordImage(char dataType, size_t records, size_t dataBytes)
{
    // The end type mirrors the data type: '1' gives '9', '2' gives '8' and '3' gives '7'.
    const char endType = static_cast<char>('0' + 10 - (dataType - '0'));
    std::string image = MakeSRecord('0', 0, Text("stand-in")) + "\r\n";
    Bytes data(dataBytes);
    // Data records run on from 0x1000 without gaps; for example, 3 records of 16 bytes sit at
    // 0x1000, 0x1010 and 0x1020.
    uint32_t address = 0x1000;
    for (size_t r = 0; r < records; ++r) {
        // Each byte depends on its record and offset (r * 31 + i * 7, modulo 256), so neighbouring
        // records differ.
        for (size_t i = 0; i < dataBytes; ++i) data[i] = static_cast<unsigned char>(r * 31 + i * 7);
        image += MakeSRecord(dataType, address, data) + "\r\n";
        address += static_cast<uint32_t>(dataBytes);
    }
    // The end record carries the start address 0x1000 and no data.
    image += MakeSRecord(endType, 0x1000, {}) + "\r\n";
    return image;
}

// Splits after each LF and keeps it, so CR LF lines keep both bytes; a last line without LF is
// kept as it is, and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

SimBootloader::SimBootloader(uint16_t vendorId, uint16_t productId, std::wstring serial, std::string greeting)
    : SimLinkDevice(vendorId, productId, std::move(serial), L"Boot loader"), m_greeting(std::move(greeting))
{
    // A boot loader acknowledges nothing: it answers lines with reply texts.
    SetAutoAck(false);
}

// Also switches the mode to AfterHandshake, so this undoes an earlier SetGreeting.
void SimBootloader::GreetAfterHandshakes(int n)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_mode = Greeting::AfterHandshake;
    m_greetAfter = n;
}

void SimBootloader::SetGreeting(Greeting mode)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_mode = mode;
}

void SimBootloader::SetScript(Script script)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_script = std::move(script);
}

void SimBootloader::DropAtHandshake(int n, std::shared_ptr<SimDevice> ahead)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_dropAtHandshake = n;
    m_dropAhead = std::move(ahead);
}

void SimBootloader::SetRestartInto(std::shared_ptr<SimDevice> device)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_restartInto = std::move(device);
}

void SimBootloader::LoseEndReply()
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_loseEndReply = true;
}

int SimBootloader::Handshakes() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_handshakes;
}

std::vector<std::string> SimBootloader::Lines() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_lines;
}

int SimBootloader::BadLines() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_badLines;
}

int SimBootloader::StrayFrames() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_strayFrames;
}

bool SimBootloader::EndAccepted() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_endAccepted;
}

bool SimBootloader::Restarted() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_restarted;
}

int SimBootloader::OpenHandles() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_openHandles;
}

int SimBootloader::MaxOpenHandles() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_maxOpenHandles;
}

// Counts handles for OpenHandles and MaxOpenHandles. In BeforeHandshake mode each open brings a
// greeting unasked, sent after the lock is released.
void SimBootloader::OnOpened()
{
    bool greet = false;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        ++m_openHandles;
        m_maxOpenHandles = std::max(m_maxOpenHandles, m_openHandles);
        greet = m_mode == Greeting::BeforeHandshake;
    }
    if (greet) SendGreeting();
}

// The restart happens once, when the last handle closes after an accepted end record; m_restarted
// keeps later closes from restarting again.
void SimBootloader::OnClosed()
{
    bool restart = false;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        --m_openHandles;
        restart = m_endAccepted && m_openHandles == 0 && !m_restarted;
    }
    if (restart) Restart();
}

void SimBootloader::SendGreeting()
{
    SendFrame(Bytes(m_greeting.begin(), m_greeting.end()), true);
}

// Marks itself restarted, then leaves the bus, which marks the host's remaining handles gone, and
// plugs the follow-on device if one was set.
void SimBootloader::Restart()
{
    std::shared_ptr<SimDevice> next;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        m_restarted = true;
        next = m_restartInto;
    }
    SimBus::Instance().Unplug(shared_from_this());
    if (next) SimBus::Instance().Plug(next);
}

void SimBootloader::OnFrame(const ReceivedFrame& frame)
{
    const Bytes& payload = frame.payload;
    // A handshake counts only when it comes header-inclusive and equals FC "FW_" exactly.
    if (frame.headerInclusive && payload == HANDSHAKE) {
        bool drop = false;
        std::shared_ptr<SimDevice> ahead;
        {
            std::lock_guard<std::mutex> lock(m_linkMutex);
            // The count is taken before the drop and greeting checks, so the n-th handshake
            // triggers both. With m_dropAtHandshake left at 0 no handshake drops, since the count
            // starts at 1.
            drop = ++m_handshakes == m_dropAtHandshake;
            ahead = m_dropAhead;
        }
        // Unplug marks every open handle of this boot loader gone. Plugging `ahead` first puts it
        // before the boot loader in the bus's device order, which enumeration and open follow.
        if (drop) {
            const std::shared_ptr<SimDevice> self = shared_from_this();
            SimBus::Instance().Unplug(self);
            if (ahead) SimBus::Instance().Plug(ahead);
            SimBus::Instance().Plug(self);
        }
        bool greet = false;
        {
            std::lock_guard<std::mutex> lock(m_linkMutex);
            // With the default m_greetAfter of 1 every handshake is greeted. BeforeHandshake
            // greets here too, since only Never is excluded.
            greet = m_mode != Greeting::Never && m_handshakes >= m_greetAfter;
        }
        if (greet) SendGreeting();
        return;
    }
    if (!frame.headerInclusive || !Starts(payload, LINE_PREFIX)) {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        ++m_strayFrames;
        return;
    }

    // The line is the payload after the 7-byte prefix with its line end kept, as Lines() returns
    // it.
    const std::string line(payload.begin() + LINE_PREFIX.size(), payload.end());
    // The host replaces the line feed by a carriage return, so a line ends in CR CR.
    const bool ended = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\r") == 0;
    // The CR CR is cut off before the check, so a line without it is bad whatever record it holds.
    const bool valid = ended && IsValidSRecord(line.substr(0, line.size() - 2));

    size_t index = 0;
    Script script;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        // The index is the line's position among all lines received, bad ones included.
        index = m_lines.size();
        m_lines.push_back(line);
        if (!valid) ++m_badLines;
        // The script is copied so that it runs without the lock and may call this device's
        // getters, which take the same lock.
        script = m_script;
    }
    std::optional<Bytes> reply = script ? script(index, line, valid) : std::nullopt;
    // Default replies: "_ER_" for a bad line, "_OK_" for a good end record, "_NL_" for any other
    // good line.
    if (!reply) reply = Text(!valid ? "_ER_" : IsEndRecord(line) ? "_OK_" : "_NL_");
    // An empty reply sends nothing and also leaves an end record unaccepted.
    if (reply->empty()) return;

    // An end record counts as accepted only if it checked out and the reply is "_OK_" or "_SNO_";
    // after a scripted "_ER_", closing does not restart the boot loader.
    if (valid && IsEndRecord(line) && (*reply == Text("_OK_") || *reply == Text("_SNO_"))) {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        m_endAccepted = true;
        // Acceptance stays recorded, so the restart on the last close still happens although no
        // reply goes out.
        if (m_loseEndReply) return;
    }
    SendFrame(*reply, true);
}

SimRestartingDevice::SimRestartingDevice(uint16_t vendorId, uint16_t productId, std::wstring serial,
                                         std::shared_ptr<SimBootloader> bootloader)
    : SimLinkDevice(vendorId, productId, std::move(serial), L"Device"), m_bootloader(std::move(bootloader))
{
}

int SimRestartingDevice::EnterCommands() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_enterCommands;
}

void SimRestartingDevice::OnFrame(const ReceivedFrame& frame)
{
    // Only a payload of exactly the single byte FC counts; any other frame is ignored and not
    // counted.
    if (frame.payload != Bytes{0xFC}) return;
    bool leave = false;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        ++m_enterCommands;
        // Every command is counted, but only one that arrives while the device is plugged swaps it
        // out; a command received after it has left only counts.
        leave = Plugged();
    }
    if (!leave) return;
    SimBus::Instance().Unplug(shared_from_this());
    // With a null boot loader the device just leaves the bus.
    if (m_bootloader) SimBus::Instance().Plug(m_bootloader);
}

}  // namespace sim
