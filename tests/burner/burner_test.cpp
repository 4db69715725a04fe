// The burner end to end against simulated devices: the hand-over into the boot loader,
// the handshakes, the line stream and its replies, every result code, and stop requests
// in every wait.

#include <atomic>
#include <cstring>

#include <gmock/gmock.h>

#include "tests/burner/burner_fixture.h"

namespace burner_test {
namespace {

using sim::Bytes;
using Greeting = sim::SimBootloader::Greeting;

Bytes Reply(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

bool IsEnd(const std::string& line)
{
    return line.size() > 1 && line[0] == 'S' && (line[1] == '7' || line[1] == '8' || line[1] == '9');
}

class BurnerTest : public BurnerFixture {};

TEST_F(BurnerTest, BurnsFromNormalModeAndTheDeviceComesBack)
{
    auto bootloader = MakeBootloader();
    auto restarted = std::make_shared<sim::SimLinkDevice>(USB_VENDOR_ID, PRODUCT_ID, DEVICE_SERIAL, L"Device");
    bootloader->SetRestartInto(restarted);
    auto device = std::make_shared<sim::SimRestartingDevice>(USB_VENDOR_ID, PRODUCT_ID, DEVICE_SERIAL, bootloader);
    Plug(device);
    StartDeviceLink(DEVICE_SERIAL, false);
    int handlesAtResult = -1;
    m_sink.onResult = [&] { handlesAtResult = bootloader->OpenHandles(); };

    UseCatalogueImage(0);  // S3 data records and an S7 end record
    StartBurner(false);

    EXPECT_EQ(WaitResult(), BURN_OK);
    EXPECT_EQ(handlesAtResult, 0) << "the own link must be closed before the result";
    EXPECT_EQ(device->EnterCommands(), 1);
    EXPECT_EQ(bootloader->Lines(), AllSent());
    EXPECT_EQ(bootloader->BadLines(), 0);
    EXPECT_EQ(bootloader->StrayFrames(), 0);
    EXPECT_GE(bootloader->Handshakes(), 1);
    ExpectProgressTo100();
    EXPECT_LT(m_sink.Values(EVT_BURN_PROGRESS).size(), m_lines.size()) << "progress only when the percent changes";
    EXPECT_EQ(m_burner->GetPercent(), 100u);
    // The device's own link finds the device again once it runs its new firmware.
    EXPECT_TRUE(WaitUntil([&] { return restarted->OpenCount() > 0; }));
    EXPECT_NE(m_deviceLink, nullptr);
}

TEST_F(BurnerTest, BurnsFromBootloaderModeAfterDeletingTheDeviceLink)
{
    auto bootloader = MakeBootloader();
    Plug(bootloader);
    StartDeviceLink(BOOT_SERIAL, true);

    UseCatalogueImage(FIRMWARE_COUNT - 2);  // S2 data records and an S8 end record
    StartBurner(true);

    EXPECT_EQ(WaitResult(), BURN_OK);
    EXPECT_EQ(m_deviceLink, nullptr) << "the burner deletes the device object's link and clears it";
    EXPECT_EQ(bootloader->OpenCount(), 2);
    EXPECT_EQ(bootloader->MaxOpenHandles(), 1) << "the device link let go before the own link opened";
    EXPECT_EQ(bootloader->Lines(), AllSent());
    EXPECT_EQ(bootloader->BadLines(), 0);
    EXPECT_TRUE(bootloader->EndAccepted());
    ExpectProgressTo100();
}

TEST_F(BurnerTest, PostsOneResultAndEndsPromptlyWhenDeletedWhileIdle)
{
    auto bootloader = MakeBootloader();
    Plug(bootloader);
    UseImage(sim::MakeSRecordImage('3', 5, 16));
    StartBurner(true);
    ASSERT_EQ(WaitResult(), BURN_OK);

    std::this_thread::sleep_for(20ms);
    EXPECT_LT(StopBurner(), 10s);
    EXPECT_EQ(m_sink.Values(EVT_LINK_RESULT).size(), 1u);
    EXPECT_EQ(sim::SimBus::Instance().OpenHandles(), 0);
}

TEST_F(BurnerTest, BootloaderThatNeverAppearsFailsWithTheBootloaderCode)
{
    // The device ignores the enter command, so no boot loader ever shows up.
    auto device = std::make_shared<sim::SimLinkDevice>(USB_VENDOR_ID, PRODUCT_ID, DEVICE_SERIAL, L"Device");
    Plug(device);
    StartDeviceLink(DEVICE_SERIAL, false);
    g_linkTimings.linkWaitSteps = 20;
    UseImage(sim::MakeSRecordImage('3', 5, 16));
    StartBurner(false);

    EXPECT_EQ(WaitResult(), ERR_BOOTLOADER);
    EXPECT_TRUE(m_sink.Values(EVT_BURN_PROGRESS).empty());
    // Only the device's own link is left open.
    EXPECT_EQ(sim::SimBus::Instance().OpenHandles(), 1);
}

TEST_F(BurnerTest, DeviceWithoutALinkOfItsOwnGetsNoEnterCommand)
{
    // A device object whose link could not be made: nothing is sent on it, and the boot
    // loader it was to become never shows up.
    g_linkTimings.linkWaitSteps = 20;
    UseImage(sim::MakeSRecordImage('3', 5, 16));
    StartBurner(false);
    EXPECT_EQ(WaitResult(), ERR_BOOTLOADER);
    EXPECT_EQ(m_deviceLink, nullptr);
    EXPECT_EQ(sim::SimBus::Instance().OpenHandles(), 0);
}

TEST_F(BurnerTest, BootloaderThatLeavesDuringHandshakesAndNeverReturnsFails)
{
    g_linkTimings.linkWaitSteps = 50;
    auto bootloader = StartEndlessHandshakes();
    Unplug(bootloader);
    EXPECT_EQ(WaitResult(), ERR_BOOTLOADER);
    EXPECT_EQ(sim::SimBus::Instance().OpenHandles(), 0);
}

TEST_F(BurnerTest, BootloaderThatReturnsDuringHandshakesIsBurned)
{
    auto bootloader = MakeBootloader();
    bootloader->GreetAfterHandshakes(4);
    Plug(bootloader);
    g_linkTimings.handshakeCount = 1000000;
    UseImage(sim::MakeSRecordImage('3', 5, 16));
    StartBurner(true);

    ASSERT_TRUE(WaitUntil([&] { return bootloader->Handshakes() >= 2; }));
    Unplug(bootloader);
    std::this_thread::sleep_for(30ms);
    Plug(bootloader);

    EXPECT_EQ(WaitResult(), BURN_OK);
    EXPECT_EQ(bootloader->Lines(), AllSent());
}

// A device that brings a second boot loader of its product id onto the bus, ahead of
// its own in the enumeration, when it restarts into its boot loader.
class TwinOnRestart : public sim::SimRestartingDevice {
public:
    TwinOnRestart(std::shared_ptr<sim::SimBootloader> own, std::shared_ptr<sim::SimBootloader> twin)
        : SimRestartingDevice(USB_VENDOR_ID, PRODUCT_ID, DEVICE_SERIAL, std::move(own)), m_twin(std::move(twin))
    {
    }

protected:
    void OnFrame(const sim::ReceivedFrame& frame) override
    {
        if (frame.payload == Bytes{0xFC} && !m_twin->Plugged()) sim::SimBus::Instance().Plug(m_twin);
        SimRestartingDevice::OnFrame(frame);
    }

private:
    std::shared_ptr<sim::SimBootloader> m_twin;
};

// Two boot loaders of the product id once the burner's link has opened one: the link
// may have the wrong one, so neither is burned.
TEST_F(BurnerTest, SecondBootloaderOfTheProductIdStopsTheBurnBeforeAnyHandshake)
{
    for (bool inBootloader : {false, true}) {
        SCOPED_TRACE(inBootloader ? "device found in its boot loader" : "device restarted into its boot loader");
        auto own = MakeBootloader();
        auto twin = MakeBootloader();
        if (inBootloader) {
            Plug(twin);
            Plug(own);
            StartDeviceLink(BOOT_SERIAL, true);
        } else {
            Plug(std::make_shared<TwinOnRestart>(own, twin));
            StartDeviceLink(DEVICE_SERIAL, false);
        }
        int handlesAtResult = -1;
        m_sink.onResult = [&] { handlesAtResult = own->OpenHandles() + twin->OpenHandles(); };
        UseImage(sim::MakeSRecordImage('3', 5, 16));
        StartBurner(inBootloader);

        EXPECT_EQ(WaitResult(), ERR_BURN_TARGET_AMBIGUOUS);
        EXPECT_EQ(handlesAtResult, 0) << "the own link is closed before the result";
        for (const auto& bootloader : {own, twin}) {
            EXPECT_EQ(bootloader->Handshakes(), 0);
            EXPECT_TRUE(bootloader->Lines().empty());
        }
        EXPECT_TRUE(m_sink.Values(EVT_BURN_PROGRESS).empty());
        m_sink.onResult = nullptr;
        NextCase();
    }
}

// A link that opens again after a drop may hold another boot loader: with a second one
// of the product id on the bus by then, neither is greeted further or burned.
TEST_F(BurnerTest, SecondBootloaderFoundWhenTheLinkOpensAgainStopsTheBurn)
{
    auto own = MakeBootloader();
    auto twin = MakeBootloader();
    own->SetGreeting(Greeting::Never);
    own->DropAtHandshake(2, twin);
    Plug(own);
    StartDeviceLink(BOOT_SERIAL, true);
    g_linkTimings.handshakeCount = 1000000;
    UseImage(sim::MakeSRecordImage('3', 5, 16));
    StartBurner(true);

    EXPECT_EQ(WaitResult(), ERR_BURN_TARGET_AMBIGUOUS);
    EXPECT_EQ(own->Handshakes(), 2) << "none after the link opened again";
    EXPECT_EQ(twin->Handshakes(), 0);
    EXPECT_TRUE(own->Lines().empty());
    EXPECT_TRUE(twin->Lines().empty());
}

// What a test does on the burner's thread between its look at the link and a frame.
std::function<void(const unsigned char*, int)> g_beforeFrame;

// Runs a test's step on the burner's thread before each frame while it lives; the burner
// is stopped before it goes (NextCase).
class BeforeEachFrame {
public:
    explicit BeforeEachFrame(std::function<void(const unsigned char*, int)> step)
    {
        g_beforeFrame = std::move(step);
        BurnerThread::BeforeFrame = [](const unsigned char* payload, int length) { g_beforeFrame(payload, length); };
    }
    ~BeforeEachFrame()
    {
        BurnerThread::BeforeFrame = nullptr;
        g_beforeFrame = nullptr;
    }
    BeforeEachFrame(const BeforeEachFrame&) = delete;
    BeforeEachFrame& operator=(const BeforeEachFrame&) = delete;
};

// The burner is held between its look at what its link holds and the write of a line,
// while its boot loader drops off the bus and the link opens again behind another one:
// the line never goes there, and the burn does not end in success.
TEST_F(BurnerTest, LinesGoOnlyToTheBootloaderTheLastLookPassed)
{
    const struct {
        const char* name;
        size_t line;        // the line the burner is held before
        bool ownComesBack;  // the first boot loader is listed again, behind the other
        int result;
    } cases[] = {
        {"before the first line, both listed again", 0, true, ERR_BURN_TARGET_AMBIGUOUS},
        {"mid-image, the first one gone", 3, false, ERR_REPLY_TIMEOUT},
        {"mid-image, both listed again", 3, true, ERR_BURN_TARGET_AMBIGUOUS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto own = MakeBootloader();
        auto other = MakeBootloader();
        Plug(own);
        UseImage(sim::MakeSRecordImage('3', 8, 16));
        size_t lines = 0;
        bool held = false;
        BeforeEachFrame step([&](const unsigned char* payload, int length) {
            static const char LINE_PREFIX[] = "\xFC" "FW_SRE";
            if (held || length < 7 || std::memcmp(payload, LINE_PREFIX, 7) != 0 || lines++ != c.line) return;
            held = true;
            Unplug(own);
            Plug(other);
            if (c.ownComesBack) Plug(own);
            EXPECT_TRUE(WaitUntil([&] { return other->OpenCount() > 0; })) << "the link opened the other one";
        });
        StartBurner(true);

        EXPECT_EQ(WaitResult(), c.result);
        EXPECT_TRUE(held);
        EXPECT_TRUE(other->Lines().empty());
        EXPECT_EQ(other->Handshakes(), 0);
        EXPECT_EQ(own->Lines(), Sent(0, c.line)) << "the lines before went to the first one";
        EXPECT_FALSE(own->EndAccepted());
        NextCase();
    }
}

// A boot loader that takes no write: it drops off the bus and comes back before each
// frame, or it stays on the bus and refuses every write (a stalled endpoint), so that
// each try costs a new open of it, far longer than a step of the burner. The link loses
// it at every write and opens it again, and the next look passes. Every attempt uses the
// budget of its phase, counted and timed, so the burn still ends: 20 once the handshakes
// or their time are used up; 2 once the first line's link wait is, or 1 when that wait
// runs out in a look.
TEST_F(BurnerTest, BootloaderThatTakesNoWriteStillEndsTheBurn)
{
    enum class Fault { DROPS, REFUSES };
    const struct {
        const char* name;
        Fault fault;
        Greeting greeting;
        uint32_t greetingWaitMs;
        std::vector<int> results;
        bool firstLine;  // the phase: the first line, or the handshakes
    } cases[] = {
        {"drops, handshakes", Fault::DROPS, Greeting::Never, 1, {ERR_NO_GREETING}, false},
        {"drops, first line", Fault::DROPS, Greeting::BeforeHandshake, 5000, {ERR_REPLY_TIMEOUT, ERR_BOOTLOADER},
         true},
        // The link may be between two opens when the time is up: no boot loader then.
        {"refuses, handshakes", Fault::REFUSES, Greeting::Never, 1, {ERR_NO_GREETING, ERR_BOOTLOADER}, false},
        {"refuses, first line", Fault::REFUSES, Greeting::BeforeHandshake, 5000,
         {ERR_REPLY_TIMEOUT, ERR_BOOTLOADER}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkTimings& t = g_linkTimings;
        t.greetingWaitMs = c.greetingWaitMs;
        if (c.fault == Fault::DROPS) {
            // Few steps, each long enough for the link to open the boot loader again.
            t.linkWaitSteps = 20;
            t.burnerPauseMs = 50;
            t.handshakeCount = 3;
        } else {
            // Steps to spare, so that only the phases' time can end them; an open takes
            // far longer than a step.
            t.handshakeCount = 200;
            t.linkWaitMs = 2000;
            t.openPauseMs = 250;
        }
        auto bootloader = MakeBootloader();
        bootloader->SetGreeting(c.greeting);
        // The frames that reached the boot loader's endpoint and were refused there, by
        // kind: a report's byte 2 is the frame's length byte, and a line is longer than
        // the handshake.
        auto refusedLines = std::make_shared<std::atomic<int>>(0);
        auto refusedHandshakes = std::make_shared<std::atomic<int>>(0);
        if (c.fault == Fault::REFUSES) {
            bootloader->SetWriteRefusal([=](const unsigned char* report, size_t length) {
                if (length > 2) ++*(report[2] > 4 ? refusedLines : refusedHandshakes);
                return true;
            });
        }
        Plug(bootloader);
        UseImage(sim::MakeSRecordImage('3', 5, 16));
        std::atomic<int> handshakes{0};
        std::atomic<int> lines{0};
        BeforeEachFrame step([&](const unsigned char*, int length) {
            ++(length > 4 ? lines : handshakes);
            if (c.fault == Fault::REFUSES) return;
            Unplug(bootloader);
            Plug(bootloader);
        });
        StartBurner(true);

        const int result = WaitResult();
        EXPECT_THAT(c.results, testing::Contains(result));
        if (c.fault == Fault::REFUSES) {
            // Each try that reached the boot loader came on an open of its own, one open
            // pause after the one before: no more of them than the phase's time allows.
            const int64_t phaseMs =
                c.firstLine ? int64_t{t.linkWaitMs}
                            : int64_t{t.handshakeCount + 1} * (t.handshakePauseMs + t.burnerPauseMs) + t.linkWaitMs;
            const int tries = c.firstLine ? refusedLines->load() : refusedHandshakes->load();
            EXPECT_GE(tries, 1);
            EXPECT_LE(tries, phaseMs / t.openPauseMs + 1) << "within the phase's time";
            if (!c.firstLine) {
                EXPECT_EQ(refusedLines->load(), 0);
            }
        } else if (c.firstLine) {
            EXPECT_GE(lines.load(), 1);
            EXPECT_LE(lines.load(), t.linkWaitSteps + 1) << "within the first line's link wait";
        } else {
            EXPECT_EQ(handshakes.load(), t.handshakeCount + 1) << "every attempt counts";
            EXPECT_EQ(lines.load(), 0);
        }
        EXPECT_EQ(bootloader->Handshakes(), 0);
        EXPECT_TRUE(bootloader->Lines().empty());
        NextCase();
    }
}

// Greetings: when the boot loader greets decides how many handshakes go out.
struct GreetingCase {
    const char* name;
    Greeting mode;
    int greetAfter;
    std::string greeting;
    int result;
    int handshakes;  // -1: every handshake the burner has (the count and one more)
};

void PrintTo(const GreetingCase& c, std::ostream* os)
{
    *os << c.name;
}

class GreetingTest : public BurnerFixture, public testing::WithParamInterface<GreetingCase> {};

TEST_P(GreetingTest, HandshakesUntilTheGreeting)
{
    const GreetingCase& c = GetParam();
    auto bootloader = MakeBootloader(c.greeting);
    bootloader->SetGreeting(c.mode);
    if (c.mode == Greeting::AfterHandshake) bootloader->GreetAfterHandshakes(c.greetAfter);
    Plug(bootloader);
    // A greeting sent as the link opens must be read before the first handshake is
    // due: the connect step's real pause gives it that time, and a loaded machine gets a
    // longer look for it before the first handshake.
    g_linkTimings.burnerPauseMs = 100;
    if (c.mode == Greeting::BeforeHandshake) g_linkTimings.greetingWaitMs = 5000;
    UseImage(sim::MakeSRecordImage('3', 5, 16));
    StartBurner(true);

    EXPECT_EQ(WaitResult(), c.result);
    const int handshakes = c.handshakes < 0 ? g_linkTimings.handshakeCount + 1 : c.handshakes;
    EXPECT_EQ(bootloader->Handshakes(), handshakes);
    EXPECT_EQ(bootloader->Lines().size(), c.result == BURN_OK ? m_lines.size() : 0u);
    EXPECT_EQ(sim::SimBus::Instance().OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Burner, GreetingTest,
    testing::Values(GreetingCase{"BeforeTheFirstHandshake", Greeting::BeforeHandshake, 0, GREETING, BURN_OK, 0},
                    GreetingCase{"AfterTheThirdHandshake", Greeting::AfterHandshake, 3, GREETING, BURN_OK, 3},
                    GreetingCase{"WithAVersionAfterIt", Greeting::AfterHandshake, 1, "_OXR04 V2.13", BURN_OK, 1},
                    GreetingCase{"OfAnotherClass", Greeting::AfterHandshake, 1, "_OXR03", ERR_NO_GREETING, -1},
                    GreetingCase{"Never", Greeting::Never, 0, GREETING, ERR_NO_GREETING, -1}),
    [](const testing::TestParamInfo<GreetingCase>& info) { return std::string(info.param.name); });

// Replies to the lines of a 12-line image (S0, ten S3 records, S7).
struct ReplyCase {
    const char* name;
    sim::SimBootloader::Script script;
    int result;
    size_t linesSent;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplyTest : public BurnerFixture, public testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTest, ReplyDecidesTheNextStep)
{
    const ReplyCase& c = GetParam();
    auto bootloader = MakeBootloader();
    bootloader->SetScript(c.script);
    Plug(bootloader);
    int handlesAtResult = -1;
    m_sink.onResult = [&] { handlesAtResult = bootloader->OpenHandles(); };
    g_linkTimings.replyWaitMs = 1000;
    UseImage(sim::MakeSRecordImage('3', 10, 16));
    StartBurner(true);

    EXPECT_EQ(WaitResult(), c.result);
    EXPECT_EQ(bootloader->Lines(), Sent(0, c.linesSent)) << "every line once, in order, and none after the end";
    EXPECT_EQ(handlesAtResult, 0) << "the own link must be closed before the result";
    EXPECT_EQ(m_sink.Values(EVT_LINK_RESULT).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Burner, ReplyTest,
    testing::Values(
        ReplyCase{"OkToEveryLine", [](size_t, const std::string&, bool) { return std::optional(Reply("_OK_")); },
                  BURN_OK, 12},
        ReplyCase{"SnoToEveryLine", [](size_t, const std::string&, bool) { return std::optional(Reply("_SNO_")); },
                  BURN_OK, 12},
        ReplyCase{"RepliesWithTextAfterThem",
                  [](size_t, const std::string& line, bool) {
                      return std::optional(Reply(IsEnd(line) ? "_OK_ done" : "_NL_ more"));
                  },
                  BURN_OK, 12},
        ReplyCase{"ErrorToTheFourthLine",
                  [](size_t i, const std::string&, bool) {
                      return i == 3 ? std::optional(Reply("_ER_")) : std::nullopt;
                  },
                  ERR_BOOTLOADER, 4},
        ReplyCase{"ErrorToTheEndRecord",
                  [](size_t, const std::string& line, bool) {
                      return IsEnd(line) ? std::optional(Reply("_ER_")) : std::nullopt;
                  },
                  ERR_BOOTLOADER, 12},
        ReplyCase{"NoReplyToTheThirdLine",
                  [](size_t i, const std::string&, bool) { return i == 2 ? std::optional(Bytes{}) : std::nullopt; },
                  ERR_REPLY_TIMEOUT, 3},
        ReplyCase{"CutShortReply",
                  [](size_t i, const std::string&, bool) { return i == 1 ? std::optional(Reply("_N")) : std::nullopt; },
                  ERR_REPLY_TIMEOUT, 2},
        ReplyCase{"GreetingInsteadOfAReply",
                  [](size_t i, const std::string&, bool) {
                      return i == 1 ? std::optional(Reply(GREETING)) : std::nullopt;
                  },
                  ERR_REPLY_TIMEOUT, 2},
        // The text runs out without the boot loader having taken an end record.
        ReplyCase{"NextLineToTheEndRecord",
                  [](size_t, const std::string& line, bool) {
                      return IsEnd(line) ? std::optional(Reply("_NL_")) : std::nullopt;
                  },
                  ERR_BOOTLOADER, 12}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// Images whose form the burner must refuse or cannot finish; each is given without a
// byte after its text, so that a read past its size would show.
struct ImageCase {
    const char* name;
    std::string image;
    int result;
    size_t linesSent;
    int badLines = 0;  // lines the boot loader found malformed
};

void PrintTo(const ImageCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string Lines(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

const std::string S0 = sim::MakeSRecord('0', 0, Reply("hdr")) + "\r\n";
const std::string S3 = sim::MakeSRecord('3', 0x1000, Bytes(16, 0xA5)) + "\r\n";
const std::string S7 = sim::MakeSRecord('7', 0x1000, {}) + "\r\n";
// A record whose line with its CR LF has 248 bytes: with the prefix, a full frame.
const std::string S3_FULL = sim::MakeSRecord('3', 0x2000, Bytes(116, 0x5A)) + "\r\n";
const std::string S3_OVER = sim::MakeSRecord('3', 0x2000, Bytes(116, 0x5A)) + " \r\n";

std::string WithBadChecksum(std::string line)
{
    char& last = line[line.size() - 3];
    last = last == '0' ? '1' : '0';
    return line;
}

class ImageTest : public BurnerFixture, public testing::WithParamInterface<ImageCase> {};

TEST_P(ImageTest, ImageFormDecidesTheResult)
{
    const ImageCase& c = GetParam();
    auto bootloader = MakeBootloader();
    Plug(bootloader);
    int handlesAtResult = -1;
    m_sink.onResult = [&] { handlesAtResult = bootloader->OpenHandles(); };
    UseExactImage(c.image);
    StartBurner(true);

    EXPECT_EQ(WaitResult(), c.result);
    EXPECT_EQ(bootloader->Lines(), Sent(0, c.linesSent));
    EXPECT_EQ(bootloader->BadLines(), c.badLines);
    EXPECT_EQ(handlesAtResult, 0) << "the own link must be closed before the result";
}

INSTANTIATE_TEST_SUITE_P(
    Burner, ImageTest,
    testing::Values(ImageCase{"LineThatFillsAFrame", Lines({S0, S3_FULL, S7}), BURN_OK, 3},
                    ImageCase{"LineOneByteOverAFrame", Lines({S0, S3, S3_OVER, S3, S7}), ERR_LINE_TOO_LONG, 2},
                    ImageCase{"LineOverTheLineBuffer", Lines({S0, "S3" + std::string(2000, '0') + "\r\n", S7}),
                              ERR_LINE_TOO_LONG, 1},
                    ImageCase{"NoEndRecord", Lines({S0, S3, S3}), ERR_BOOTLOADER, 3},
                    ImageCase{"EndRecordWithoutLineEnd", Lines({S0, S3, S7.substr(0, S7.size() - 2)}),
                              ERR_BOOTLOADER, 2},
                    ImageCase{"EndRecordWithoutLineFeed", Lines({S0, S3, S7.substr(0, S7.size() - 1)}),
                              ERR_BOOTLOADER, 2},
                    ImageCase{"Empty", "", ERR_BOOTLOADER, 0},
                    // The boot loader refuses a line that does not check out.
                    ImageCase{"LineWithABadChecksum", Lines({S0, WithBadChecksum(S3), S3, S7}), ERR_BOOTLOADER, 2, 1}),
    [](const testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

// A stop request ends every wait of the connect and burn phases, however long: the
// delete returns at once, nothing is posted and no handle stays open.
class StopTest : public BurnerFixture {
protected:
    void StopOnceIn(const std::function<bool()>& inWait)
    {
        ASSERT_TRUE(WaitUntil(inWait));
        std::this_thread::sleep_for(20ms);
        EXPECT_LT(StopBurner(), 10s);
        EXPECT_TRUE(m_sink.Values(EVT_LINK_RESULT).empty());
        EXPECT_EQ(sim::SimBus::Instance().OpenHandles(), 0);
    }
};

TEST_F(StopTest, EndsTheLinkWait)
{
    g_linkTimings.linkWaitSteps = 1000000;
    g_linkTimings.burnerPauseMs = 50;
    UseImage(sim::MakeSRecordImage('3', 5, 16));
    StartBurner(true);
    StopOnceIn([] { return true; });
}

TEST_F(StopTest, EndsThePauseAfterDeletingTheDeviceLink)
{
    auto bootloader = MakeBootloader();
    Plug(bootloader);
    StartDeviceLink(BOOT_SERIAL, true);
    g_linkTimings.bootloaderPauseMs = 600000;
    UseImage(sim::MakeSRecordImage('3', 5, 16));
    StartBurner(true);
    StopOnceIn([&] { return bootloader->OpenHandles() == 0; });
    EXPECT_EQ(bootloader->OpenCount(), 1);
}

TEST_F(StopTest, EndsWhileTheDeviceLinkItDeletesFinishesItsOpenPause)
{
    // The device's link is still in the pause after its open when the burner deletes it:
    // the burner waits for that link, and the delete of the burner waits for both.
    auto bootloader = MakeBootloader();
    Plug(bootloader);
    g_linkTimings.openPauseMs = 300;
    m_deviceLink = new CommunicationThread(&m_sink, nullptr, &m_deviceQueue, Record(BOOT_SERIAL), true);
    ASSERT_EQ(m_deviceLink->Create(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(m_deviceLink->Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(WaitUntil([&] { return bootloader->OpenCount() == 1; }));
    g_linkTimings.bootloaderPauseMs = 600000;
    UseImage(sim::MakeSRecordImage('3', 5, 16));
    StartBurner(true);
    std::this_thread::sleep_for(50ms);  // long enough for the burner to be waiting on that link
    EXPECT_LT(StopBurner(), 10s);
    EXPECT_TRUE(m_sink.Values(EVT_LINK_RESULT).empty());
    // Unless the request came before the burner got that far, the device's link is gone.
    if (!m_deviceLink) {
        EXPECT_EQ(sim::SimBus::Instance().OpenHandles(), 0);
    }
    EXPECT_EQ(bootloader->OpenCount(), 1);
}

TEST_F(StopTest, EndsTheHandshakes)
{
    g_linkTimings.handshakePauseMs = 50;
    StartEndlessHandshakes();
    StopOnceIn([] { return true; });
}

TEST_F(StopTest, EndsTheWaitForALinkThatClosedDuringHandshakes)
{
    g_linkTimings.linkWaitSteps = 1000000;
    auto bootloader = StartEndlessHandshakes();
    Unplug(bootloader);
    StopOnceIn([&] { return bootloader->OpenHandles() == 0; });
}

TEST_F(StopTest, EndsTheReplyWait)
{
    auto bootloader = MakeBootloader();
    bootloader->SetScript([](size_t, const std::string&, bool) { return std::optional(Bytes{}); });
    Plug(bootloader);
    g_linkTimings.replyWaitMs = 600000;
    UseImage(sim::MakeSRecordImage('3', 5, 16));
    StartBurner(true);
    StopOnceIn([&] { return bootloader->Lines().size() == 1; });
    EXPECT_EQ(bootloader->Lines().size(), 1u);
}

}  // namespace
}  // namespace burner_test
