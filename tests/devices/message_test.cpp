/*
 * Tests how the device classes turn raw message bytes into device state and owner labels:
 * identification and password-state messages through HandleMessage, the headless receive path for
 * module info, serial ID and identifier, the serial-ID reply parser, the identifier wait, the
 * state-byte converters, and the firmware, module and GPS label builders. Several checks read
 * process-wide buffers (the variant flags, IdTextBuffer, ProbeSerialId, ProbeModuleInfo) and
 * g_deviceTimings. Tests therefore clear ProbeSerialId or the identifier buffer before checking
 * them, so a value left by an earlier call cannot satisfy an expectation.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/device_classes.h"
#include "devices/device_commands.h"
#include "devices/probe_data.h"
#include "tests/devices/device_test_support.h"

using devtest::AbsentRecord;
using devtest::FakeOwner;
using devtest::Inspectable;

namespace {

using Bytes = std::vector<unsigned char>;

// Layout: a leading zero byte, four one-letter zero-terminated texts, then the identifier and an
// optional fifth text, each zero-terminated. For example, id "X" with no text5 gives
// 0,A,0,B,0,C,0,D,0,X,0, which is 11 bytes.
Bytes Identification(const std::string& id, const std::string& text5 = "")
{
    Bytes m{0, 'A', 0, 'B', 0, 'C', 0, 'D', 0};
    m.insert(m.end(), id.begin(), id.end());
    m.push_back(0);
    if (!text5.empty()) {
        m.insert(m.end(), text5.begin(), text5.end());
        m.push_back(0);
    }
    return m;
}

int Length(const Bytes& b) { return static_cast<int>(b.size()); }

// Stops at the first zero or after SERIAL_ID_SIZE characters, whichever comes first, so an
// unterminated buffer still yields a bounded string and a cleared buffer yields "".
std::string ProbeSerial() { return std::string(ProbeSerialId, strnlen(ProbeSerialId, SERIAL_ID_SIZE)); }

}  // namespace

TEST(HandleMessage, IdentificationFillsTheDeviceFwLabelAndTheVariantTests)
{
    devtest::ShortWaits waits;
    FakeOwner owner;
    {
        Inspectable<oxr03> device(AbsentRecord(7), &owner);
        EXPECT_FALSE(oxr_device::IsVariantN());  // Start cleared the buffer

        Bytes id = Identification("GN3N.01.018.0000");
        EXPECT_EQ(device.HandleMessage(id.data(), Length(id)), 0);
        EXPECT_EQ(owner.texts[FIELD_DEVICE_FW], "GN3N.01.018.0000");
        EXPECT_TRUE(oxr_device::IsVariantN());
        EXPECT_FALSE(oxr_device::IsVariantE());

        // Only the four texts and no identifier: the label falls back to the dash placeholder and
        // variant N is cleared, so the flags follow each identification message rather than
        // staying set.
        Bytes fourTexts{0, 'A', 0, 'B', 0, 'C', 0, 'D', 0};
        device.HandleMessage(fourTexts.data(), Length(fourTexts));
        EXPECT_EQ(owner.texts[FIELD_DEVICE_FW], "----.--.---.----");
        EXPECT_FALSE(oxr_device::IsVariantN());
    }
    {
        // The fifth generation adds the dash and shows "Parse failed" on a failure.
        Inspectable<oxr05_D2> device(AbsentRecord(12), &owner);
        Bytes id = Identification("GN5P.01.075.0000");
        device.HandleMessage(id.data(), Length(id));
        EXPECT_EQ(owner.texts[FIELD_DEVICE_FW], "GN5P.01.075.0000-");
        // Dropping the last byte leaves the identifier without its terminating zero, which this
        // class reports as "Parse failed" instead of a partial label.
        Bytes cut(id.begin(), id.end() - 1);
        device.HandleMessage(cut.data(), Length(cut));
        EXPECT_EQ(owner.texts[FIELD_DEVICE_FW], "Parse failed");
    }
    {
        // Without an owner the identification is not handled at all.
        Inspectable<oxr01> probe(AbsentRecord(4));
        Bytes id = Identification("GN1E.01.047.0000");
        probe.HandleMessage(id.data(), Length(id));
        // "GN1E" would set variant E if it were parsed, so a false flag shows that the owner-less
        // device skipped the message.
        EXPECT_FALSE(oxr_device::IsVariantE());
    }
}

TEST(HandleMessage, PasswordStateMessage)
{
    devtest::ShortWaits waits;
    FakeOwner owner;
    Inspectable<oxr04> device(AbsentRecord(8), &owner);
    // The second byte decides the state: 0xFF opens it and any other value requires a password. A
    // one-byte message, or one whose first byte is not 76, leaves the state pending.
    const struct {
        Bytes message;
        uint8_t state;
    } cases[] = {
        {{76, 0xFF}, PASSWORD_STATE_OPEN},
        {{76, 0x00}, PASSWORD_STATE_REQUIRED},
        {{76, 0xFE}, PASSWORD_STATE_REQUIRED},
        {{76}, PASSWORD_STATE_PENDING},  // too short: ignored
        {{0xFF, 0xFF}, PASSWORD_STATE_PENDING},
    };
    for (const auto& c : cases) {
        // Resetting to pending before each case keeps one case's result from satisfying the next
        // case's expectation.
        device.SetPasswordState(PASSWORD_STATE_PENDING);
        EXPECT_EQ(device.HandleMessage(c.message.data(), Length(c.message)), 0);
        EXPECT_EQ(device.GetPasswordState(), c.state);
    }
    // None of these messages marks anything, and a null message of length zero still returns 0.
    EXPECT_EQ(device.MarkedCount(), 0);
    EXPECT_EQ(device.HandleMessage(nullptr, 0), 0);
}

TEST(HeadlessReceive, TakesModuleInfoSerialIdAndIdentifier)
{
    devtest::ShortWaits waits;
    // The '=' tag is followed by 24 payload bytes valued 1 to 24. The checks bytes[0]==1 and
    // bytes[23]==24 show the payload is copied whole, starting just after the tag.
    Bytes info{'='};
    for (int i = 0; i < 24; ++i) info.push_back(static_cast<unsigned char>(i + 1));
    EXPECT_EQ(oxr_device::HeadlessReceive(info.data(), Length(info)), -1);
    {
        wxCriticalSectionLocker lock(ProbeLock);
        EXPECT_EQ(ProbeModuleInfo.bytes[0], 1);
        EXPECT_EQ(ProbeModuleInfo.bytes[23], 24);
    }
    // A module-information message shorter than its layout changes nothing.
    Bytes shortInfo(info.begin(), info.end() - 1);
    // With 23 payload bytes this is one short. Changing the first payload byte to 0x77 means any
    // copy would alter bytes[0], so a value still at 1 proves the message was ignored.
    shortInfo[1] = 0x77;
    oxr_device::HeadlessReceive(shortInfo.data(), Length(shortInfo));
    EXPECT_EQ(ProbeModuleInfo.bytes[0], 1);

    // The 'P' tag is followed by the serial-ID reply form checked in ParsePReply. The seven
    // characters end at the zero, giving "RWN50EU".
    Bytes serial{'P', 0x0C, 0x00, 0x0B, 0x01, 0x02, 0x08, 'R', 'W', 'N', '5', '0', 'E', 'U', 0};
    std::memset(ProbeSerialId, 0, sizeof ProbeSerialId);
    oxr_device::HeadlessReceive(serial.data(), Length(serial));
    EXPECT_EQ(ProbeSerial(), "RWN50EU");

    Bytes id = Identification("GN3A.01.051.0000");
    oxr_device::HeadlessReceive(id.data(), Length(id));
    // On this path the stored identifier gains a trailing dash.
    EXPECT_STREQ(IdTextBuffer, "GN3A.01.051.0000-");

    Bytes other{76, 0x00};
    oxr_device::HeadlessReceive(other.data(), Length(other));
    // A null message of length zero also gives -1.
    EXPECT_EQ(oxr_device::HeadlessReceive(nullptr, 0), -1);
}

TEST(ParsePReply, OnlyTheSerialIdFormCounts)
{
    // Header bytes 0x0C, a count of 0x000B in bytes 1 and 2, then bytes 3 to 5, followed by eight
    // characters. Each failing case changes one header byte or cuts the length to 13, and all of
    // these store nothing. A zero at byte 12 ends the serial after six characters.
    const Bytes good{0x0C, 0x00, 0x0B, 0x01, 0x02, 0x08, '1', '2', '3', '4', '5', '6', '7', '8'};
    struct Case {
        const char* name;
        Bytes body;
        int length;
        std::string serial;
    };
    auto changed = [&](size_t at, unsigned char value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    const Case cases[] = {
        {"serial-id reply", good, 14, "12345678"},
        {"one byte short", good, 13, ""},
        {"count high byte", changed(1, 0x01), 14, ""},
        {"count 12", changed(2, 0x0C), 14, ""},
        {"first byte", changed(0, 0x0D), 14, ""},
        {"access form", changed(4, 0x03), 14, ""},
        {"length 7", changed(5, 0x07), 14, ""},
        {"six characters", changed(12, 0), 14, "123456"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(ProbeSerialId, 0, sizeof ProbeSerialId);
        oxr_device::ParsePReply(c.body.data(), c.length);
        EXPECT_EQ(ProbeSerial(), c.serial);
        // The ninth byte stays zero in every case, so at most eight characters are written and the
        // buffer stays terminated.
        EXPECT_EQ(ProbeSerialId[8], 0);
    }
}

TEST(WaitIdText, FindsATextAlreadyThereAndGivesUpOtherwise)
{
    devtest::ShortWaits waits;
    char out[ID_TEXT_SIZE];
    std::snprintf(IdTextBuffer, sizeof IdTextBuffer, "GN1A.01.047.0000");
    g_deviceTimings.idTextIntervalMs = 60000;  // a wait would hang the test: the first test must hit
    EXPECT_TRUE(oxr_device::WaitIdText(out, sizeof out));
    EXPECT_STREQ(out, "GN1A.01.047.0000");
    // A five-byte buffer receives "GN1A" plus its terminator and the call still reports true.
    char small[5];
    EXPECT_TRUE(oxr_device::WaitIdText(small, sizeof small));
    EXPECT_STREQ(small, "GN1A");

    // With the buffer cleared, three tries 1 ms apart find nothing. The call returns false and
    // leaves both variant flags clear.
    ClearIdTextBuffer();
    g_deviceTimings.idTextIntervalMs = 1;
    g_deviceTimings.idTextTries = 3;
    EXPECT_FALSE(oxr_device::WaitIdText(out, sizeof out));
    EXPECT_FALSE(oxr_device::IsVariantN());
    EXPECT_FALSE(oxr_device::IsVariantA());
}

TEST(StateBytes, Converters)
{
    const struct {
        uint8_t in, decoded, encoded;
    } cases[] = {{0x80, 2, 0x80}, {0xFF, 2, 0xFF}, {2, 3, 0x81}, {3, 3, 2}, {0, 0, 0}, {1, 1, 1}, {0x7F, 0x7F, 0x7F}};
    for (const auto& c : cases) {
        EXPECT_EQ(oxr_device::DecodeStateByte(c.in), c.decoded) << int(c.in);
        EXPECT_EQ(oxr_device::EncodeStateByte(c.in), c.encoded) << int(c.in);
    }
}

TEST(FirmwareIdText, FormsOfTheRadioModuleIdentifier)
{
    devtest::ShortWaits waits;
    Inspectable<oxr03> device(AbsentRecord(7));
    struct Case {
        char letter;
        char form;
        const char* tag;
        const char* version;
        bool ok;
        const char* text;
    };
    // bytes[5] and bytes[10] of ModuleInfo pick the format. An 'O' or 'A' as the third version
    // character sets the fourth label letter, and 'A' also makes the suffix 0001. A character that
    // is neither a dot nor 'O' or 'A' gives question marks. A five-character version is
    // left-padded to six. Letter '6' with form '0' uses the tag only when it starts with "VORL".
    // Letters 'A' or zero return false with "No module".
    const Case cases[] = {
        {'B', '2', "", "01.047", true, "GW1R.01.047.0000"},
        {'N', '3', "", "02O036", true, "GW1O.02.036.0000"},
        {'N', '3', "", "02A036", true, "GW1R.02.036.0001"},
        {'B', '2', "", "02X036", true, "GW1?.??.???.0000"},
        {'B', '2', "", "01.04", true, "GW1R. 01.04.0000"},  // padded on the left to six
        {'6', '0', "VORL12", "3.4.5", true, "VORL12.3.4.5"},
        {'6', '0', "XORL12", "3.4.5", true, "VORL.1.0.0"},
        {'S', '1', "", "", true, "Undefined version"},
        {'S', '9', "", "", true, "Unknown module"},
        {'A', '2', "", "01.047", false, "No module"},
        {'\0', '2', "", "01.047", false, "No module"},
        {'R', '2', "", "1234567", true, "GW1?.??.???.0000"},
        {'R', '2', "", "12O4567", true, "GW1O.12.4567.0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + c.form + c.version);
        // A fresh zeroed ModuleInfo each pass means only bytes 5 and 10 differ between cases.
        ModuleInfo info{};
        info.bytes[5] = static_cast<uint8_t>(c.letter);
        info.bytes[10] = static_cast<uint8_t>(c.form);
        device.SetModuleInfo(info);
        device.SetModuleRecord(c.tag, c.version);
        // The longest expected text, "GW1O.12.4567.0000", is 17 characters plus the terminator.
        char out[18];
        EXPECT_EQ(device.FirmwareIdText(out), c.ok);
        EXPECT_STREQ(out, c.text);
    }
}

TEST(DeviceLabels, ModuleTextAndGpsText)
{
    devtest::ShortWaits waits;
    FakeOwner owner;
    Inspectable<oxr05_94> device(AbsentRecord(11), &owner);
    const unsigned char module[] = {'A', 'B', 'C', 'D', 'E', 'F'};
    // The six bytes are placed in pairs into the fixed pattern "T..,-..,v.\.."; five bytes are too
    // few, so the label is not set at all.
    device.ModuleText(module, 6);
    EXPECT_EQ(owner.texts[FIELD_SRD_FW], "TAB,-CD,vE.F");
    owner.texts.clear();
    device.ModuleText(module, 5);
    EXPECT_EQ(owner.texts.count(FIELD_SRD_FW), 0u);

    const std::string gps26 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const auto* gps = reinterpret_cast<const unsigned char*>(gps26.data());
    ModuleInfo info{};
    info.bytes[5] = 'Q';
    info.bytes[6] = '1';
    device.SetModuleInfo(info);
    // With the option byte '1', the text is capped at 20 characters, so 26 letters become A to T
    // while three pass whole. A leading 0xFF shows "-".
    device.ShowGpsText(gps, 26);
    EXPECT_EQ(owner.texts[FIELD_GPS_FW], "ABCDEFGHIJKLMNOPQRST");
    device.ShowGpsText(gps, 3);
    EXPECT_EQ(owner.texts[FIELD_GPS_FW], "ABC");
    const unsigned char erased[] = {0xFF, 'A'};
    device.ShowGpsText(erased, 2);
    EXPECT_EQ(owner.texts[FIELD_GPS_FW], "-");
    info.bytes[6] = '0';  // no GPS by the option byte
    device.SetModuleInfo(info);
    device.ShowGpsText(gps, 26);
    EXPECT_EQ(owner.texts[FIELD_GPS_FW], "-");
}
