/*
 * Simulates a device whose settings can be read and written. It keeps a store of values per id,
 * shaped by LayoutOf for its class. It answers 0x03 reads with one frame per element and stores
 * 0x01 and 0x02 writes that fit the layout. It handles login, password-state and maintenance-state
 * requests. On the 0xFC command it unplugs and plugs in a SettingsBootloader, which calls
 * BootloaderRestarted once the burn ends; the device then returns at once or after a delay on its
 * own thread. Setters make reads lost, silent or late, refuse writes, or unplug on the nth read,
 * write or burn line. FillValue fills values from SHAPES so a copy can be checked byte for byte.
 */
#include "tests/sim/sim_settings_device.h"

#include <algorithm>
#include <sstream>

namespace sim {

namespace {

// Start of a header-inclusive frame that SettingsBootloader counts as one burn line.
const Bytes LINE_PREFIX = {0xFC, 'F', 'W', '_', 'S', 'R', 'E'};

// How to fill the value bytes of each setting so that a correct tool carries them across:
// per id one shape for all classes, or seven in class order ("-": the class has no such
// id). A shape lists the value bytes in wire order, comma-separated:
//   b      one byte, any value          w, d   two, four bytes, any value
//   B<n>   n bytes, any value           z<n>   n zero bytes
//   c<hex> a constant byte              f      a flag: 1
//   m<hex> a byte within the mask       v<n>   a byte from 1 to n
//   t<n>   a text in n bytes: characters, NUL, 0xFF up to the end (as the class pads it)
//   q<n>   as t<n>, at most 15 characters (the answer carries only 16 bytes)
//   s<n>   characters, then zero bytes up to the end, the last two always zero
//   e      the fifth generation's first byte of setting 156: (index + 1) in both nibbles
const char* const SHAPES[] = {
    "3 t16", "4 d", "5 b", "6 w", "7 b", "8 t25", "9 b", "10 b", "11 b", "12 w", "13 w",
    "14 m7F m7F m7F m7F m7F mFF mFF", "15 b", "16 b", "17 w", "18 b", "19 b", "20 b", "21 b",
    "22 b", "23 b", "24 B40", "25 s60", "26 s60", "27 s60",
    "28 w,z14 w w w w w w", "29 b", "30 w", "31 b", "32 t4", "33 b", "34 m03", "35 b", "36 b",
    "37 b", "38 w", "39 w", "40 b", "41 w", "42 b", "43 b", "44 b", "45 t25", "46 t25",
    "48 w", "49 t48", "50 t32", "51 t32", "52 d", "53 d", "54 b", "55 d", "56 d", "57 b",
    "58 B50 B50 B50 B50 B50 s25,s25,z61 s25,s25,z61", "59 B25,m0F",
    "120 b", "121 b", "122 b", "123 b", "124 b", "127 b", "128 b", "129 b", "131 mCF",
    "133 b", "134 q25", "135 q25", "136 d", "137 d", "138 t60", "139 t60", "140 w",
    "141 b", "142 b", "143 f", "144 b,B24,B60", "145 m03", "146 m07",
    "151 s60", "152 w", "153 s60", "154 s60",
    "156 - b,b,b,w,d,B60 b,b,b,w,d,B60 b,b,b,w,d,B60 b,b,b,w,d,B60 e,b,b,w,d,B60 e,b,b,w,d,B60",
    "157 - b,b,m03 b,b,m03 b,b,m03 b,b,m03 b,b,m03 b,b,m03", "158 b",
    "159 - vA,vB,vB,vB vB,vB,vB,vB,vB vB,vB,vB,vB,z1 vB,vB,vB,vB,vB vB,vB,vB,vB,z1 vB,vB,vB,vB,vB",
    "161 d", "162 m03", "163 w",
    "164 - - b,b,w,d,d,d,m03,f,cFF,cFF - b,b,w,d,d,d,m03,f,cFF,cFF b,b,w,d,d,d,m03,f,b,cFF "
    "b,b,w,d,d,d,m03,f,b,cFF",
    "165 b", "166 f", "167 f", "168 b", "169 f", "170 f,d,d,d", "171 s60",
    "172 s24", "173 z1,b,s60", "174 f", "177 f", "178 f", "179 b", "180 f",
    "181 - - - - - c06,b c02,b", "182 c07,v6", "183 d", "184 d", "185 f", "186 b",
    "187 - - - - - c06,f c07,f", "188 b", "189 b", "191 b", "192 w", "193 q24", "194 b",
    "195 b", "196 t32", "197 v2", "198 b", "199 B32", "200 d,d,b,b", "201 d,d,b,b",
};

// The shape of id in a class; empty when none is listed.
std::string ShapeOf(int classIndex, int id)
{
    // Ids not in the table give "". A row with one shape applies to every class; otherwise the
    // token at classIndex is taken. For example, "181 - - - - - c06,b c02,b" gives "" for classes
    // 0-4, "c06,b" for class 5 and "c02,b" for class 6.
    for (const char* row : SHAPES) {
        std::istringstream in(row);
        int rowId = 0;
        in >> rowId;
        if (rowId != id) continue;
        std::vector<std::string> shapes;
        std::string shape;
        while (in >> shape) shapes.push_back(shape);
        if (shapes.size() == 1) return shapes[0];
        return static_cast<size_t>(classIndex) < shapes.size() && shapes[classIndex] != "-" ? shapes[classIndex] : "";
    }
    return "";
}

// A small deterministic mix, so that every setting, element and byte gets its own value.
class Values {
public:
    // Next is an xorshift step on m_state, so the same seed always gives the same sequence.
    explicit Values(unsigned seed) : m_state(seed * 2654435761u + 0x9E3779B9u) {}
    unsigned Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // Gives 1 to 254, never 0 or 0xFF, the bytes the z, t and s shapes pad with.
    unsigned char Byte() { return static_cast<unsigned char>(1 + Next() % 254); }
    unsigned char Char()
    {
        static const char CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-+.";
        // sizeof counts the terminating NUL; subtracting one keeps NUL out of generated text.
        return static_cast<unsigned char>(CHARS[Next() % (sizeof CHARS - 1)]);
    }
    // A length from about half of most up to most, at least 1.
    size_t Length(size_t most)
    {
        // For most 10, most/2+1 is 6, so the result is 10 minus 0..5, that is 5 to 10... more
        // exactly 5 to 10 minus nothing below 5: the range is 5..10. Values 0 and 1 are returned
        // unchanged.
        if (most <= 1) return most;
        return most - Next() % (most / 2 + 1);
    }

private:
    unsigned m_state;
};

// Appends the bytes of one shape segment.
void AppendSegment(Bytes& out, const std::string& segment, int element, Values& values)
{
    const char kind = segment[0];
    const std::string arg = segment.substr(1);
    // The argument is hexadecimal for c, m and v, decimal otherwise, so "vB" means 1..11 and "B40"
    // means forty bytes. Letters not handled below add nothing.
    const int n = arg.empty() ? 0 : static_cast<int>(std::stoul(arg, nullptr, kind == 'c' || kind == 'm' || kind == 'v' ? 16 : 10));
    switch (kind) {
    case 'b': out.push_back(values.Byte()); break;
    case 'w': for (int i = 0; i < 2; ++i) out.push_back(values.Byte()); break;
    case 'd': for (int i = 0; i < 4; ++i) out.push_back(values.Byte()); break;
    case 'B': for (int i = 0; i < n; ++i) out.push_back(values.Byte()); break;
    case 'z': out.insert(out.end(), static_cast<size_t>(n), 0); break;
    case 'c': out.push_back(static_cast<unsigned char>(n)); break;
    case 'f': out.push_back(1); break;
    case 'm': {
        unsigned char v = 0;
        while (v == 0) v = static_cast<unsigned char>(values.Next() & static_cast<unsigned>(n));
        out.push_back(v);
        break;
    }
    case 'v': out.push_back(static_cast<unsigned char>(1 + values.Next() % static_cast<unsigned>(n))); break;
    case 't':
    case 'q': {
        // At most n-2 characters (q also at most 15), then a NUL, then 0xFF up to n bytes. For t16
        // the length is 7..14; with 10 characters that is 10 characters, a NUL and five 0xFF.
        const size_t length = values.Length(std::min<size_t>(static_cast<size_t>(n) - 2, kind == 'q' ? 15 : n));
        for (size_t i = 0; i < length; ++i) out.push_back(values.Char());
        out.push_back(0);
        out.insert(out.end(), static_cast<size_t>(n) - length - 1, 0xFF);
        break;
    }
    case 's': {
        // At most n-2 characters, then zeros up to n, so the last two bytes are always zero; s60
        // gets 29..58 characters.
        const size_t length = values.Length(static_cast<size_t>(n) - 2);
        for (size_t i = 0; i < length; ++i) out.push_back(values.Char());
        out.insert(out.end(), static_cast<size_t>(n) - length, 0);
        break;
    }
    // Element 0 gives 0x11, element 2 gives 0x33.
    case 'e': out.push_back(static_cast<unsigned char>((element + 1) * 0x11)); break;
    default: break;
    }
}

}  // namespace

Bytes FillValue(int classIndex, int id, int element, unsigned seed)
{
    // The seed mixes in id and element, so each element of each setting draws its own sequence.
    // The same arguments always give the same bytes.
    Values values(seed * 1000003u + static_cast<unsigned>(id) * 7919u + static_cast<unsigned>(element) * 104729u + 17u);
    Bytes out;
    std::istringstream in(ShapeOf(classIndex, id));
    std::string segment;
    // Segments of a shape are comma-separated; an id without a shape gives no bytes.
    while (std::getline(in, segment, ','))
        if (!segment.empty()) AppendSegment(out, segment, element, values);
    return out;
}

namespace {

bool Starts(const Bytes& payload, const Bytes& prefix)
{
    return payload.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), payload.begin());
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The text an S0 header line carries after its two address bytes, up to a NUL; empty
// when the line is no S0 record.
std::string HeaderText(const std::string& line)
{
    std::string text;
    if (line.size() < 10 || line[0] != 'S' || line[1] != '0') return text;
    // The record's byte count covers address, data and checksum. Bytes 1-2 are the address, so
    // data starts at byte 3 and the loop stops before the checksum byte. For example
    // "S00500004142CC" gives "AB".
    const int count = HexValue(line[2]) * 16 + HexValue(line[3]);
    for (int i = 3; i < count; ++i) {  // after the two address bytes, before the checksum
        const size_t at = 2 + 2 * static_cast<size_t>(i);
        // A count larger than the line holds stops at the line's end; a non-hex digit gives "".
        if (at + 1 >= line.size()) break;
        const int hi = HexValue(line[at]);
        const int lo = HexValue(line[at + 1]);
        if (hi < 0 || lo < 0) return "";
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0') break;
        text.push_back(c);
    }
    return text;
}

// The boot loader a settings device becomes: it holds its device only weakly, so that
// the two never keep each other alive, and tells it when the burn is over.
class SettingsBootloader : public SimBootloader {
public:
    SettingsBootloader(uint16_t productId, std::wstring serial, std::string greeting,
                       std::weak_ptr<SimSettingsDevice> device, int unplugAtLine)
        : SimBootloader(USB_VENDOR_ID, productId, std::move(serial), std::move(greeting)),
          m_device(std::move(device)), m_unplugAtLine(unplugAtLine)
    {
    }

    void OnClosed() override
    {
        // Reports only on the close at which Restarted turns from false to true, so one burn calls
        // back once. A device already destroyed simply gets no call.
        const bool before = Restarted();
        SimBootloader::OnClosed();  // leaves the bus once the end record was accepted
        if (before || !Restarted()) return;
        if (auto device = m_device.lock()) device->BootloaderRestarted(Lines());
    }

protected:
    void OnFrame(const ReceivedFrame& frame) override
    {
        if (frame.headerInclusive && Starts(frame.payload, LINE_PREFIX)) {
            bool leave = false;
            {
                std::lock_guard<std::mutex> lock(m_linkMutex);
                // Counts line frames under the inherited m_linkMutex. The line whose index equals
                // m_unplugAtLine unplugs the bootloader instead of being passed on, so 2 lets two
                // lines through; -1 never unplugs.
                leave = m_unplugAtLine >= 0 && m_linesSeen == m_unplugAtLine;
                ++m_linesSeen;
            }
            if (leave) {
                SimBus::Instance().Unplug(shared_from_this());
                return;
            }
        }
        SimBootloader::OnFrame(frame);
    }

private:
    std::weak_ptr<SimSettingsDevice> m_device;
    int m_unplugAtLine;
    int m_linesSeen = 0;
};

}  // namespace

std::string BootloaderGreeting(int classIndex)
{
    switch (classIndex) {
    case 0: return "_OXR01";
    case 1: return "_OXR03";
    case 2: case 3: case 4: return "_OXR04";
    default: return "_J5_BOOT_V";
    }
}

std::wstring BootloaderSerial(int classIndex)
{
    return classIndex <= 1 ? L"1.0.0.0.0.0.A" : L"12345678";
}

SimSettingsDevice::SimSettingsDevice(const FamilyDeviceSetup& setup)
    : SimFamilyDevice(setup), m_class(ClassIndexOfProduct(setup.productId)), m_answers(setup.answers)
{
    // This class acknowledges each frame itself in OnFrame, so that it can drop, delay or refuse
    // acknowledgements per command.
    SetAutoAck(false);
    ResetSettings();
}

namespace {
// Raises a thread's stop flag under its mutex, wakes it and waits for it to end (a
// thread that is itself destroying the device is let go instead).
void StopThread(std::thread& thread, std::mutex& mutex, std::condition_variable& wake, bool& stop)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_all();
    if (!thread.joinable()) return;
    // A thread cannot join itself (std::thread::join would throw), which happens when the return
    // thread holds the last owner.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}
}  // namespace

SimSettingsDevice::~SimSettingsDevice()
{
    // Both threads use this, so they must end before the members go. Setting m_returnCancelled
    // also ends a pending delay early and stops later burns from starting a new return thread.
    StopThread(m_lateThread, m_lateMutex, m_lateWake, m_lateStop);
    StopThread(m_returnThread, m_returnMutex, m_returnCancel, m_returnCancelled);
}

void SimSettingsDevice::SetAnswers(FamilyAnswers answers)
{
    SimFamilyDevice::SetAnswers(answers);
    // The base turns link auto-acknowledgement on for ALL and ACK_ONLY, so it is switched off
    // again. The lock is taken only afterwards, since both calls lock m_linkMutex themselves.
    SetAutoAck(false);
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_answers = answers;
}

void SimSettingsDevice::FillDistinct(unsigned seed)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    for (auto& [id, elements] : m_store) {
        const SettingLayout layout = LayoutOf(m_class, id);
        for (size_t i = 0; i < elements.size(); ++i) {
            // A shape that does not fit the layout shows in the model's own tests.
            elements[i] = FillValue(m_class, id, static_cast<int>(i), seed);
            // The number of elements stays as ResetSettings made it; only each value is refilled,
            // then padded with zeros or cut to the layout's size.
            elements[i].resize(static_cast<size_t>(layout.ValueBytes()), 0);
        }
    }
}

void SimSettingsDevice::ResetSettings()
{
    SettingValues store;
    for (int id : SettingIds(m_class)) {
        const SettingLayout layout = LayoutOf(m_class, id);
        // Every id of the class gets layout.elements zeroed values. The map is built outside the
        // lock and swapped in under it.
        store[id].assign(static_cast<size_t>(layout.elements), Bytes(static_cast<size_t>(layout.ValueBytes()), 0));
    }
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_store = std::move(store);
}

SettingValues SimSettingsDevice::Settings() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_store;
}

Bytes SimSettingsDevice::Setting(int id, int element) const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    const auto it = m_store.find(id);
    // An unknown id or an element out of range gives empty bytes.
    if (it == m_store.end() || element < 0 || static_cast<size_t>(element) >= it->second.size()) return {};
    return it->second[static_cast<size_t>(element)];
}

void SimSettingsDevice::SetResetOnRestart(bool on)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_resetOnRestart = on;
}

std::vector<Bytes> SimSettingsDevice::Writes() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_writes;
}

std::vector<int> SimSettingsDevice::Reads() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_reads;
}

int SimSettingsDevice::MalformedWrites() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_malformed;
}

void SimSettingsDevice::SetPassword(const std::string& password)
{
    Bytes field;
    // The 16-byte field is the text followed by 0xFF, cut at 16 characters; "abc" gives
    // 'a','b','c' and thirteen 0xFF. An empty password leaves the field empty, so no login
    // succeeds and none is required. Any change logs out.
    if (!password.empty()) {
        field.assign(16, 0xFF);
        std::copy_n(password.begin(), std::min<size_t>(password.size(), 16), field.begin());
    }
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_passwordField = field;
    m_loggedIn = false;
}

bool SimSettingsDevice::LoggedIn() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_loggedIn;
}

void SimSettingsDevice::SetMaintenanceState(std::optional<uint32_t> state)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_maintenance = state;
}

void SimSettingsDevice::SetBootloaderSetup(std::function<void(SimBootloader&)> setup)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_bootloaderSetup = std::move(setup);
}

std::shared_ptr<SimBootloader> SimSettingsDevice::Bootloader() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_bootloader;
}

void SimSettingsDevice::SetComeBack(ComeBack mode, int delayMs)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_comeBack = mode;
    m_comeBackDelayMs = delayMs;
}

void SimSettingsDevice::SetFirmwareAfterBurn(const std::string& firmwareId)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_firmwareAfterBurn = firmwareId;
}

int SimSettingsDevice::Restarts() const
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    return m_restarts;
}

void SimSettingsDevice::SetSilentReads(const std::set<int>& ids)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_silentReads = ids;
}

void SimSettingsDevice::SetAllReadsSilent(bool on)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_allReadsSilent = on;
}

void SimSettingsDevice::SetRefusedWrites(const std::set<int>& ids)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_refusedWrites = ids;
}

void SimSettingsDevice::SetLostReads(const std::map<int, int>& copiesById)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_lostReads = copiesById;
}

void SimSettingsDevice::SetLateAcknowledgements(const std::set<int>& ids, int delayMs)
{
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        m_lateIds = ids;
        m_lateDelayMs = delayMs;
    }
    std::lock_guard<std::mutex> lock(m_lateMutex);
    // The thread starts on the first call only; later calls change just the ids and the delay.
    // m_linkMutex is released before m_lateMutex is taken.
    if (!m_lateThread.joinable()) m_lateThread = std::thread([this] { RunLateAcknowledgements(); });
}

void SimSettingsDevice::RunLateAcknowledgements()
{
    std::unique_lock<std::mutex> lock(m_lateMutex);
    while (!m_lateStop) {
        if (m_late.empty()) {
            m_lateWake.wait(lock);
            continue;
        }
        // A notify before the front entry is due means a new entry or a stop, so the loop
        // re-checks m_lateStop. Only a timeout takes the entry.
        if (m_lateWake.wait_until(lock, m_late.front().due) != std::cv_status::timeout) continue;
        Late late = std::move(m_late.front());
        m_late.pop_front();
        // Unlocked while the ack and answer go out, so OnFrame can queue further entries
        // meanwhile.
        lock.unlock();
        TakeSettingCommand(late.payload, late.ackOnly);
        lock.lock();
    }
}

void SimSettingsDevice::UnplugOnRead(int n)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_unplugOnRead = n;
}

void SimSettingsDevice::UnplugOnWrite(int n)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_unplugOnWrite = n;
}

void SimSettingsDevice::SetOnRestartRequest(std::function<bool()> hook)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_onRestartRequest = std::move(hook);
}

void SimSettingsDevice::UnplugDuringBurn(int lineIndex)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_unplugDuringBurn = lineIndex;
}

void SimSettingsDevice::OnFrame(const ReceivedFrame& frame)
{
    const Bytes& p = frame.payload;
    if (p.empty() || (p.size() == 1 && p[0] == 0xFF)) return;
    // A data-only enter command is acknowledged before leaving; a header-inclusive one gets no
    // ack.
    if (p == Bytes{0xFC}) {
        // The enter command comes as a direct frame that nobody waits on; it is
        // acknowledged like any other before the device leaves.
        if (!frame.headerInclusive) SendAck();
        EnterBootloader();
        return;
    }
    if (frame.headerInclusive) return;

    FamilyAnswers answers;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        answers = m_answers;
    }
    // In this mode none of the read, write, login or maintenance handling below runs.
    if (answers == FamilyAnswers::ACK_SECOND_TRY) {
        // The base acknowledges (and answers its requests) from the second arrival on.
        SimFamilyDevice::OnFrame(frame);
        return;
    }
    if (answers == FamilyAnswers::NEVER) return;

    // Reads are 0x03 and writes 0x01 (scalar) or 0x02 (indexed); p[1] is the id in both.
    const bool read = p.size() >= 2 && p[0] == 0x03;
    const bool write = p.size() >= 2 && (p[0] == 0x01 || p[0] == 0x02);
    bool acknowledge = true;
    bool leave = false;
    int lateMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        if (read) {
            // A lost read gets no ack and is not recorded; the count runs down per id. {5: 2}
            // drops the first two reads of id 5, and the third gets through.
            const auto lost = m_lostReads.find(p[1]);
            if (lost != m_lostReads.end() && lost->second > 0) {
                --lost->second;
                return;
            }
        }
        if ((read || write) && m_lateIds.count(p[1])) lateMs = m_lateDelayMs;
        if (read) {
            m_reads.push_back(p[1]);
            // n counts every read recorded since construction, not only those after the call; n of
            // 0 or less never unplugs.
            leave = m_unplugOnRead > 0 && static_cast<int>(m_reads.size()) == m_unplugOnRead;
        } else if (write) {
            m_writes.push_back(p);
            leave = m_unplugOnWrite > 0 && static_cast<int>(m_writes.size()) == m_unplugOnWrite;
            // A refused write is still recorded in m_writes but neither acknowledged nor stored.
            acknowledge = m_refusedWrites.count(p[1]) == 0;
        }
    }
    // Unplugging happens outside the lock; the command that triggers it is recorded but never
    // acknowledged or answered.
    if (leave) {
        SimBus::Instance().Unplug(shared_from_this());
        return;
    }
    if (!acknowledge) return;
    if (read || write) {
        if (lateMs > 0) {
            {
                std::lock_guard<std::mutex> lock(m_lateMutex);
                // The ACK_ONLY choice is fixed at arrival; the late thread then sends the ack, and
                // the answer or store, once the entry is due.
                m_late.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(lateMs), p,
                                  answers == FamilyAnswers::ACK_ONLY});
            }
            m_lateWake.notify_all();
        } else {
            TakeSettingCommand(p, answers == FamilyAnswers::ACK_ONLY);
        }
        return;
    }
    // Every other command is acknowledged here; ACK_ONLY stops after the ack.
    SendAck();
    if (answers == FamilyAnswers::ACK_ONLY) return;

    // 18 bytes are 2C 55 plus the 16-byte field, which must match exactly. A wrong password leaves
    // the login state as it was, and no reply is sent.
    if (p.size() == 18 && p[0] == 0x2C && p[1] == 0x55) {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        if (!m_passwordField.empty() && std::equal(m_passwordField.begin(), m_passwordField.end(), p.begin() + 2))
            m_loggedIn = true;
    } else if (p == Bytes{0x2C, 0xAA}) {
        bool required = false;
        {
            std::lock_guard<std::mutex> lock(m_linkMutex);
            required = !m_passwordField.empty() && !m_loggedIn;
        }
        // While a password is set and not yet given, the reply is 76 00; otherwise the base
        // replies with setup.passwordByte.
        if (required)
            SendFrame(Bytes{76, 0x00});
        else
            SimFamilyDevice::OnFrame(frame);
    } else if (p == Bytes{0x1B, 0x01}) {
        std::optional<uint32_t> state;
        {
            std::lock_guard<std::mutex> lock(m_linkMutex);
            state = m_maintenance;
        }
        // The state goes out big-endian after 68 00, so 0x01020304 gives 68 00 01 02 03 04. An
        // unset state gets only the ack.
        if (state)
            SendFrame(Bytes{68, 0x00, static_cast<unsigned char>(*state >> 24), static_cast<unsigned char>(*state >> 16),
                            static_cast<unsigned char>(*state >> 8), static_cast<unsigned char>(*state)});
    } else {
        // The base applies its own copy of the mode, which SetAnswers keeps equal to m_answers.
        SimFamilyDevice::OnFrame(frame);
    }
}

void SimSettingsDevice::TakeSettingCommand(const Bytes& payload, bool ackOnly)
{
    // The ack always goes out before the answer, both on the direct path and from the late thread.
    SendAck();
    if (ackOnly) return;
    if (payload[0] == 0x03)
        AnswerRead(payload[1]);
    else
        StoreWrite(payload);
}

void SimSettingsDevice::AnswerRead(int id)
{
    std::vector<Bytes> messages;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        // A silent or unknown id has already been acknowledged but gets no value frames.
        if (m_allReadsSilent || m_silentReads.count(id)) return;
        const auto it = m_store.find(id);
        if (it == m_store.end()) return;
        const bool indexed = LayoutOf(m_class, id).kind == SettingLayout::INDEXED;
        for (size_t i = 0; i < it->second.size(); ++i) {
            Bytes message{static_cast<unsigned char>(id)};
            // Indexed frames carry the element number after the id: three elements give
            // id,0,value, id,1,value and id,2,value. Scalar frames carry the id and the value.
            if (indexed) message.push_back(static_cast<unsigned char>(i));
            message.insert(message.end(), it->second[i].begin(), it->second[i].end());
            messages.push_back(std::move(message));
        }
    }
    for (const Bytes& message : messages) SendFrame(message);
}

void SimSettingsDevice::StoreWrite(const Bytes& p)
{
    const SettingLayout layout = LayoutOf(m_class, p[1]);
    const bool scalar = p[0] == 0x01;
    std::lock_guard<std::mutex> lock(m_linkMutex);
    // A write fits only if its kind matches the layout, the payload length equals packetLength
    // exactly, and an indexed element is below layout.elements. Otherwise it is counted as
    // malformed and the store is left unchanged.
    const bool fits = layout.kind == (scalar ? SettingLayout::SCALAR : SettingLayout::INDEXED) &&
                      static_cast<int>(p.size()) == layout.packetLength &&
                      (scalar || (p.size() >= 3 && p[2] < layout.elements));
    if (!fits) {
        ++m_malformed;
        return;
    }
    const size_t element = scalar ? 0 : p[2];
    m_store[p[1]][element].assign(p.begin() + (scalar ? 2 : 3), p.end());
}

void SimSettingsDevice::EnterBootloader()
{
    // A repeated enter command after the device has left is ignored. A hook returning false keeps
    // the device plugged.
    if (!Plugged()) return;
    std::function<bool()> onRequest;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        onRequest = m_onRestartRequest;
    }
    if (onRequest && !onRequest()) return;
    // Between the device's unplug in LeaveForBootloader and this Plug, neither of the two is on
    // the bus.
    SimBus::Instance().Plug(LeaveForBootloader());
}

std::shared_ptr<SimBootloader> SimSettingsDevice::LeaveForBootloader()
{
    std::function<void(SimBootloader&)> setup;
    int unplugAtLine = -1;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        setup = m_bootloaderSetup;
        unplugAtLine = m_unplugDuringBurn;
    }
    // Needs the device to be owned by a shared_ptr; shared_from_this throws std::bad_weak_ptr
    // otherwise.
    auto self = std::static_pointer_cast<SimSettingsDevice>(shared_from_this());
    auto bootloader = std::make_shared<SettingsBootloader>(productId, BootloaderSerial(m_class),
                                                           BootloaderGreeting(m_class), self, unplugAtLine);
    // The test's setup runs on the bootloader before it can be plugged or opened.
    if (setup) setup(*bootloader);
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        m_bootloader = bootloader;
    }
    SimBus::Instance().Unplug(shared_from_this());
    return bootloader;
}

void SimSettingsDevice::BootloaderRestarted(const std::vector<std::string>& lines)
{
    ComeBack mode;
    int delayMs = 0;
    std::string firmwareId;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        mode = m_comeBack;
        delayMs = m_comeBackDelayMs;
        firmwareId = m_firmwareAfterBurn;
        m_loggedIn = false;
    }
    // The firmware id comes from SetFirmwareAfterBurn, else from the S0 header text of the first
    // burned line, else it stays as it was.
    if (firmwareId.empty() && !lines.empty()) firmwareId = HeaderText(lines.front());
    if (!firmwareId.empty()) SetFirmwareId(firmwareId);
    bool reset = false;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        reset = m_resetOnRestart;
    }
    if (reset) ResetSettings();

    if (mode == ComeBack::AT_ONCE) {
        ComeBackNow();
    } else if (mode == ComeBack::AFTER_DELAY) {
        // Assigning to a still-joinable std::thread would call std::terminate, so the earlier
        // return thread is joined first.
        std::thread previous;  // the return of an earlier burn, over by now
        {
            std::lock_guard<std::mutex> lock(m_returnMutex);
            previous = std::move(m_returnThread);
        }
        if (previous.joinable()) previous.join();
        std::lock_guard<std::mutex> lock(m_returnMutex);
        // Once the destructor has cancelled, no new return thread is started.
        if (m_returnCancelled) return;
        std::weak_ptr<SimDevice> self = weak_from_this();
        // Holds the device only weakly, so a device released during the delay is not brought back.
        // m_returnMutex is left before plugging. If this thread ends up holding the last owner,
        // the destructor runs here and detaches it.
        m_returnThread = std::thread([this, self, delayMs] {
            {
                std::unique_lock<std::mutex> lock(m_returnMutex);
                if (m_returnCancel.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return m_returnCancelled; }))
                    return;
            }
            if (auto device = self.lock()) std::static_pointer_cast<SimSettingsDevice>(device)->ComeBackNow();
        });
    }
}

void SimSettingsDevice::ComeBackNow()
{
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        ++m_restarts;
    }
    // The same object returns; the bus's plug step lets SimLinkDevice drop any half-rebuilt frame.
    SimBus::Instance().Plug(shared_from_this());
}

}  // namespace sim
