// The simulated settings device, checked through a bare host: what it answers, what it
// stores, its login, its burn and restart, and its fault knobs.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "tests/sim/sim_settings_device.h"
#include "tests/sim_models/raw_host.h"

namespace {

using sim::Bytes;
using sim::SettingLayout;

const std::wstring SERIAL = L"00077001";

// Plugs a settings device with the shared serial and the sample module info into the bus, and
// returns it so a test can set its knobs and read back its state.
std::shared_ptr<sim::SimSettingsDevice> Plug(uint16_t productId, const std::string& firmwareId = "GN4W.01.070.0000")
{
    sim::FamilyDeviceSetup setup;
    setup.productId = productId;
    setup.serial = SERIAL;
    setup.firmwareId = firmwareId;
    setup.moduleInfo = sim::SampleModuleInfo();
    auto device = std::make_shared<sim::SimSettingsDevice>(setup);
    sim::SimBus::Instance().Plug(device);
    return device;
}

// Polls done every 2 ms and gives false once the deadline has passed; done is checked before the
// deadline, so a result arriving just in time still counts.
bool WaitFor(const std::function<bool()>& done, int ms = 3000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class SettingsDeviceTest : public testing::Test {
protected:
    // The bus is one instance for the whole process, so it is reset at both ends of each test.
    void SetUp() override { sim::SimBus::Instance().Reset(); }
    void TearDown() override { sim::SimBus::Instance().Reset(); }
};

TEST_F(SettingsDeviceTest, EveryClassAnswersEachReadInTheLayoutOfItsWrite)
{
    // Each class gets its own device, filled with distinct values, and is asked for every id from
    // 0 to 255 with the read command 0x03.
    for (int k = 0; k < sim::SIM_CLASS_COUNT; ++k) {
        const uint16_t pid = sim::SIM_CLASS_PRODUCT_IDS[k];
        auto device = Plug(pid);
        device->FillDistinct(3);
        RawHost host(pid, SERIAL);
        ASSERT_TRUE(host.IsOpen());
        for (int id = 0; id <= 255; ++id) {
            ASSERT_TRUE(host.Send({0x03, static_cast<unsigned char>(id)}));
            int acks = 0;
            // The model answers within the write call, so everything has arrived when it returns.
            const std::vector<Bytes> answers = host.Messages(&acks, 0);
            // Every read is acknowledged once, including for ids the class lacks, which get
            // nothing else.
            EXPECT_EQ(acks, 1) << "class " << k << " id " << id;
            const SettingLayout layout = sim::LayoutOf(k, id);
            if (layout.kind == SettingLayout::NONE) {
                EXPECT_TRUE(answers.empty()) << "class " << k << " id " << id;
                continue;
            }
            // One answer comes per element: the id, then the element number for an indexed
            // setting, then the stored value, so element 1 of indexed id 181 begins 181, 1.
            ASSERT_EQ(answers.size(), static_cast<size_t>(layout.elements)) << "class " << k << " id " << id;
            for (size_t i = 0; i < answers.size(); ++i) {
                Bytes expected{static_cast<unsigned char>(id)};
                if (layout.kind == SettingLayout::INDEXED) expected.push_back(static_cast<unsigned char>(i));
                const Bytes value = device->Setting(id, static_cast<int>(i));
                EXPECT_EQ(value.size(), static_cast<size_t>(layout.ValueBytes()));
                expected.insert(expected.end(), value.begin(), value.end());
                EXPECT_EQ(answers[i], expected) << "class " << k << " id " << id << " element " << i;
            }
        }
        sim::SimBus::Instance().Reset();
    }
}

// The filled values keep to the shapes a correct tool carries across: each exactly as long
// as the class's write, distinct between settings, and within the checks of the class.
TEST_F(SettingsDeviceTest, FilledValuesFitTheClassAndDiffer)
{
    for (int k = 0; k < sim::SIM_CLASS_COUNT; ++k) {
        for (int id : sim::SettingIds(k)) {
            const SettingLayout layout = sim::LayoutOf(k, id);
            for (int e = 0; e < layout.elements; ++e)
                EXPECT_EQ(sim::FillValue(k, id, e, 1).size(), static_cast<size_t>(layout.ValueBytes()))
                    << "class " << k << " id " << id << " element " << e;
        }
        sim::FamilyDeviceSetup setup;
        setup.productId = sim::SIM_CLASS_PRODUCT_IDS[k];
        // This device is never plugged; only its stored settings are looked at.
        sim::SimSettingsDevice device(setup);
        device.FillDistinct(1);
        const sim::SettingValues values = device.Settings();
        std::set<Bytes> seen;
        int values3OrLonger = 0;
        for (const auto& [id, elements] : values) {
            for (const Bytes& v : elements) {
                // Only values of three or more bytes with some non-zero byte must be unique;
                // shorter or all-zero ones are skipped, and more than 20 must remain so the check
                // is not empty.
                if (v.size() < 3 || std::all_of(v.begin(), v.end(), [](unsigned char b) { return b == 0; })) continue;
                ++values3OrLonger;
                EXPECT_TRUE(seen.insert(v).second) << "class " << k << " id " << id << " repeats a value";
            }
        }
        EXPECT_GT(values3OrLonger, 20);
        // Texts: characters, one NUL, 0xFF filler.
        const Bytes text3 = values.at(3)[0];
        // Setting 3 is a text with at least one character before its first NUL and only 0xFF after
        // it.
        const auto nul = std::find(text3.begin(), text3.end(), 0);
        ASSERT_NE(nul, text3.end());
        EXPECT_GT(nul - text3.begin(), 0);
        EXPECT_TRUE(std::all_of(nul + 1, text3.end(), [](unsigned char b) { return b == 0xFF; }));
        // The answer of 134 carries 16 bytes: the text and its NUL fit in them.
        EXPECT_LT(std::find(values.at(134)[0].begin(), values.at(134)[0].end(), 0) - values.at(134)[0].begin(), 16);
        EXPECT_EQ(values.at(143)[0], Bytes{1});
        // Classes below 5 keep the top bit of setting 14's first byte clear; from class 5 the mask
        // is zero and any byte passes.
        EXPECT_EQ(values.at(14)[0][0] & (k >= 5 ? 0x00 : 0x80), 0);
        if (k >= 1) {
            const Bytes v159 = values.at(159)[0];
            // Each byte of setting 159 is at most 11, and its first byte is at most 10 in class 1.
            for (size_t i = 0; i < v159.size(); ++i) EXPECT_LE(v159[i], k == 1 && i == 0 ? 10 : 11);
            if (k == 3 || k == 5) {
                EXPECT_EQ(v159.back(), 0);  // written as a zero byte
            }
        }
        if (k >= 5) {
            // In class 5 every element of 181 and 187 starts with 6; above class 5, 181 starts
            // with 2 and 187 with 7.
            const int count = k == 5 ? 6 : 2;
            for (const Bytes& e : values.at(181)) EXPECT_EQ(e[0], count);
            for (const Bytes& e : values.at(187)) EXPECT_EQ(e[0], k == 5 ? 6 : 7);
            EXPECT_EQ(values.at(182)[0][0], 7);
            EXPECT_LT(values.at(182)[0][1], 7);
            EXPECT_LE(values.at(197)[0][0], 2);
            // The four elements of setting 156 begin with 0x11, 0x22, 0x33 and 0x44.
            for (int e = 0; e < 4; ++e) EXPECT_EQ(values.at(156)[e][0], (e + 1) * 0x11);
        }
    }
}

TEST_F(SettingsDeviceTest, StoresWritesThatFitAndRecordsEveryOne)
{
    auto device = Plug(12);
    RawHost host(12, SERIAL);
    ASSERT_TRUE(host.IsOpen());
    // Write 0x01 carries an id and a value, and 0x02 an id, an element and a value. The last three
    // writes are too short for setting 6's two bytes, past 181's last element, and aimed at an id
    // the class lacks.
    const Bytes scalar{0x01, 182, 0x07, 0x04};
    const Bytes element{0x02, 181, 0x01, 0x02, 0x09};
    const Bytes tooShort{0x01, 6, 0x34};
    const Bytes noSuchElement{0x02, 181, 0x02, 0x02, 0x09};   // two elements in this class
    const Bytes noSuchId{0x01, 175, 0x01};
    for (const Bytes& p : {scalar, element, tooShort, noSuchElement, noSuchId}) {
        ASSERT_TRUE(host.Send(p));
        int acks = 0;
        // Each write, fitting or not, gets one acknowledgement and no answer.
        EXPECT_TRUE(host.Messages(&acks, 5).empty());
        EXPECT_EQ(acks, 1);
    }
    EXPECT_EQ(device->Setting(182), (Bytes{0x07, 0x04}));
    EXPECT_EQ(device->Setting(181, 1), (Bytes{0x02, 0x09}));
    // The short write leaves setting 6 at two zero bytes; the three bad writes are counted, and
    // all five stay recorded in order.
    EXPECT_EQ(device->Setting(6), (Bytes{0x00, 0x00}));
    EXPECT_EQ(device->MalformedWrites(), 3);
    EXPECT_EQ(device->Writes(), (std::vector<Bytes>{scalar, element, tooShort, noSuchElement, noSuchId}));
}

TEST_F(SettingsDeviceTest, FaultKnobsWithholdAnswersAndAcknowledgements)
{
    auto device = Plug(8);
    device->FillDistinct();
    // Reads of 6 are acknowledged but not answered; writes of 7 get no acknowledgement and are not
    // stored.
    device->SetSilentReads({6});
    device->SetRefusedWrites({7});
    RawHost host(8, SERIAL);
    int acks = 0;
    host.Send({0x03, 6});
    EXPECT_TRUE(host.Messages(&acks, 5).empty());
    EXPECT_EQ(acks, 1);
    host.Send({0x03, 9});
    EXPECT_EQ(host.Messages(&acks, 5).size(), 1u);
    host.Send({0x01, 7, 0x42});
    EXPECT_TRUE(host.Messages(&acks, 5).empty());
    EXPECT_EQ(acks, 0);
    EXPECT_NE(device->Setting(7), Bytes{0x42});
    // With all reads silent, id 9, which was answered before, gets only its acknowledgement.
    device->SetAllReadsSilent(true);
    host.Send({0x03, 9});
    EXPECT_TRUE(host.Messages(&acks, 5).empty());
    EXPECT_EQ(acks, 1);

    // The fourth read arrives at a device that leaves the bus instead of answering.
    device->UnplugOnRead(4);
    host.Send({0x03, 9});
    // The read that unplugs the device gets neither an answer nor an acknowledgement, yet it is
    // the fourth entry of Reads.
    EXPECT_TRUE(host.Collect(5).empty());
    EXPECT_FALSE(device->Plugged());
    EXPECT_EQ(device->Reads(), (std::vector<int>{6, 9, 9, 9}));
}

TEST_F(SettingsDeviceTest, PasswordStaysRequiredUntilTheRightOneComes)
{
    auto device = Plug(11);
    device->SetPassword("secret");
    RawHost host(11, SERIAL);
    // 0x2C 0xAA is answered with 76 and then 0x00 before login or 0xFF after it; 0x2C 0x55 carries
    // a password in 16 bytes.
    const Bytes query{0x2C, 0xAA};
    auto passwordCommand = [](const std::string& text) {
        Bytes p{0x2C, 0x55};
        // The text fills the 16 bytes, padded with 0xFF and cut off beyond them.
        for (size_t i = 0; i < 16; ++i) p.push_back(i < text.size() ? static_cast<unsigned char>(text[i]) : 0xFF);
        return p;
    };
    host.Send(query);
    EXPECT_EQ(host.Messages(), (std::vector<Bytes>{{76, 0x00}}));
    // A password that differs only in case is refused.
    host.Send(passwordCommand("secreT"));
    host.Send(query);
    EXPECT_EQ(host.Messages(), (std::vector<Bytes>{{76, 0x00}}));
    EXPECT_FALSE(device->LoggedIn());
    host.Send(passwordCommand("secret"));
    host.Send(query);
    EXPECT_EQ(host.Messages(), (std::vector<Bytes>{{76, 0xFF}}));
    EXPECT_TRUE(device->LoggedIn());
}

TEST_F(SettingsDeviceTest, FifthGenerationReportsItsMaintenanceStateWhenAsked)
{
    auto device = Plug(12);
    RawHost host(12, SERIAL);
    // Without a maintenance state the query gets no answer; once one is set, it follows 68 most
    // significant byte first, so 0x01020304 gives 01 02 03 04.
    host.Send({0x1B, 0x01});
    EXPECT_TRUE(host.Messages().empty());
    device->SetMaintenanceState(0x01020304);
    host.Send({0x1B, 0x01});
    EXPECT_EQ(host.Messages(), (std::vector<Bytes>{{68, 0x00, 0x01, 0x02, 0x03, 0x04}}));
}

// The lines of a small image whose header names the firmware it carries.
std::vector<std::string> ImageLines(const std::string& firmwareId)
{
    // The image is an S0 header carrying the id, four S2 records of 16 bytes from 0x10000 with
    // record i filled with i, and an S8 end record: six lines.
    std::vector<std::string> lines{sim::MakeSRecord('0', 0, Bytes(firmwareId.begin(), firmwareId.end()))};
    for (uint32_t i = 0; i < 4; ++i) lines.push_back(sim::MakeSRecord('2', 0x10000 + 16 * i, Bytes(16, static_cast<unsigned char>(i))));
    lines.push_back(sim::MakeSRecord('8', 0x10000, {}));
    return lines;
}

// Sends the enter command, greets the boot loader and burns the lines. Returns the replies.
std::vector<Bytes> Burn(uint16_t productId, const std::wstring& bootSerial, const std::vector<std::string>& lines)
{
    std::vector<Bytes> replies;
    {
        // The enter command goes to the normal serial, and this handle closes at the end of the
        // scope, before the boot loader's serial is opened.
        RawHost device(productId, SERIAL);
        device.Send({0xFC});
        device.Collect(5);
    }
    RawHost boot(productId, bootSerial);
    if (!boot.IsOpen()) return replies;
    // The greeting and each line go as header-inclusive frames, each line with the 0xFC FW_SRE
    // prefix and two CRs.
    boot.Send({0xFC, 'F', 'W', '_'}, true);
    for (const sim::ReceivedFrame& f : boot.Collect(5)) replies.push_back(f.payload);
    for (const std::string& line : lines) {
        Bytes p{0xFC, 'F', 'W', '_', 'S', 'R', 'E'};
        p.insert(p.end(), line.begin(), line.end());
        p.push_back('\r');
        p.push_back('\r');
        boot.Send(p, true);
        for (const sim::ReceivedFrame& f : boot.Collect(5)) replies.push_back(f.payload);
    }
    return replies;
}

Bytes Text(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

TEST_F(SettingsDeviceTest, BurnRestartsIntoTheSameDeviceWithNewFirmwareAndFactorySettings)
{
    struct Case {
        uint16_t productId;
        const wchar_t* bootSerial;
        const char* greeting;
    };
    const Case cases[] = {{4, L"1.0.0.0.0.0.A", "_OXR01"}, {7, L"1.0.0.0.0.0.A", "_OXR03"}, {9, L"12345678", "_OXR04"},
                          {11, L"12345678", "_J5_BOOT_V"}};
    for (const Case& c : cases) {
        auto device = Plug(c.productId);
        device->FillDistinct();
        const std::vector<Bytes> replies = Burn(c.productId, c.bootSerial, ImageLines("GN4W.01.080.0000"));
        // The replies are the greeting and then one per line: the fourth data record gets _NL_ and
        // the end record _OK_.
        ASSERT_EQ(replies.size(), 7u);
        EXPECT_EQ(replies[0], Text(c.greeting));
        EXPECT_EQ(replies[5], Text("_NL_"));
        EXPECT_EQ(replies[6], Text("_OK_"));
        // The device comes back after the restart without the test's help, so the test polls for
        // it.
        ASSERT_TRUE(WaitFor([&] { return device->Plugged(); }));
        EXPECT_EQ(device->Restarts(), 1);
        EXPECT_EQ(device->FirmwareId(), "GN4W.01.080.0000");
        // Setting 4 is back to four zero bytes although the device was filled, and the boot loader
        // found no bad line.
        EXPECT_EQ(device->Setting(4), Bytes(4, 0));
        EXPECT_EQ(device->Bootloader()->BadLines(), 0);
        // The normal serial opens again, so the same device has returned.
        RawHost again(c.productId, SERIAL);
        EXPECT_TRUE(again.IsOpen());
        sim::SimBus::Instance().Reset();
    }
}

TEST_F(SettingsDeviceTest, ComesBackLateOrNeverAsTold)
{
    auto device = Plug(8);
    device->SetComeBack(sim::ComeBack::NEVER);
    Burn(8, L"12345678", ImageLines("GN4W.01.080.0000"));
    // After a wait, neither the device nor its boot loader has come back.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(device->Plugged());
    EXPECT_FALSE(device->Bootloader()->Plugged());

    sim::SimBus::Instance().Reset();
    device = Plug(8);
    device->SetComeBack(sim::ComeBack::AFTER_DELAY, 150);
    // The firmware reported after the burn is set apart from the image header's id, and without a
    // reset on restart the filled settings survive.
    device->SetFirmwareAfterBurn("GN4W.01.099.0000");
    device->SetResetOnRestart(false);
    device->FillDistinct();
    const sim::SettingValues before = device->Settings();
    const auto start = std::chrono::steady_clock::now();
    Burn(8, L"12345678", ImageLines("GN4W.01.080.0000"));
    ASSERT_TRUE(WaitFor([&] { return device->Plugged(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(device->FirmwareId(), "GN4W.01.099.0000");
    EXPECT_EQ(device->Settings(), before);
}

TEST_F(SettingsDeviceTest, BootLoaderLeavesTheBusAtTheChosenLine)
{
    auto device = Plug(10);
    device->UnplugDuringBurn(2);
    // Told to leave after two lines, the boot loader answers the greeting, the header and the
    // first data record, and then drops off the bus.
    const std::vector<Bytes> replies = Burn(10, L"12345678", ImageLines("GN4B.01.080.0000"));
    ASSERT_EQ(replies.size(), 3u);  // greeting, two lines
    EXPECT_FALSE(device->Bootloader()->Plugged());
    EXPECT_EQ(device->Bootloader()->Lines().size(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The device has still not come back 30 ms later.
    EXPECT_FALSE(device->Plugged());
}

}  // namespace
