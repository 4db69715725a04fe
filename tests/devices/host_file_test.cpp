/*
 * Tests the host file service, through which a fifth-generation device opens, writes and closes
 * files in a device-files folder on the host. Requests are built as byte messages with the service
 * byte, the operation, then length-prefixed fields and big-endian handles. Each is handed to
 * HandleMessage, and the reply the simulated device received is compared with one built by Reply.
 * The fixture plugs a simulated oxr05_94 and points the folder at a fresh temporary folder. At
 * teardown it closes and clears the per-class file tables, which outlive the device objects.
 * Snapshot compares trees before and after, showing that a refused request changed nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "devices/device_classes.h"
#include "devices/device_commands.h"
#include "devices/device_files.h"
#include "devices/host_file_service.h"
#include "tests/devices/device_test_support.h"

namespace fs = std::filesystem;
using sim::Bytes;

namespace {

// A fifth-generation object of the update dialog whose handle counter a test may set.
template <class C>
class FileDevice : public C {
public:
    FileDevice(DeviceOwner* owner, const DeviceRecord& record) : C(owner, record, false) {}
    // Sets the counter from which the next handle is taken: the next open gets the counter plus
    // one, skipping 0 and numbers still held.
    void SetLastFileHandle(uint32_t value) { this->m_lastFileHandle = value; }
};

Bytes BigEndian(uint32_t value)
{
    // Most significant byte first: 0x01020304 gives {1, 2, 3, 4}.
    return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

void Append(Bytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
void Append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

Bytes Open(const std::string& name, const std::string& mode)
{
    // Layout: service byte, FILE_OP_OPEN, name length, name, mode length, mode. Each length is one
    // byte, so the cast cuts a length above 255.
    Bytes m{MSG_FILE_SERVICE, FILE_OP_OPEN, static_cast<unsigned char>(name.size())};
    Append(m, name);
    m.push_back(static_cast<unsigned char>(mode.size()));
    Append(m, mode);
    return m;
}

Bytes Write(uint32_t handle, const std::string& data)
{
    // Layout: service byte, FILE_OP_WRITE, four big-endian handle bytes, a one-byte length, then
    // the data.
    Bytes m{MSG_FILE_SERVICE, FILE_OP_WRITE};
    Append(m, BigEndian(handle));
    m.push_back(static_cast<unsigned char>(data.size()));
    Append(m, data);
    return m;
}

Bytes Close(uint32_t handle)
{
    Bytes m{MSG_FILE_SERVICE, FILE_OP_CLOSE};
    Append(m, BigEndian(handle));
    return m;
}

Bytes Reply(uint8_t operation, uint32_t handle, int32_t result)
{
    // Layout: reply command, operation, then the handle and the result as four big-endian bytes
    // each; a result of -1 becomes FF FF FF FF.
    Bytes r{CMD_FILE_REPLY, operation};
    Append(r, BigEndian(handle));
    Append(r, BigEndian(static_cast<uint32_t>(result)));
    return r;
}

// A refused open is answered with handle 0 and result 0.
const Bytes OPEN_REFUSED = Reply(FILE_OP_OPEN, 0, 0);

std::string Content(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Every entry below root with its kind, link target or content; the subtree skip is
// left out.
std::map<std::string, std::string> Snapshot(const fs::path& root, const fs::path& skip = {})
{
    std::map<std::string, std::string> tree;
    // The iterator is driven by hand so that disable_recursion_pending can keep it out of skip.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        if (path == skip) {
            it.disable_recursion_pending();
            continue;
        }
        std::string what;
        // Links are tested first so that a link to a folder is recorded by its target rather than
        // as a folder. File contents are included so that a write anywhere shows up.
        if (it->is_symlink())
            what = "link " + fs::read_symlink(path).string();
        else if (it->is_directory())
            what = "folder";
        else
            what = "file " + Content(path);
        // Keys are relative to root, so two snapshots of the same root compare entry by entry.
        tree[path.lexically_relative(root).string()] = what;
    }
    return tree;
}

bool AllFree(const HostFileTable& table)
{
    // An entry is free only when it has no FILE and handle 0.
    for (const HostFileEntry& entry : table)
        if (entry.file || entry.handle) return false;
    return true;
}

}  // namespace

// A connected update-dialog object of oxr05_94 whose device records every reply; the
// device-files folder is "device-files" in a fresh temporary folder, not yet created.
class HostFileService : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place and creates the folder, so the name must be a
        // writable array.
        char name[] = "/tmp/oxr-host-files-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_root = name;
        m_folder = m_root / "device-files";
        // The folder is only named here; the first open creates it, as the first test checks.
        SetDeviceFilesFolder(m_folder);
        g_linkTimings.resendSeconds = 5;  // one copy of each reply: the acknowledgement comes first
        m_device = devtest::PlugFamilyDevice(devtest::DeviceSetup(11, sim::FamilyAnswers::ACK_ONLY));
        m_object = Connect(*m_device);
    }

    void TearDown() override
    {
        // The object goes first, before the tables are cleared and the folder removed.
        m_object.reset();
        for (DeviceKind kind : {KIND_OXR05_94, KIND_OXR05_D2}) {
            // The tables belong to the classes, not the objects, so files left open by one test
            // would carry over into the next. Each FILE is closed and each entry zeroed.
            for (HostFileEntry& entry : *HostFileTableOf(kind)) {
                if (entry.file) std::fclose(entry.file);
                entry = HostFileEntry{};
            }
        }
        // Empty values bring back the default folder and remove the open-step hook.
        SetDeviceFilesFolder({});
        SetDeviceFileOpenStep({});
        fs::remove_all(m_root);
    }

    std::unique_ptr<FileDevice<oxr05_94>> Connect(const sim::SimFamilyDevice& device)
    {
        auto object = std::make_unique<FileDevice<oxr05_94>>(&m_owner, devtest::RecordFor(device));
        EXPECT_TRUE(devtest::WaitFor([&] { return object->IsConnected(); }));
        return object;
    }

    // Hands an exact-size copy of message to HandleMessage of object, so that the
    // sanitizer build sees any read past it; the reply the device received, if any.
    std::optional<Bytes> Exchange(oxr_device& object, const Bytes& message)
    {
        // Counts the replies already recorded so that a new one can be told apart; the count may
        // grow by one at most.
        const size_t before = m_device->CommandsStartingWith({CMD_FILE_REPLY}).size();
        auto copy = std::make_unique<unsigned char[]>(message.size());
        std::copy(message.begin(), message.end(), copy.get());
        // HandleMessage returns 0 even for requests it refuses or leaves unanswered.
        EXPECT_EQ(object.HandleMessage(copy.get(), static_cast<int>(message.size())), 0);
        const auto replies = m_device->CommandsStartingWith({CMD_FILE_REPLY});
        // No new reply means the request got no answer.
        if (replies.size() == before) return std::nullopt;
        EXPECT_EQ(replies.size(), before + 1);
        return replies.back();
    }
    std::optional<Bytes> Exchange(const Bytes& message) { return Exchange(*m_object, message); }

    HostFileTable& Table() { return *HostFileTableOf(KIND_OXR05_94); }

    devtest::ShortWaits m_waits;
    devtest::FakeOwner m_owner;
    fs::path m_root;
    fs::path m_folder;
    std::shared_ptr<sim::SimFamilyDevice> m_device;
    std::unique_ptr<FileDevice<oxr05_94>> m_object;
};

TEST_F(HostFileService, OpenWriteCloseAndTheRequestsWithoutAnswer)
{
    EXPECT_FALSE(fs::exists(m_folder));
    const auto outside = Snapshot(m_root, m_folder);

    // The counter starts at 0, so the first handle is 1.
    EXPECT_EQ(Exchange(Open("a.txt", "wb")), Reply(FILE_OP_OPEN, 1, 0));  // counter 0, plus one
    EXPECT_TRUE(fs::is_directory(m_folder));
    EXPECT_EQ(Exchange(Write(1, "xyz")), Reply(FILE_OP_WRITE, 1, 3));
    // A zero-length write is still answered, with 0 bytes written.
    EXPECT_EQ(Exchange(Write(1, "")), Reply(FILE_OP_WRITE, 1, 0));
    EXPECT_EQ(Table()[0].bytesWritten, 3u);
    EXPECT_STREQ(Table()[0].path, "a.txt");
    EXPECT_EQ(Exchange(Close(1)), Reply(FILE_OP_CLOSE, 1, 0));
    // A second close of the same handle finds no entry and is answered -1.
    EXPECT_EQ(Exchange(Close(1)), Reply(FILE_OP_CLOSE, 1, -1));
    EXPECT_EQ(Content(m_folder / "a.txt"), "xyz");
    EXPECT_EQ(Table()[0].bytesWritten, 3u);  // kept after the close

    // Handle 0 and a handle nobody holds touch nothing.
    EXPECT_EQ(Exchange(Open("b.txt", "w")), Reply(FILE_OP_OPEN, 2, 0));
    // A copy of the table, compared byte by byte below to show that the stray handles changed no
    // entry.
    const HostFileTable before = Table();
    // A write to an unknown handle is answered 0 bytes and a close -1; each reply echoes the
    // handle that was asked for.
    EXPECT_EQ(Exchange(Write(0, "abc")), Reply(FILE_OP_WRITE, 0, 0));
    EXPECT_EQ(Exchange(Close(0)), Reply(FILE_OP_CLOSE, 0, -1));
    EXPECT_EQ(Exchange(Write(0x01020304, "abc")), Reply(FILE_OP_WRITE, 0x01020304, 0));
    EXPECT_EQ(Exchange(Close(0x01020304)), Reply(FILE_OP_CLOSE, 0x01020304, -1));
    EXPECT_EQ(std::memcmp(&before, &Table(), sizeof before), 0);
    EXPECT_EQ(Exchange(Close(2)), Reply(FILE_OP_CLOSE, 2, 0));
    EXPECT_EQ(Content(m_folder / "b.txt"), "");

    // Operations other than 0, 1 and 3 get no answer, nor does a message without one.
    for (unsigned char operation : {2, 4, 0x7F, 0xFF}) {
        // These bytes would be a valid write to handle 1, so only the operation decides that no
        // reply is sent.
        Bytes request{MSG_FILE_SERVICE, operation, 0, 0, 0, 1, 1, 'x'};
        EXPECT_EQ(Exchange(request), std::nullopt) << int(operation);
    }
    // A message holding only the service byte has no operation at all.
    EXPECT_EQ(Exchange({MSG_FILE_SERVICE}), std::nullopt);
    EXPECT_TRUE(AllFree(Table()));
    // Nothing outside the folder was created or changed.
    EXPECT_EQ(Snapshot(m_root, m_folder), outside);
}

TEST_F(HostFileService, HostileNamesAndModesAreRefusedAndChangeNothing)
{
    // Builds links that lead out of the folder: directly, relatively, through a subfolder, upward,
    // and to a file that does not exist yet. The file outside must keep its content.
    const fs::path outsideFolder = m_root / "outside";
    fs::create_directories(m_folder / "sub");
    fs::create_directory(outsideFolder);
    Put(outsideFolder / "victim.txt", "keep");
    Put(m_folder / "a.txt", "inside");
    fs::create_directory_symlink(outsideFolder, m_folder / "out");
    fs::create_symlink(outsideFolder / "victim.txt", m_folder / "victim");
    fs::create_symlink(outsideFolder / "created.txt", m_folder / "dangling");
    fs::create_directory_symlink("..", m_folder / "up");
    fs::create_directory_symlink("../../outside", m_folder / "sub" / "back");
    fs::create_symlink("sub/../../outside/victim.txt", m_folder / "relative-victim");
    // Taken after setup; every refused open must leave the whole tree, inside and outside the
    // folder, as it was.
    const auto everything = Snapshot(m_root);

    const struct {
        const char* what;
        std::string name;
        std::string mode;
    } cases[] = {
        {"absolute", (outsideFolder / "absolute.txt").string(), "w"},
        {"absolute into the folder", (m_folder / "a.txt").string(), "w"},
        {"root-relative", "\\outside\\x.txt", "w"},
        {"network name", "\\\\server\\share\\x.txt", "w"},
        {"long-path prefix", "\\\\?\\C:\\x.txt", "w"},
        {"drive", "C:x.txt", "w"},
        {"drive and path", "C:\\x.txt", "w"},
        {"stream", "a.txt:stream", "w"},
        {"up", "..", "w"},
        {"up and out", "../outside/up.txt", "w"},
        {"up from a subfolder", "sub/../../outside/up.txt", "w"},
        {"up to the folder", "sub/../a.txt", "w"},
        {"up with backslashes", "..\\outside\\up.txt", "w"},
        {"up with a space", ".. /outside/up.txt", "w"},
        {"three dots", ".../x.txt", "w"},
        {"device", "CON", "w"},
        {"device with extension", "nul.txt", "w"},
        {"device in a subfolder", "sub/com1", "w"},
        {"printer port", "LPT9.log", "w"},
        {"empty", "", "w"},
        {"NUL inside", std::string("a.txt\0.sh", 9), "w"},
        {"NUL at the end", std::string("a.txt\0", 6), "w"},
        {"control character", "a\x01.txt", "w"},
        {"line feed", "a\n.txt", "w"},
        {"delete", "a\x7f.txt", "w"},
        {"link to a folder outside", "out/x.txt", "w"},
        {"link to a file outside", "victim", "w"},
        {"link to a file outside, appending", "victim", "a"},
        {"relative link to a file outside", "relative-victim", "w"},
        {"dangling link outside", "dangling", "w"},
        {"link to the parent", "up/outside/x.txt", "w"},
        {"link out of a subfolder", "sub/back/x.txt", "w"},
        {"subfolder that does not exist", "new/x.txt", "w"},
        {"the folder itself", ".", "w"},
        {"the folder itself with a slash", "./", "w"},
        {"a subfolder as a file", "sub", "w"},
        {"read", "a.txt", "r"},
        {"read and update", "a.txt", "r+"},
        {"binary read", "a.txt", "rb"},
        {"empty mode", "a.txt", ""},
        {"exclusive", "a.txt", "x"},
        {"write exclusive", "a.txt", "wx"},
        {"update exclusive", "a.txt", "w+x"},
        {"close on exec", "a.txt", "we"},
        {"doubled letter", "a.txt", "ww"},
        {"doubled b", "a.txt", "wbb"},
        {"doubled plus", "a.txt", "w++"},
        {"b first", "a.txt", "bw"},
        {"upper case", "a.txt", "W"},
        {"character set", "a.txt", "a,ccs=UTF-8"},
        {"NUL in the mode", "a.txt", std::string("w\0r", 3)},
        {"100-byte mode", "a.txt", "w" + std::string(99, 'b')},
        {"99-byte mode", "a.txt", "w" + std::string(98, '+')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Names cover absolute paths, drive and network forms, parent steps, device names, control
        // characters, NULs and links out. Modes cover everything beyond the write and append forms
        // accepted in the next test. Each must be answered OPEN_REFUSED.
        EXPECT_EQ(Exchange(Open(c.name, c.mode)), OPEN_REFUSED);
    }

    // Lengths that run past the end of the message.
    Bytes nameTooLong{MSG_FILE_SERVICE, FILE_OP_OPEN, 200, 'a', '.', 't', 'x', 't', 1, 'w'};
    // Declares a five-byte name but ends before the mode length.
    Bytes noModeLength{MSG_FILE_SERVICE, FILE_OP_OPEN, 5, 'a', '.', 't', 'x', 't'};
    Bytes modeTooLong = Open("a.txt", "w");
    // Index 3 + 5 is the mode-length byte after the five-byte name "a.txt". A value of 2 claims
    // one byte more than the single 'w' present.
    modeTooLong[3 + 5] = 2;
    Bytes noNameLength{MSG_FILE_SERVICE, FILE_OP_OPEN};
    // A full 255-byte name leaves no room for a mode length.
    Bytes longNameNoMode{MSG_FILE_SERVICE, FILE_OP_OPEN, 255};
    Append(longNameNoMode, std::string(255, 'n'));
    for (const Bytes& request : {nameTooLong, noModeLength, modeTooLong, noNameLength, longNameNoMode})
        EXPECT_EQ(Exchange(request), OPEN_REFUSED);

    // Neither the files nor the table changed.
    EXPECT_EQ(Snapshot(m_root), everything);
    EXPECT_TRUE(AllFree(Table()));
    // No refusal took a handle number.
    EXPECT_EQ(Exchange(Open("ok.txt", "w")), Reply(FILE_OP_OPEN, 1, 0));
}

TEST_F(HostFileService, NamesThatStayInsideAreServed)
{
    // Links that stay inside: "inner" points to sub and "alias.txt" to a file in sub. The existing
    // files show whether "w" truncates and "a" appends.
    fs::create_directories(m_folder / "sub");
    fs::create_directory_symlink("sub", m_folder / "inner");
    Put(m_folder / "sub" / "target.txt", "target:");
    fs::create_symlink("sub/target.txt", m_folder / "alias.txt");
    Put(m_folder / "old.txt", "old content");
    Put(m_folder / "log.txt", "log:");
    const auto outside = Snapshot(m_root, m_folder);

    const struct {
        std::string name;
        std::string mode;
        fs::path file;  // below the folder
        std::string content;
    } cases[] = {
        {"plain.txt", "w", "plain.txt", "data"},
        {"sub/in-sub.bin", "wb", "sub/in-sub.bin", "data"},
        {"sub\\backslash.txt", "w+", "sub/backslash.txt", "data"},
        {"./dot.txt", "wb+", "dot.txt", "data"},
        {"sub//double.txt", "w+b", "sub/double.txt", "data"},
        {"inner/through-link.txt", "a", "sub/through-link.txt", "data"},
        {"alias.txt", "ab", "sub/target.txt", "target:data"},
        {"old.txt", "w", "old.txt", "data"},
        {"log.txt", "a+", "log.txt", "log:data"},
        {"log.txt", "ab+", "log.txt", "log:datadata"},
        {"log.txt", "a+b", "log.txt", "log:datadatadata"},
        {"..hidden", "w", "..hidden", "data"},
        {"caf\xe9 r\xe9sum\xe9.txt", "w", "caf\xe9 r\xe9sum\xe9.txt", "data"},
        {"console.txt", "w", "console.txt", "data"},
    };
    // Each successful open takes the next number, so handles run 1, 2, 3 in case order.
    uint32_t handle = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.mode);
        ++handle;
        EXPECT_EQ(Exchange(Open(c.name, c.mode)), Reply(FILE_OP_OPEN, handle, 0));
        EXPECT_EQ(Exchange(Write(handle, "data")), Reply(FILE_OP_WRITE, handle, 4));
        EXPECT_EQ(Exchange(Close(handle)), Reply(FILE_OP_CLOSE, handle, 0));
        // c.file is where the data really lands. For example, "alias.txt" opened with "ab" appends
        // to sub/target.txt, giving "target:data", and log.txt gains "data" once per append mode.
        EXPECT_EQ(Content(m_folder / c.file), c.content);
    }
    EXPECT_EQ(Snapshot(m_root, m_folder), outside);
    // Writing through inner lands in sub itself and creates no nested sub.
    EXPECT_FALSE(fs::exists(m_folder / "inner" / "sub"));
}

TEST_F(HostFileService, TenFilesPerClassThenAnEleventh)
{
    uint32_t expected = 0;
    // Fills all ten entries of the class. The refused open at i == 5 must not advance the counter,
    // so handles still run 1 to 10.
    for (int i = 0; i < HOST_FILE_ENTRIES; ++i) {
        if (i == 5) {
            EXPECT_EQ(Exchange(Open("../x", "w")), OPEN_REFUSED);  // takes no number
        }
        EXPECT_EQ(Exchange(Open("f" + std::to_string(i), "w")), Reply(FILE_OP_OPEN, ++expected, 0));
    }
    // With the table full, the eleventh open is refused and no file is created.
    EXPECT_EQ(Exchange(Open("f10", "w")), OPEN_REFUSED);
    EXPECT_FALSE(fs::exists(m_folder / "f10"));

    // The other class has a table of its own.
    oxr05_D2 other(nullptr, devtest::AbsentRecord(12), false);
    // oxr05_D2 has its own table and counter, so its first handle is 1 even while 1 to 10 are held
    // in the oxr05_94 table.
    const uint32_t otherHandle = other.HostFileOpen("other.txt", "w");
    EXPECT_EQ(otherHandle, 1u);
    // Handle 4 lives in the oxr05_94 table and is unknown to this class.
    EXPECT_EQ(other.HostFileClose(4), -1);  // a handle of the other class

    EXPECT_EQ(Exchange(Close(4)), Reply(FILE_OP_CLOSE, 4, 0));
    // Closing handle 4 frees entry 3. The counter has kept counting, so the next open gets 11 and
    // takes that free entry.
    EXPECT_EQ(Exchange(Open("again", "w")), Reply(FILE_OP_OPEN, 11, 0));
    EXPECT_EQ(Table()[3].handle, 11u);  // the freed entry
    EXPECT_EQ(Exchange(Open("f10", "w")), OPEN_REFUSED);
    EXPECT_EQ(other.HostFileClose(otherHandle), 0);
}

TEST_F(HostFileService, HandlesAreNeverZeroNorHeldByAnotherEntry)
{
    // A file left open by an earlier object of the class keeps its entry and its handle.
    EXPECT_EQ(Exchange(Open("left-open.txt", "w")), Reply(FILE_OP_OPEN, 1, 0));
    // Destroying the object does not close its files: the class table keeps the entry and handle
    // 1.
    m_object.reset();
    EXPECT_EQ(Table()[0].handle, 1u);

    sim::FamilyDeviceSetup setup = devtest::DeviceSetup(11, sim::FamilyAnswers::ACK_ONLY);
    // A second simulated device with another serial, so that a new object can connect to it.
    setup.serial = L"00054321";
    auto secondDevice = devtest::PlugFamilyDevice(setup);
    m_device = secondDevice;
    m_object = Connect(*secondDevice);
    // The new object's counter starts at 0 again, but 1 is held, so the open gets 2.
    EXPECT_EQ(Exchange(Open("second.txt", "w")), Reply(FILE_OP_OPEN, 2, 0));  // 1 is held
    // The file opened through the earlier object can still be written and closed through the new
    // one.
    EXPECT_EQ(Exchange(Write(1, "late")), Reply(FILE_OP_WRITE, 1, 4));
    EXPECT_EQ(Exchange(Close(1)), Reply(FILE_OP_CLOSE, 1, 0));
    EXPECT_EQ(Content(m_folder / "left-open.txt"), "late");

    // The counter wraps past 0 and past numbers still held.
    m_object->SetLastFileHandle(0xFFFFFFFE);
    // From 0xFFFFFFFE the next number is 0xFFFFFFFF. The one after wraps past 0 to 1, and then 2
    // is held by second.txt, so the open after that gets 3.
    EXPECT_EQ(Exchange(Open("top.txt", "w")), Reply(FILE_OP_OPEN, 0xFFFFFFFF, 0));
    EXPECT_EQ(Exchange(Open("wrapped.txt", "w")), Reply(FILE_OP_OPEN, 1, 0));
    EXPECT_EQ(Exchange(Open("skipped.txt", "w")), Reply(FILE_OP_OPEN, 3, 0));  // 2 is held
    m_object->SetLastFileHandle(0xFFFFFFFE);
    // Counter back at 0xFFFFFFFE: 0xFFFFFFFF, 1, 2 and 3 are all held and 0 is never given, so the
    // open gets 4.
    EXPECT_EQ(Exchange(Open("past-all.txt", "w")), Reply(FILE_OP_OPEN, 4, 0));  // not 0xFFFFFFFF, 0, 1, 2, 3

    // The third form seeds its counter at random; its handles follow one another all the same.
    oxr05_94 third(nullptr, 0, DeviceRecord{});
    // Whatever the seed, the handles must be non-zero and each must be held by exactly one entry
    // of the shared table.
    const uint32_t first = third.HostFileOpen("third-1.txt", "w");
    const uint32_t second = third.HostFileOpen("third-2.txt", "w");
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    for (uint32_t handle : {first, second})
        EXPECT_EQ(std::count_if(Table().begin(), Table().end(), [&](const HostFileEntry& e) { return e.handle == handle; }), 1);
}

TEST_F(HostFileService, LengthsAreCheckedAgainstTheMessage)
{
    EXPECT_EQ(Exchange(Open("w.txt", "w")), Reply(FILE_OP_OPEN, 1, 0));
    const Bytes handle = BigEndian(1);

    // A declared data length is taken only when the message holds that many bytes after
    // it; bytes after the data are not written.
    const struct {
        uint8_t declared;
        std::string data;
        int32_t result;
    } writes[] = {
        {10, "abc", 0},
        {4, "abc", 0},  // one byte short
        {1, "", 0},     // one byte short of nothing
        {255, std::string(254, 'x'), 0},
        {3, "abc", 3},
        {2, "de", 2},
        {2, "fgh", 2},
        {0, "i", 0},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(std::to_string(w.declared) + " of " + std::to_string(w.data.size()));
        Bytes request{MSG_FILE_SERVICE, FILE_OP_WRITE};
        Append(request, handle);
        request.push_back(w.declared);
        Append(request, w.data);
        EXPECT_EQ(Exchange(request), Reply(FILE_OP_WRITE, 1, w.result));
    }
    // Only rows whose data covered the declared length were written: 3 + 2 + 2 bytes, "abc", "de"
    // and "fg". The trailing "h" and the zero-length row add nothing.
    EXPECT_EQ(Table()[0].bytesWritten, 7u);

    Bytes noLength{MSG_FILE_SERVICE, FILE_OP_WRITE};
    Append(noLength, handle);
    // With no length byte the write is answered 0 bytes.
    EXPECT_EQ(Exchange(noLength), Reply(FILE_OP_WRITE, 1, 0));

    // A handle cut short is answered with the bytes that came, and acts on no entry.
    Bytes shortWrite{MSG_FILE_SERVICE, FILE_OP_WRITE, 0, 0, 0};
    // The reply's handle field holds the bytes that arrived, padded with zeros. 00 00 01 becomes
    // 0x00000100, not handle 1, so the close finds no entry and answers -1.
    EXPECT_EQ(Exchange(shortWrite), (Bytes{CMD_FILE_REPLY, FILE_OP_WRITE, 0, 0, 0, 0, 0, 0, 0, 0}));
    Bytes shortClose{MSG_FILE_SERVICE, FILE_OP_CLOSE, 0, 0, 1};
    EXPECT_EQ(Exchange(shortClose), (Bytes{CMD_FILE_REPLY, FILE_OP_CLOSE, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Handle 1 is still held after the short close.
    EXPECT_EQ(Table()[0].handle, 1u);

    EXPECT_EQ(Exchange(Close(1)), Reply(FILE_OP_CLOSE, 1, 0));
    // Only the accepted writes reached the file, in order.
    EXPECT_EQ(Content(m_folder / "w.txt"), "abcdefg");
    EXPECT_EQ(Table()[0].bytesWritten, 7u);
}

// A FIFO in the folder is refused, and its open does not wait for a reader: the service
// runs on the GUI thread. The open runs on a helper thread, so that an open that waits
// fails the test instead of hanging it; opening the reading end then lets it return.
TEST_F(HostFileService, AFifoIsRefusedWithoutWaitingForAReader)
{
    // The folder is created here because the FIFO must exist inside it before any open.
    fs::create_directories(m_folder);
    const fs::path fifo = m_folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        const char* mode;
        bool reader;  // the reading end is open during the open
    } cases[] = {
        {"w", false},
        {"a", false},
        {"w+", false},  // opens at once, reader or not: refused as no regular file
        {"w", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.reader ? " with a reader" : " without a reader"));
        // O_NONBLOCK lets the reading end open at once, without a writer.
        int reader = c.reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        std::atomic<bool> done{false};
        uint32_t handle = 0;
        // The open runs off the test thread; handle and done are written there and read only after
        // the join.
        std::thread opener([&] {
            handle = m_object->HostFileOpen("fifo", c.mode);
            done = true;
        });
        EXPECT_TRUE(devtest::WaitFor([&] { return done.load(); })) << "the open waits for a reader";
        // WaitFor gives up after ten seconds. If the open is still waiting, opening a reader lets
        // it return, so the join cannot hang.
        if (!done && reader < 0) reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        opener.join();
        if (reader >= 0) close(reader);
        // Every mode is refused with handle 0. A handle given anyway is closed so that the table
        // check below still holds.
        EXPECT_EQ(handle, 0u);
        if (handle) m_object->HostFileClose(handle);
    }
    EXPECT_TRUE(AllFree(Table()));
}

// A link that another program puts in place of a checked name, after the check and
// before the open, does not lead the open out of the folder.
TEST_F(HostFileService, ALinkSwappedInAfterTheCheckIsNotFollowed)
{
    const fs::path outsideFolder = m_root / "outside";
    fs::create_directories(m_folder / "sub" / "deeper");
    fs::create_directory(outsideFolder);
    fs::create_directory(outsideFolder / "deeper");
    Put(outsideFolder / "victim.txt", "keep");
    Put(m_folder / "existing.txt", "inside");
    const auto outside = Snapshot(outsideFolder);

    const struct {
        const char* what;
        std::string name;
        fs::path swapped;  // below the folder: moved aside, a link to target in its place
        fs::path target;
    } cases[] = {
        {"a folder on the way", "sub/x.txt", "sub", outsideFolder},
        {"a folder deeper on the way", "sub/deeper/x.txt", "sub/deeper", outsideFolder / "deeper"},
        {"the file, not there yet", "x.txt", "x.txt", outsideFolder / "victim.txt"},
        {"the file, there before", "existing.txt", "existing.txt", outsideFolder / "victim.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path swapped = m_folder / c.swapped;
        const fs::path aside = m_folder / "aside";
        // The hook runs between the service's check of the name and its open. It moves the checked
        // path aside and puts a link to a target outside in its place.
        SetDeviceFileOpenStep([&] {
            if (fs::exists(swapped)) fs::rename(swapped, aside);
            fs::create_symlink(c.target, swapped);
        });
        // The open must be refused even though the name passed the check.
        EXPECT_EQ(Exchange(Open(c.name, "w")), OPEN_REFUSED);
        SetDeviceFileOpenStep({});
        // Undoes the swap before the next case: the link is removed and the original is put back.
        fs::remove(swapped);
        if (fs::exists(aside)) fs::rename(aside, swapped);
        // Nothing outside changed and nothing was created there through the link.
        EXPECT_EQ(Snapshot(outsideFolder), outside);
    }
    EXPECT_TRUE(AllFree(Table()));
    EXPECT_EQ(Content(m_folder / "existing.txt"), "inside");
}

// A close whose flush fails (here the disk is full) is answered -1, and the entry is
// free all the same.
TEST_F(HostFileService, AFailedCloseIsAnsweredMinusOne)
{
    EXPECT_EQ(Exchange(Open("full.txt", "w")), Reply(FILE_OP_OPEN, 1, 0));
    EXPECT_EQ(Exchange(Write(1, "data")), Reply(FILE_OP_WRITE, 1, 4));  // still in the runtime's buffer
    // /dev/full opens for writing, but every write to it fails for lack of space.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // dup2 replaces the descriptor under the open FILE, so flushing the buffered "data" at close
    // fails.
    ASSERT_EQ(dup2(full, fileno(Table()[0].file)), fileno(Table()[0].file));  // its writes now fail
    close(full);
    // The failed flush makes the close answer -1, yet the entry is freed, so a second close also
    // answers -1.
    EXPECT_EQ(Exchange(Close(1)), Reply(FILE_OP_CLOSE, 1, -1));
    EXPECT_TRUE(AllFree(Table()));
    EXPECT_EQ(Exchange(Close(1)), Reply(FILE_OP_CLOSE, 1, -1));
}

TEST_F(HostFileService, RequestsArriveOverTheLink)
{
    // With device set, FakeOwner applies each received frame to the object, as the update dialog
    // does.
    m_owner.device = m_object.get();
    auto request = [&](const Bytes& message) {
        const size_t before = m_device->CommandsStartingWith({CMD_FILE_REPLY}).size();
        // The frame travels from the simulated device over the link. The owner's pending events
        // must be dispatched on this thread before a reply is sent, hence Dispatch inside the
        // wait.
        m_device->SendFrame(message);
        EXPECT_TRUE(devtest::WaitFor([&] {
            m_owner.Dispatch();
            return m_device->CommandsStartingWith({CMD_FILE_REPLY}).size() > before;
        }));
        return m_device->CommandsStartingWith({CMD_FILE_REPLY}).back();
    };
    EXPECT_EQ(request(Open("over-the-link.txt", "w")), Reply(FILE_OP_OPEN, 1, 0));
    // 15 is the length of "from the device".
    EXPECT_EQ(request(Write(1, "from the device")), Reply(FILE_OP_WRITE, 1, 15));
    EXPECT_EQ(request(Close(1)), Reply(FILE_OP_CLOSE, 1, 0));
    m_owner.device = nullptr;
    EXPECT_EQ(Content(m_folder / "over-the-link.txt"), "from the device");
}

TEST(DeviceFilesFolder, UnderTheUsersDataFolderUnlessATestSetsOne)
{
    // Both values are copied into strings, since the pointers getenv returns may not survive a
    // later setenv.
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    const std::string xdg = savedXdg ? savedXdg : "";
    const char* savedHome = std::getenv("HOME");
    const std::string home = savedHome ? savedHome : "";
    setenv("HOME", "/home/someone", 1);

    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(DefaultDeviceFilesFolder(), fs::path("/data/home/oxr03_configure/device-files"));
    // A relative XDG_DATA_HOME is ignored, and the folder falls back to .local/share under HOME,
    // just as with the variable unset.
    setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
    EXPECT_EQ(DefaultDeviceFilesFolder(), fs::path("/home/someone/.local/share/oxr03_configure/device-files"));
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(DefaultDeviceFilesFolder(), fs::path("/home/someone/.local/share/oxr03_configure/device-files"));

    // With no folder set, DeviceFilesFolder follows the default. A set folder overrides it, and an
    // empty path brings the default back.
    EXPECT_EQ(DeviceFilesFolder(), DefaultDeviceFilesFolder());
    SetDeviceFilesFolder("/tmp/elsewhere");
    EXPECT_EQ(DeviceFilesFolder(), fs::path("/tmp/elsewhere"));
    SetDeviceFilesFolder({});
    EXPECT_EQ(DeviceFilesFolder(), DefaultDeviceFilesFolder());

    // Restores the environment. XDG_DATA_HOME stays unset if it was unset before, since it was
    // unset above.
    if (savedXdg) setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    if (savedHome)
        setenv("HOME", home.c_str(), 1);
    else
        unsetenv("HOME");
}
