// HandleMessage of every class, run on real device objects with an owner that records
// each value label it is given: the id set of each class, the information messages in
// the form of each generation, setting answers with their checks and marks, and
// messages shorter than what their handling reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices/device_class_table.h"
#include "devices/device_classes.h"
#include "devices/message_table.h"
#include "devices/probe_data.h"
#include "devices/settings_table.h"
#include "tests/devices/device_test_support.h"

using devtest::AbsentRecord;
using devtest::FakeOwner;

namespace {

using Bytes = std::vector<unsigned char>;
using Kinds = std::vector<DeviceKind>;

const Kinds ALL = {KIND_OXR01, KIND_OXR03, KIND_OXR04, KIND_OXR04_92, KIND_OXR04_93, KIND_OXR05_94, KIND_OXR05_D2};
const Kinds EARLY = {KIND_OXR01, KIND_OXR03, KIND_OXR04, KIND_OXR04_92, KIND_OXR04_93};
// The two fifth-generation classes, the same two IsFifth names; EARLY and FIFTH together make ALL.
const Kinds FIFTH = {KIND_OXR05_94, KIND_OXR05_D2};

bool IsFifth(DeviceKind kind) { return kind == KIND_OXR05_94 || kind == KIND_OXR05_D2; }

// Records every label in order, besides the last text per field.
class RecordingOwner : public FakeOwner {
public:
    // Passes the label to FakeOwner first so its per-field texts stay filled, and keeps the full
    // ordered list that ShowsOnly compares.
    void SetInfoText(DeviceInfoField field, const wxString& text) override
    {
        FakeOwner::SetInfoText(field, text);
        calls.emplace_back(field, text);
    }
    std::vector<std::pair<DeviceInfoField, wxString>> calls;
};

using Labels = std::vector<std::pair<DeviceInfoField, wxString>>;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The message padded with zeros to length bytes.
Bytes Padded(Bytes message, size_t length)
{
    // Only grows: a message already longer than length comes back whole, so a 61-byte GSM message
    // padded to 51 keeps all 61 bytes.
    message.resize(std::max(message.size(), length), 0x00);
    return message;
}

// Four one-letter texts, then id as text 4 with its NUL; a 16-character id gives 26 bytes, too few
// for text 5 to follow.
Bytes Identification(const std::string& id) { return Cat({{0, 'A', 0, 'B', 0, 'C', 0, 'D', 0}, Text(id), {0}}); }

// Module information: serial characters around a module letter Q (a module with GPS)
// and the GPS option set.
const std::string MODULE_INFO = "SN010Q1A" "abcdef" "GH" "IJ" "KLMNOP";
// Id 61, then the 24 characters. The fifth generation shows bytes 0-5, 14-15 and 18-23 of them
// (SN010QGHKLMNOP); the others take 16-17 in place of 14-15 (SN010QIJKLMNOP).
Bytes ModuleInfoMessage(std::string info = MODULE_INFO) { return Cat({{61}, Text(info)}); }

// The update dialog's device object of the class; its link never finds a device.
std::unique_ptr<FamilyDevice> MakeDevice(DeviceKind kind, DeviceOwner* owner)
{
    // The cast assumes each class in ALL is created as a FamilyDevice; the record carries only the
    // class's product id.
    return std::unique_ptr<FamilyDevice>(
        static_cast<FamilyDevice*>(CreateDialogDevice(owner, AbsentRecord(ClassInfo(kind).productId), false)));
}

// Hands the device an exact-size copy, so that the sanitizer build sees any read past it.
void Apply(FamilyDevice& device, const Bytes& message)
{
    // With an exact-size heap copy, the message's last byte is the last byte of the allocation.
    auto copy = std::make_unique<unsigned char[]>(message.size());
    std::memcpy(copy.get(), message.data(), message.size());
    // HandleMessage must return 0 for every message, whether it is taken or ignored.
    EXPECT_EQ(device.HandleMessage(copy.get(), static_cast<int>(message.size())), 0);
}

// Empty when the id has no row or nothing is held; otherwise the held bytes of one field of one
// element, as many as the row's field declares.
Bytes HeldBytes(FamilyDevice& device, int id, int field, int index)
{
    const SettingRow* row = device.Settings().Table().Row(id);
    const unsigned char* held = device.Settings().Model().Held(id, field, index);
    if (!row || !held) return {};
    return Bytes(held, held + row->fields[field].held);
}

std::string ProbeSerial()
{
    // ProbeSerialId is shared with probes, so it is read under ProbeLock and never past
    // SERIAL_ID_SIZE characters.
    wxCriticalSectionLocker lock(ProbeLock);
    return std::string(ProbeSerialId, strnlen(ProbeSerialId, SERIAL_ID_SIZE));
}

// What a message that is ignored leaves: no label, no mark, every state as after the
// start.
void NothingChanged(FamilyDevice& device, const RecordingOwner& owner)
{
    // Each check matches the state RunCases starts from: password pending because it sets that,
    // maintenance -1, result 0, empty module information and no value array.
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(device.MarkedCount(), 0);
    for (int id = 0; id < SETTING_ID_COUNT; ++id) EXPECT_FALSE(device.IsTouched(static_cast<uint8_t>(id))) << id;
    EXPECT_EQ(device.GetPasswordState(), PASSWORD_STATE_PENDING);
    EXPECT_EQ(device.GetMaintenanceState(), -1);
    EXPECT_EQ(device.GetLastResult(), 0);
    EXPECT_EQ(device.GetModuleInfo().bytes[0], 0);
    EXPECT_FALSE(device.Settings().Model().Array().made);
}

std::function<void(FamilyDevice&, const RecordingOwner&)> ShowsOnly(Labels labels)
{
    // The whole ordered list is compared, so an extra or repeated label fails, and no setting may
    // be marked.
    return [labels](FamilyDevice& device, const RecordingOwner& owner) {
        EXPECT_EQ(owner.calls, labels);
        EXPECT_EQ(device.MarkedCount(), 0);
    };
}

struct MessageCase {
    std::string name;
    Kinds kinds;
    std::vector<Bytes> before;  // handled first; their labels are not looked at
    Bytes message;
    std::function<void(FamilyDevice&, const RecordingOwner&)> expect;
};

void RunCases(const std::vector<MessageCase>& cases)
{
    devtest::ShortWaits waits;
    for (const MessageCase& c : cases) {
        for (DeviceKind kind : c.kinds) {
            SCOPED_TRACE(c.name + " in " + ClassInfo(kind).name);
            RecordingOwner owner;
            // Every case runs once per kind, each time on a new owner and device, so nothing
            // carries over between kinds.
            auto device = MakeDevice(kind, &owner);
            device->SetPasswordState(PASSWORD_STATE_PENDING);
            for (const Bytes& m : c.before) Apply(*device, m);
            // Labels of the before messages are dropped, but their effects on the device stay;
            // that is how a case sends module information first.
            owner.calls.clear();
            Apply(*device, c.message);
            c.expect(*device, owner);
        }
    }
}

// The owner of the identification race: counts the Device FW labels and those that are
// not the expected text. Another thread reads the count under the device lock.
class CountingOwner : public FakeOwner {
public:
    void SetInfoText(DeviceInfoField field, const wxString& text) override
    {
        // Only Device FW labels count, and nothing reaches FakeOwner; the probe thread reads the
        // count under the device lock.
        if (field != FIELD_DEVICE_FW) return;
        ++deviceFwLabels;
        last = text;
        if (text != expected) ++otherTexts;
    }
    wxString expected;
    wxString last;
    int deviceFwLabels = 0;
    int otherTexts = 0;
};

// A device object of the update dialog whose device lock another thread can take.
template <DeviceKind KIND>
class LockableDevice : public FamilyClass<KIND> {
public:
    explicit LockableDevice(DeviceOwner* owner)
        : FamilyClass<KIND>(owner, AbsentRecord(ClassInfo(KIND).productId), false) {}
    // Exposes m_lock, so the probe thread takes the lock under which the first four generations
    // set their label.
    wxCriticalSection& DeviceLock() { return this->m_lock; }
};

// Message 0 is handled on the GUI thread while a probe's link thread writes IdTextBuffer
// for another device; the first to fourth generations also set the label under their
// device lock. Both sides run together for a bounded count.
template <DeviceKind KIND>
void RaceIdentificationWithAProbe()
{
    SCOPED_TRACE(ClassInfo(KIND).name);
    constexpr int ROUNDS = 300;
    const Bytes own = Identification("GN3A.01.051.0000");
    Bytes probed = Identification("GN1E.01.047.0000");
    CountingOwner owner;
    LockableDevice<KIND> device(&owner);
    Apply(device, own);
    // The first label fixes what every later one must equal; in the fifth generation it holds more
    // than the id, hence StartsWith.
    owner.expected = owner.last;
    EXPECT_TRUE(owner.expected.StartsWith("GN3A.01.051.0000"));
    owner.deviceFwLabels = 0;
    owner.otherTexts = 0;

    // Written by the probe thread and read only after join.
    int labelsSeen = 0;
    // The probe writes IdTextBuffer from another identifier 300 times while the main thread
    // handles its own message 300 times.
    std::thread probe([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            oxr_device::HeadlessReceive(probed.data(), static_cast<int>(probed.size()));
            // Only the first four generations set the label under the device lock, so only there
            // is the count read under it.
            if (!IsFifth(KIND)) {
                wxCriticalSectionLocker lock(device.DeviceLock());
                labelsSeen = owner.deviceFwLabels;
            }
        }
    });
    for (int i = 0; i < ROUNDS; ++i) Apply(device, own);
    probe.join();
    // One label per handled message, each equal to the first, shows that no handling picked up the
    // probe's text from IdTextBuffer.
    EXPECT_EQ(owner.deviceFwLabels, ROUNDS);
    EXPECT_EQ(owner.otherTexts, 0) << "a label mixed from both identifications";
    EXPECT_LE(labelsSeen, ROUNDS);
    // Empties the shared buffer, so later tests do not start from the probe's identifier.
    ClearIdTextBuffer();
}

}  // namespace

// Every label is the message's own text; ThreadSanitizer sees an access to IdTextBuffer
// outside ProbeLock, and in the first to fourth generations a label set outside the
// device lock.
TEST(HandleMessage, IdentificationAgainstAProbeOnAnotherThread)
{
    devtest::ShortWaits waits;
    RaceIdentificationWithAProbe<KIND_OXR01>();
    RaceIdentificationWithAProbe<KIND_OXR03>();
    RaceIdentificationWithAProbe<KIND_OXR04>();
    RaceIdentificationWithAProbe<KIND_OXR04_92>();
    RaceIdentificationWithAProbe<KIND_OXR04_93>();
    RaceIdentificationWithAProbe<KIND_OXR05_94>();
    RaceIdentificationWithAProbe<KIND_OXR05_D2>();
}

// The id sets: how many ids each class takes, and that every id a class takes is either
// an information message or a setting whose answers the class stores.
TEST(MessageTable, EachClassTakesItsIdsAndEverySettingIdHasAnAnswerRow)
{
    // Indexed by the kind value itself, so this order must follow the DeviceKind values.
    const int counts[] = {90, 91, 98, 94, 98, 127, 129};
    // Information ids, and 130, must have no answered settings row; every other id is handled
    // exactly when its settings row is answered.
    const std::vector<int> information = {0, 61, 63, 64, 65, 68, 71, 76, 77, 79, 80};
    for (DeviceKind kind : ALL) {
        SCOPED_TRACE(ClassInfo(kind).name);
        const MessageTable& table = MessageTableFor(kind);
        EXPECT_EQ(table.kind, kind);
        EXPECT_EQ(static_cast<int>(table.ids.count()), counts[kind]);
        const SettingsTable& settings = SettingsTableFor(kind);
        for (int id = 0; id < 256; ++id) {
            const bool info = std::find(information.begin(), information.end(), id) != information.end();
            const SettingRow* row = settings.Row(id);
            const bool answered = row && row->answer != ANSWER_IGNORED;
            if (info || id == 130) {
                EXPECT_FALSE(answered) << id;
                continue;
            }
            EXPECT_EQ(table.Handles(id), answered) << "id " << id;
        }
        // Ids outside 0-255 are handled by no class.
        EXPECT_FALSE(table.Handles(-1));
        EXPECT_FALSE(table.Handles(256));
    }
    // Id 80 is taken by oxr05_94 but not oxr05_D2, and 130 by oxr01 but not oxr03.
    EXPECT_TRUE(MessageTableFor(KIND_OXR05_94).Handles(80));
    EXPECT_FALSE(MessageTableFor(KIND_OXR05_D2).Handles(80));
    for (DeviceKind kind : EARLY) {
        EXPECT_FALSE(MessageTableFor(kind).Handles(127)) << "answers of 127 are ignored";
        for (int id : {68, 71, 79, 80}) EXPECT_FALSE(MessageTableFor(kind).Handles(id)) << id;
    }
    EXPECT_TRUE(MessageTableFor(KIND_OXR01).Handles(130));
    EXPECT_FALSE(MessageTableFor(KIND_OXR03).Handles(130));
}

// Every id outside a class's set, with a long payload of every id, changes nothing.
TEST(HandleMessage, IdsOutsideTheSetChangeNothing)
{
    devtest::ShortWaits waits;
    for (DeviceKind kind : ALL) {
        SCOPED_TRACE(ClassInfo(kind).name);
        RecordingOwner owner;
        auto device = MakeDevice(kind, &owner);
        device->SetPasswordState(PASSWORD_STATE_PENDING);
        const MessageTable& table = MessageTableFor(kind);
        for (int id = 0; id < 256; ++id) {
            if (table.Handles(id)) continue;
            // 120 bytes of 0x01 are more than any handling reads, so an ignored id cannot be put
            // down to a short message.
            Bytes message(120, 0x01);
            message[0] = static_cast<unsigned char>(id);
            Apply(*device, message);
        }
        NothingChanged(*device, owner);
    }
}

TEST(HandleMessage, InformationMessages)
{
    // Id 64, then 23 characters, zero-padded to 51 bytes. The first four generations keep 20
    // characters, REVISIONABCDEFGREVIS, so only the first REVISION is whole and becomes 'Rev ';
    // the fifth keeps all 23 and replaces both.
    const Bytes gsm = Padded(Cat({{64}, Text("REVISIONABCDEFGREVISION")}), 51);
    // "GSD4" at bytes 5-8, characters on to byte 27.
    const Bytes gps = Cat({{65, '_'}, Text("abcGSD4xyz0123456789012345"), {0}});
    // Id 77 and the record; the version 01.047 it carries reappears in the label when the module
    // information names a radio module.
    const Bytes record = Padded(Cat({{77, 1, 2}, Text("VORL12"), Text("01.047"), {0}}), 24);
    std::string radio = MODULE_INFO;
    radio[5] = 'B';   // a module with radio
    radio[10] = '2';  // its firmware identifier in the GW1R form
    // GPS: the classes after oxr01 show 20 characters from byte 2. oxr01 starts at byte 4, one
    // before GSD4, when it finds the pattern, and at byte 2 when not. The fifth generation shows
    // '-' until module information with the GPS letter has come, and also when byte 2 is 0xFF.
    RunCases({
        {"serial number", EARLY, {}, ModuleInfoMessage(), ShowsOnly({{FIELD_SERIAL_NUMBER, "SN010QIJKLMNOP"}})},
        {"serial number", FIFTH, {}, ModuleInfoMessage(), ShowsOnly({{FIELD_SERIAL_NUMBER, "SN010QGHKLMNOP"}})},
        {"serial number ends at a NUL", ALL, {}, ModuleInfoMessage(std::string("SN0\0", 4) + MODULE_INFO.substr(4)),
         ShowsOnly({{FIELD_SERIAL_NUMBER, "SN0"}})},
        {"module information kept", ALL, {}, ModuleInfoMessage(),
         [](FamilyDevice& device, const RecordingOwner&) {
             // All 24 characters are kept as they came, not only the ones shown.
             EXPECT_EQ(std::string(device.GetModuleInfo().bytes, device.GetModuleInfo().bytes + 24), MODULE_INFO);
         }},
        {"IMEI", ALL, {}, Cat({{63}, Text("351234567890123"), {0}}), ShowsOnly({{FIELD_IMEI, "351234567890123"}})},
        {"IMEI of 16 characters, bytes widened with their sign", ALL, {},
         Cat({{63}, Text("123456789012345"), {0xE9}}), ShowsOnly({{FIELD_IMEI, wxString(L"123456789012345\xFFE9")}})},
        // Cut to the characters kept first, then every whole REVISION replaced.
        {"GSM version", EARLY, {}, gsm, ShowsOnly({{FIELD_GSM_FW, "Rev ABCDEFGREVIS"}})},
        {"GSM version", FIFTH, {}, gsm, ShowsOnly({{FIELD_GSM_FW, "Rev ABCDEFGRev "}})},
        {"GSM version of 49 characters at most", FIFTH, {}, Padded(Cat({{64}, Bytes(60, 'x')}), 51),
         ShowsOnly({{FIELD_GSM_FW, std::string(49, 'x')}})},
        {"GPS version", {KIND_OXR03, KIND_OXR04, KIND_OXR04_92, KIND_OXR04_93}, {}, gps,
         ShowsOnly({{FIELD_GPS_FW, "abcGSD4xyz0123456789"}})},
        {"GPS version after GSD4", {KIND_OXR01}, {}, gps, ShowsOnly({{FIELD_GPS_FW, "cGSD4xyz012345678901"}})},
        {"GPS version without GSD4", {KIND_OXR01}, {}, Cat({{65, 'G'}, Text("SD3abcdefghijklmnopqrstu")}),
         ShowsOnly({{FIELD_GPS_FW, "SD3abcdefghijklmnopq"}})},
        {"GPS version of a module with GPS", FIFTH, {ModuleInfoMessage()}, gps,
         ShowsOnly({{FIELD_GPS_FW, "abcGSD4xyz0123456789"}})},
        {"GPS version of a module without GPS", FIFTH, {}, gps, ShowsOnly({{FIELD_GPS_FW, "-"}})},
        {"GPS version erased", FIFTH, {ModuleInfoMessage()}, Padded({65, 0, 0xFF, 'A'}, 22),
         ShowsOnly({{FIELD_GPS_FW, "-"}})},
        {"module record", ALL, {ModuleInfoMessage(radio)}, record,
         ShowsOnly({{FIELD_SRD_FW, "GW1R.01.047.0000"}})},
        {"module record without radio", ALL, {ModuleInfoMessage()}, record, ShowsOnly({{FIELD_SRD_FW, "No module"}})},
        {"password not needed", ALL, {}, {76, 0xFF},
         [](FamilyDevice& device, const RecordingOwner& owner) {
             // 0xFF opens the password state; 0x00 makes it required.
             EXPECT_EQ(device.GetPasswordState(), PASSWORD_STATE_OPEN);
             ShowsOnly({})(device, owner);
         }},
        {"password needed", ALL, {}, {76, 0x00},
         [](FamilyDevice& device, const RecordingOwner&) {
             EXPECT_EQ(device.GetPasswordState(), PASSWORD_STATE_REQUIRED);
         }},
        {"maintenance state 0", FIFTH, {}, {68, 0x00, 0x00, 0x00, 0x00, 0x00},
         [](FamilyDevice& device, const RecordingOwner& owner) {
             // Byte 1 is skipped and bytes 2-5 form the state big-endian, so 00 12 34 56 78 gives
             // 0x12345678 and 0xFF in all four gives -1. The all-ones case first sets 0, so that
             // -1 shows a change.
             EXPECT_EQ(device.GetMaintenanceState(), 0);
             ShowsOnly({})(device, owner);
         }},
        {"maintenance state all ones", FIFTH, {{68, 0, 0, 0, 0, 0}}, {68, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF},
         [](FamilyDevice& device, const RecordingOwner&) { EXPECT_EQ(device.GetMaintenanceState(), -1); }},
        {"maintenance state big-endian", FIFTH, {}, {68, 0x00, 0x12, 0x34, 0x56, 0x78},
         [](FamilyDevice& device, const RecordingOwner&) { EXPECT_EQ(device.GetMaintenanceState(), 0x12345678); }},
        {"result", FIFTH, {}, {71, 0x12, 0x34},
         [](FamilyDevice& device, const RecordingOwner&) { EXPECT_EQ(device.GetLastResult(), 4660); }},
        {"result unsigned", FIFTH, {}, {71, 0xFF, 0xFF},
         [](FamilyDevice& device, const RecordingOwner&) { EXPECT_EQ(device.GetLastResult(), 65535); }},
        {"maintenance state before the fifth generation", EARLY, {}, {68, 0, 0, 0, 0, 0}, NothingChanged},
        {"result before the fifth generation", EARLY, {}, {71, 0x12, 0x34}, NothingChanged},
        {"130 has no effect", {KIND_OXR01, KIND_OXR05_94, KIND_OXR05_D2}, {}, Padded({130}, 17), NothingChanged},
    });
}

// The identifier is the device's bytes: each byte from 0x80 on is its ISO-8859-1
// character in every generation, whatever the program's locale makes of it.
TEST(HandleMessage, IdentificationBytesFrom0x80AreLatin1)
{
    // Texts A to D and text 4, then text 5 with its NUL when one is given.
    auto identification = [](const Bytes& text4, const Bytes& text5) {
        Bytes m = Cat({{0, 'A', 0, 'B', 0, 'C', 0, 'D', 0}, text4, {0}});
        return text5.empty() ? m : Cat({m, text5, {0}});
    };
    const Bytes id = Text("GN5P.01.075.0000");
    // Text 5 only follows in a message of more than 55 bytes.
    const Bytes text5 = Cat({Text("R"), Bytes(35, 0xB5)});
    // U+00B5 35 times after the R, one character for each 0xB5 byte.
    const wxString shownText5 = wxString("R") + wxString(wxUniChar(0xB5), 35);
    const struct {
        const char* name;
        Bytes message;
        wxString early;
        wxString fifth;
    } cases[] = {
        {"e-acute", identification(Text("GN5\xE9.01.075.0000"), {}), L"GN5\u00E9.01.075.0000",
         L"GN5\u00E9.01.075.0000-"},
        {"lowest and highest", identification({0x80, 'A', 0xFF}, {}), L"\u0080A\u00FF", L"\u0080A\u00FF-"},
        {"only such bytes", identification({0xC3, 0xA9}, {}), L"\u00C3\u00A9", L"\u00C3\u00A9-"},
        {"in text 5", identification(id, text5), "GN5P.01.075.0000", "GN5P.01.075.0000-" + shownText5},
    };
    // The first four generations show text 4 alone; the fifth adds a dash and, in a message of
    // more than 55 bytes, text 5.
    for (const auto& c : cases) {
        RunCases({
            {c.name, EARLY, {}, c.message, ShowsOnly({{FIELD_DEVICE_FW, c.early}})},
            {c.name, FIFTH, {}, c.message, ShowsOnly({{FIELD_DEVICE_FW, c.fifth}})},
        });
    }
}

// Each information message one byte shorter than it reads is ignored, in every class.
TEST(HandleMessage, ShortInformationMessagesAreIgnored)
{
    // Each case is one byte short: module information needs 25 bytes, IMEI 17, GSM 21 or 51, GPS
    // 22 (24 in oxr01), module record 16, maintenance 6, result 3 and an indexed 144 answer 87.
    const Bytes info = ModuleInfoMessage();
    RunCases({
        {"module information", ALL, {}, Bytes(info.begin(), info.end() - 1), NothingChanged},
        {"IMEI", ALL, {}, Cat({{63}, Text("351234567890123")}), NothingChanged},
        {"GSM version", EARLY, {}, Padded(Cat({{64}, Text("V1")}), 20), NothingChanged},
        {"GSM version", FIFTH, {}, Padded(Cat({{64}, Text("V1")}), 50), NothingChanged},
        {"GPS version", {KIND_OXR03, KIND_OXR04, KIND_OXR04_92, KIND_OXR04_93, KIND_OXR05_94, KIND_OXR05_D2}, {},
         Padded({65, 0, 'G'}, 21), NothingChanged},
        {"GPS version of the pattern search", {KIND_OXR01}, {}, Padded({65, 0, 'G'}, 23), NothingChanged},
        {"password state", ALL, {}, {76}, NothingChanged},
        {"module record", ALL, {}, Padded({77, 0, 0, 'V'}, 15), NothingChanged},
        {"maintenance state", FIFTH, {}, {68, 0, 0, 0, 0}, NothingChanged},
        {"result", FIFTH, {}, {71, 0x12}, NothingChanged},
        {"setting", ALL, {}, {4, 1, 2, 3}, NothingChanged},
        {"indexed setting", ALL, {}, Padded({144, 1}, 86), NothingChanged},
        {"index alone", ALL, {}, {24}, NothingChanged},
    });
    // The shortest messages each form reads are taken.
    RunCases({
        {"GPS version at its length", {KIND_OXR03}, {}, Padded({65, 0, 'G'}, 22), ShowsOnly({{FIELD_GPS_FW, "G"}})},
        {"GPS version of the search at its length", {KIND_OXR01}, {}, Padded({65, 0, 'G'}, 24),
         ShowsOnly({{FIELD_GPS_FW, "G"}})},
        {"GSM version at its length", EARLY, {}, Padded(Cat({{64}, Text("V1")}), 21),
         ShowsOnly({{FIELD_GSM_FW, "V1"}})},
    });
}

// Message 131: the module text on a variant-N device of the classes that show one, else
// setting 131.
TEST(HandleMessage, Message131IsTheModuleTextOnlyOnVariantN)
{
    const Bytes moduleText = {131, 'A', 'B', 'C', 'D', 'E', 'F'};
    // In the first four generations 131 becomes the module text only after a variant-N
    // identification; it is shown, not stored. Otherwise, and always in the fifth generation, 131
    // is a setting kept masked with 0xCF, so 0xFF is kept as 0xCF.
    RunCases({
        {"module text", EARLY, {Identification("GN3N.01.018.0000")}, moduleText,
         [](FamilyDevice& device, const RecordingOwner& owner) {
             EXPECT_EQ(owner.calls, (Labels{{FIELD_SRD_FW, "TAB,-CD,vE.F"}}));
             EXPECT_EQ(device.Settings().Model().Value(131, 0, 0), 0u);
             EXPECT_FALSE(device.IsTouched(131));
             EXPECT_EQ(device.MarkedCount(), 0);
         }},
        {"module text too short", EARLY, {Identification("GN3N.01.018.0000")}, {131, 'A', 'B', 'C', 'D', 'E'},
         NothingChanged},
        {"setting on variant A", EARLY, {Identification("GN3A.01.051.0000")}, {131, 0xFF},
         [](FamilyDevice& device, const RecordingOwner& owner) {
             EXPECT_TRUE(owner.calls.empty());
             EXPECT_EQ(device.Settings().Model().Value(131, 0, 0), 0xCFu);
             EXPECT_TRUE(device.IsMarked(131, 0));
         }},
        {"setting before any identification", EARLY, {}, {131, 0x01},
         [](FamilyDevice& device, const RecordingOwner&) { EXPECT_TRUE(device.IsMarked(131, 0)); }},
        {"always the setting", FIFTH, {Identification("GN5N.01.075.0000")}, moduleText,
         [](FamilyDevice& device, const RecordingOwner& owner) {
             EXPECT_TRUE(owner.calls.empty());
             EXPECT_EQ(device.Settings().Model().Value(131, 0, 0), 'A' & 0xCFu);
             EXPECT_TRUE(device.IsMarked(131, 0));
         }},
    });
}

TEST(HandleMessage, SettingAnswers)
{
    const Bytes forty(40, 0x41);
    // Follows the index and the byte whose halves are compared: eight bytes, then 60 bytes of
    // 0x55.
    const Bytes element156 = Cat({{0x0B, 0x0C, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, Bytes(60, 0x55)});
    // The answers must set no label, must mark each given id and index, and must mark nothing
    // else.
    auto marks = [](std::vector<std::pair<int, int>> pairs) {
        return [pairs](FamilyDevice& device, const RecordingOwner& owner) {
            EXPECT_TRUE(owner.calls.empty());
            for (const auto& [id, index] : pairs) EXPECT_TRUE(device.IsMarked(id, index)) << id << "/" << index;
            EXPECT_EQ(device.MarkedCount(), pairs.size());
        };
    };
    // Id 24 holds indices up to 9: index 10 is ignored while 9 and 3 are stored and marked; 144
    // likewise takes index 2 but not 4.
    RunCases({
        {"24 index 10", ALL, {}, Cat({{24, 10}, forty}), NothingChanged},
        // The fifth generation marks the element an answer carried, as the others do.
        {"24 index 9", ALL, {}, Cat({{24, 9}, forty}), marks({{24, 9}})},
        {"24 index 3", ALL, {}, Cat({{24, 3}, forty}),
         [&](FamilyDevice& device, const RecordingOwner& owner) {
             EXPECT_EQ(HeldBytes(device, 24, 0, 3), forty);
             marks({{24, 3}})(device, owner);
         }},
        {"28 before its last element", ALL, {}, {28, 3, 0x12, 0x34}, marks({{28, 3}})},
        {"59 below its last element", ALL, {}, Cat({{59, 7}, Bytes(25, 0x41), {0xFF}}), marks({{59, 7}})},
        {"144 index 4", ALL, {}, Padded({144, 4}, 87), NothingChanged},
        {"144 index 2", ALL, {}, Padded({144, 2}, 87), marks({{144, 2}})},
        {"58 index 1", {KIND_OXR04, KIND_OXR04_93}, {}, Cat({{58, 1}, Bytes(50, 0x42)}), NothingChanged},
        {"58 index 1", {KIND_OXR01, KIND_OXR03, KIND_OXR04_92, KIND_OXR05_94, KIND_OXR05_D2}, {},
         Cat({{58, 1}, Bytes(50, 0x42)}), marks({{58, 1}})},
        {"157 index 6", {KIND_OXR04, KIND_OXR04_93}, {}, {157, 6, 0x12, 0x34, 0x03}, marks({{157, 6}})},
        {"157 index 6", {KIND_OXR05_D2}, {}, {157, 6, 0x12, 0x34, 0x03}, marks({{157, 6}, {159, 0}})},
        {"157 index 6", {KIND_OXR03, KIND_OXR04_92, KIND_OXR05_94}, {}, {157, 6, 0x12, 0x34, 0x03}, NothingChanged},
        {"157 keeps its flags where they came", FIFTH, {}, {157, 2, 0x12, 0x34, 0x01},
         [&](FamilyDevice& device, const RecordingOwner& owner) {
             // Each of 157's three bytes lands in its own field of the element, and in the fifth
             // generation the answer also marks 159 index 0.
             EXPECT_EQ(HeldBytes(device, 157, 0, 2), Bytes{0x12});
             EXPECT_EQ(HeldBytes(device, 157, 1, 2), Bytes{0x34});
             EXPECT_EQ(HeldBytes(device, 157, 2, 2), Bytes{0x01});
             marks({{157, 2}, {159, 0}})(device, owner);
         }},
        {"157 is not in the first generation", {KIND_OXR01}, {}, {157, 2, 0x12, 0x34, 0x01}, NothingChanged},
        {"163 stays unmarked", {KIND_OXR03}, {}, {163, 0x34, 0x12},
         [](FamilyDevice& device, const RecordingOwner&) {
             // In oxr03 answers of 163 and 165 are stored, and 163 is touched, yet neither is
             // marked; from oxr04 on, 163 is marked.
             EXPECT_EQ(device.Settings().Model().Value(163, 0, 0), 0x1234u);
             EXPECT_TRUE(device.IsTouched(163));
             EXPECT_EQ(device.MarkedCount(), 0);
         }},
        {"165 stays unmarked", {KIND_OXR03}, {}, {165, 0x07},
         [](FamilyDevice& device, const RecordingOwner&) {
             EXPECT_EQ(device.Settings().Model().Value(165, 0, 0), 7u);
             EXPECT_EQ(device.MarkedCount(), 0);
         }},
        {"163 marked", {KIND_OXR04, KIND_OXR04_92, KIND_OXR04_93, KIND_OXR05_94, KIND_OXR05_D2}, {}, {163, 0x34, 0x12},
         marks({{163, 0}})},
        {"159 over 10 in its first value", {KIND_OXR03}, {}, {159, 11, 0, 0, 0}, NothingChanged},
        {"159 at 11", {KIND_OXR04}, {}, {159, 11, 0, 0, 0, 0}, marks({{159, 0}})},
        {"159 checks the unkept fifth value", {KIND_OXR04_92}, {}, {159, 1, 2, 3, 4, 12}, NothingChanged},
        {"159 over 11 fills and marks", FIFTH, {}, {159, 1, 2, 3, 12},
         [&](FamilyDevice& device, const RecordingOwner& owner) {
             // A first value over 11 in the fifth generation stores 0xFF, 0xFF and 0x00 in the
             // first three fields and still marks. oxr03 ignores a first value over 10, and
             // oxr04_92 checks a fifth value it does not keep.
             EXPECT_EQ(HeldBytes(device, 159, 0, 0), Bytes{0xFF});
             EXPECT_EQ(HeldBytes(device, 159, 1, 0), Bytes{0xFF});
             EXPECT_EQ(HeldBytes(device, 159, 2, 0), Bytes{0x00});
             marks({{159, 0}})(device, owner);
         }},
        {"143 as a flag", ALL, {}, {143, 0x80},
         [](FamilyDevice& device, const RecordingOwner&) {
             // 0x80 is stored as 1, a flag.
             EXPECT_EQ(device.Settings().Model().Value(143, 0, 0), 1u);
         }},
        {"152 big-endian", ALL, {}, {152, 0x12, 0x34},
         [](FamilyDevice& device, const RecordingOwner&) {
             // 152 reads its two bytes big-endian and 6 reads them little-endian: 0x12 0x34 give
             // 0x1234 and 0x3412.
             EXPECT_EQ(device.Settings().Model().Value(152, 0, 0), 0x1234u);
         }},
        {"6 little-endian", ALL, {}, {6, 0x12, 0x34},
         [](FamilyDevice& device, const RecordingOwner&) {
             EXPECT_EQ(device.Settings().Model().Value(6, 0, 0), 0x3412u);
         }},
        {"3 without 0xFF", EARLY, {}, Cat({{3}, Text("ABCDEFGHIJKLMNOP")}),
         [](FamilyDevice& device, const RecordingOwner&) {
             EXPECT_EQ(HeldBytes(device, 3, 0, 0), Text("ABCDEFGHIJKLMNOP"));
         }},
        {"3 full loses its last character", FIFTH, {}, Cat({{3}, Text("ABCDEFGHIJKLMNOP")}),
         [](FamilyDevice& device, const RecordingOwner&) {
             // The fifth generation keeps 15 of 16 characters and ends them with a NUL.
             EXPECT_EQ(HeldBytes(device, 3, 0, 0), Cat({Text("ABCDEFGHIJKLMNO"), {0}}));
         }},
        {"3 ended by 0xFF", ALL, {}, Padded({3, 'A', 'B', 0xFF}, 17),
         [&](FamilyDevice& device, const RecordingOwner& owner) {
             // 0xFF ends the text, so A B 0xFF gives AB.
             EXPECT_EQ(device.GetText3(), "AB");
             marks({{3, 0}})(device, owner);
         }},
        {"134 takes 16 of 25", ALL, {}, Cat({{134}, Bytes(25, 0x44)}),
         [](FamilyDevice& device, const RecordingOwner&) {
             // Only 16 of the 25 bytes are kept; the rest of the 25-byte field is zero.
             EXPECT_EQ(HeldBytes(device, 134, 0, 0), Cat({Bytes(16, 0x44), Bytes(9, 0x00)}));
         }},
        {"127 stored without mark", FIFTH, {}, {127, 9},
         [](FamilyDevice& device, const RecordingOwner&) {
             // The fifth generation keeps 127 without marking it; the others ignore it.
             EXPECT_EQ(device.GetValue127(), 9);
             EXPECT_EQ(device.MarkedCount(), 0);
         }},
        {"127 ignored", EARLY, {}, {127, 9}, NothingChanged},
        {"168 stored", {KIND_OXR05_D2, KIND_OXR04, KIND_OXR04_93}, {}, {168, 1}, marks({{168, 0}})},
        {"168 ignored", {KIND_OXR05_94, KIND_OXR04_92, KIND_OXR03}, {}, {168, 1}, NothingChanged},
        // The count byte of 187 is the one the class's own write sends: 6 in oxr05_94.
        {"187 with the count of oxr05_D2", {KIND_OXR05_D2}, {}, {187, 3, 7, 5},
         [&](FamilyDevice& device, const RecordingOwner& owner) {
             // The count byte must match the class: 7 in oxr05_D2, 6 in oxr05_94. Any other count,
             // or an index of 6, is ignored.
             EXPECT_EQ(HeldBytes(device, 187, 1, 3), Bytes{0x01});
             marks({{187, 3}})(device, owner);
         }},
        {"187 with another count", {KIND_OXR05_D2}, {}, {187, 3, 6, 1}, NothingChanged},
        {"187 with the count of oxr05_94", {KIND_OXR05_94}, {}, {187, 3, 6, 1}, marks({{187, 3}})},
        {"187 with another count", {KIND_OXR05_94}, {}, {187, 3, 7, 1}, NothingChanged},
        {"187 past the elements", {KIND_OXR05_94}, {}, {187, 6, 6, 1}, NothingChanged},
        {"181 makes the array", {KIND_OXR05_D2}, {}, {181, 1, 2, 9},
         [&](FamilyDevice& device, const RecordingOwner& owner) {
             // The first answer makes the array with its count, 2 here, and stores 9 at index 1.
             const ValueArray& array = device.Settings().Model().Array();
             EXPECT_TRUE(array.made);
             EXPECT_EQ(array.count, 2);
             EXPECT_EQ(array.values[1], 9);
             marks({{181, 1}})(device, owner);
         }},
        {"181 of another count", {KIND_OXR05_D2}, {{181, 1, 2, 9}}, {181, 0, 1, 4},
         [&](FamilyDevice& device, const RecordingOwner& owner) {
             // An answer with another count leaves the array as made: index 0 stays 0, and only
             // the earlier mark remains.
             EXPECT_EQ(device.Settings().Model().Array().values[0], 0);
             marks({{181, 1}})(device, owner);
         }},
        {"181 past the count it makes", {KIND_OXR05_94}, {}, {181, 4, 3, 1},
         [](FamilyDevice& device, const RecordingOwner&) {
             EXPECT_TRUE(device.Settings().Model().Array().made);
             // The array is made even when the index is at or past its count, but no element is
             // marked.
             EXPECT_EQ(device.Settings().Model().Array().count, 3);
             EXPECT_EQ(device.MarkedCount(), 0);
         }},
        // An element the array does not hold could be marked but never written back.
        {"181 at the count it makes", {KIND_OXR05_94}, {}, {181, 3, 3, 1},
         [](FamilyDevice& device, const RecordingOwner&) {
             EXPECT_EQ(device.Settings().Model().Array().count, 3);
             EXPECT_EQ(device.MarkedCount(), 0);
         }},
        {"181 at the count it was made with", {KIND_OXR05_D2}, {{181, 0, 1, 5}}, {181, 1, 1, 9},
         [&](FamilyDevice& device, const RecordingOwner& owner) {
             // Index 1 equals the made count of 1, so it is ignored: index 0 keeps 5 and its mark.
             EXPECT_EQ(device.Settings().Model().Array().values[0], 5);
             marks({{181, 0}})(device, owner);
         }},
        {"156 with matching halves", FIFTH, {}, Cat({{156, 1, 0x22}, element156}),
         [&](FamilyDevice& device, const RecordingOwner& owner) {
             // In the fifth generation 0x22 stores its low half 0x02 and marks. 0x12, whose halves
             // differ, stores 0x02 without a mark. oxr03 and oxr04 keep 0x12 as received.
             EXPECT_EQ(HeldBytes(device, 156, 0, 1), Bytes{0x02});
             marks({{156, 1}})(device, owner);
         }},
        {"156 with other halves", FIFTH, {}, Cat({{156, 1, 0x12}, element156}),
         [](FamilyDevice& device, const RecordingOwner&) {
             EXPECT_EQ(HeldBytes(device, 156, 0, 1), Bytes{0x02});
             EXPECT_EQ(device.MarkedCount(), 0);
         }},
        {"156 as received", {KIND_OXR03, KIND_OXR04}, {}, Cat({{156, 1, 0x12}, element156}),
         [&](FamilyDevice& device, const RecordingOwner& owner) {
             EXPECT_EQ(HeldBytes(device, 156, 0, 1), Bytes{0x12});
             marks({{156, 1}})(device, owner);
         }},
        {"182 below its limit", FIFTH, {}, {182, 7, 6},
         [&](FamilyDevice& device, const RecordingOwner& owner) {
             // 182's second value must stay below the first: 6 under 7 is stored and marked, while
             // 7 is ignored.
             EXPECT_EQ(HeldBytes(device, 182, 1, 0), Bytes{0x06});
             marks({{182, 0}})(device, owner);
         }},
        {"182 at its limit", FIFTH, {}, {182, 7, 7}, NothingChanged},
        {"197 out of range", FIFTH, {}, {197, 3},
         [&](FamilyDevice& device, const RecordingOwner& owner) {
             // An out-of-range 197 is stored as 0 and still marked.
             EXPECT_EQ(device.Settings().Model().Value(197, 0, 0), 0u);
             marks({{197, 0}})(device, owner);
         }},
    });
}

TEST(HandleMessage, PReplyReachesOnlyOxr05_94)
{
    // Only oxr05_94 takes a P reply, copying the text from byte 7 into ProbeSerialId. A lone 'P'
    // is too short, and neither message sets a label.
    const Bytes reply = {'P', 0x0C, 0x00, 0x0B, 0x01, 0x02, 0x08, 'R', 'W', 'N', '5', '0', 'E', 'U', 0};
    devtest::ShortWaits waits;
    for (DeviceKind kind : ALL) {
        SCOPED_TRACE(ClassInfo(kind).name);
        RecordingOwner owner;
        auto device = MakeDevice(kind, &owner);
        {
            // The serial is cleared under ProbeLock for each kind, so an empty result shows this
            // class wrote nothing.
            wxCriticalSectionLocker lock(ProbeLock);
            std::memset(ProbeSerialId, 0, sizeof ProbeSerialId);
        }
        Apply(*device, reply);
        EXPECT_EQ(ProbeSerial(), kind == KIND_OXR05_94 ? "RWN50EU" : "");
        Apply(*device, {'P'});
        EXPECT_TRUE(owner.calls.empty());
    }
}

// An object without owner applies what it is given but sets no label.
TEST(HandleMessage, WithoutOwnerNoLabel)
{
    devtest::ShortWaits waits;
    for (DeviceKind kind : ALL) {
        SCOPED_TRACE(ClassInfo(kind).name);
        // Without an owner the messages still change state: module information is kept and 0xFF
        // opens the password state.
        auto device = MakeDevice(kind, nullptr);
        for (const Bytes& m : {ModuleInfoMessage(), Cat({{63}, Text("351234567890123"), {0}}),
                               Padded({64, 'V'}, 51), Padded({65, 0, 'G'}, 24), Padded({77}, 24),
                               Bytes{131, 'A', 'B', 'C', 'D', 'E', 'F'}, Bytes{76, 0xFF}})
            Apply(*device, m);
        EXPECT_EQ(device->GetModuleInfo().bytes[0], 'S');
        EXPECT_EQ(device->GetPasswordState(), PASSWORD_STATE_OPEN);
    }
}

// The fifth generation reports its maintenance state; the others report none. The last
// request of the information steps goes out only in the fifth generation.
TEST(MaintenanceAndExtraInfo, ThroughASimulatedDevice)
{
    devtest::ShortWaits waits;
    for (DeviceKind kind : ALL) {
        SCOPED_TRACE(ClassInfo(kind).name);
        auto simDevice = devtest::PlugFamilyDevice(devtest::DeviceSetup(ClassInfo(kind).productId));
        RecordingOwner owner;
        std::unique_ptr<FamilyDevice> device(
            static_cast<FamilyDevice*>(CreateDialogDevice(&owner, devtest::RecordFor(*simDevice), false)));
        ASSERT_TRUE(devtest::WaitFor([&] { return device->IsConnected(); }));
        EXPECT_EQ(device->GetMaintenanceState(), -1);
        // Request 0x1B 0x01 goes out only in the fifth generation, which alone keeps message 68;
        // the others stay at -1.
        EXPECT_EQ(device->RequestExtraInfo(), 0);
        EXPECT_EQ(simDevice->CommandsStartingWith({0x1B}).size(), IsFifth(kind) ? 1u : 0u);
        if (IsFifth(kind)) {
            EXPECT_EQ(simDevice->CommandsStartingWith({0x1B}).at(0), (Bytes{0x1B, 0x01}));
        }
        Apply(*device, {68, 0x01, 0x00, 0x00, 0x00, 0x00});
        EXPECT_EQ(device->GetMaintenanceState(), IsFifth(kind) ? 0 : -1);
        // The device is destroyed before the bus reset, so the next class starts with no device
        // plugged in.
        device.reset();
        sim::SimBus::Instance().Reset();
    }
}

// Frames from a simulated device reach HandleMessage as the update dialog hands them on,
// and fill the labels.
TEST(HandleMessage, FramesOfASimulatedDeviceFillTheLabels)
{
    devtest::ShortWaits waits;
    auto simDevice = devtest::PlugFamilyDevice(devtest::DeviceSetup(7));
    RecordingOwner owner;
    std::unique_ptr<oxr_device> device(CreateDialogDevice(&owner, devtest::RecordFor(*simDevice), false));
    // owner.device is set while the object lives and cleared before it is destroyed, so the owner
    // keeps no pointer to a destroyed device.
    owner.device = device.get();
    ASSERT_TRUE(devtest::WaitFor([&] { return device->IsConnected(); }));
    EXPECT_EQ(device->RequestId(), 0);
    EXPECT_EQ(device->SendRequestModuleInfo(), 0);
    EXPECT_EQ(device->QueryPasswordState(), 0);
    // Labels arrive only through Dispatch, so the wait keeps dispatching until the identifier, the
    // serial number and the open password state are all in.
    EXPECT_TRUE(devtest::WaitFor([&] {
        owner.Dispatch();
        return owner.texts.count(FIELD_DEVICE_FW) && owner.texts.count(FIELD_SERIAL_NUMBER) &&
               device->GetPasswordState() == PASSWORD_STATE_OPEN;
    }));
    EXPECT_EQ(owner.texts[FIELD_DEVICE_FW], "GN3A.01.051.0000");
    // The GN3A identifier counts as variant A, as the variant-A case of message 131 also uses.
    EXPECT_TRUE(oxr_device::IsVariantA());
    owner.device = nullptr;
    device.reset();
    owner.Dispatch();
}
