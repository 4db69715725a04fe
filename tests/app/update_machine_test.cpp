// The update machine on its own, ticked by the test against a scripted device and a
// view that records what the dialog would show.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/app_timing.h"
#include "app/update_machine.h"
#include "devices/device_commands.h"
#include "firmware/firmware_catalogue.h"
#include "tests/app/update_test_support.h"

namespace {

using Pair = std::pair<int, int>;

class FakeDevice : public UpdateDevice {
public:
    // The password state the device reports after a query; nullopt: it never answers.
    std::optional<uint8_t> answer = PASSWORD_STATE_OPEN;
    wxString rightPassword;               // a password that opens a REQUIRED device
    std::set<int> unacknowledgedReads;    // ids whose read is never acknowledged
    std::set<int> lateReads;              // ids whose read is acknowledged only after its wait
    std::set<int> silentReads;            // ids whose read is acknowledged but never answered
    bool lastRequestStuck = false;        // the request before the burn is never acknowledged
    std::map<int, int> indexed;           // id -> element count
    std::set<Pair> stored;                // pairs a read of their id marks
    std::set<Pair> failingWrites;         // never acknowledged
    std::set<Pair> lateWrites;            // acknowledged only after their wait
    bool connected = true;
    bool leavesAtBurn = false;            // the link is gone once the burn has started
    bool comesBack = false;               // ... and the device is listed again at once
    bool left = false;                    // the device was seen to leave since the burn started
    int listedBurnTargets = 0;            // boot loaders the burner's link could open
    int disconnectAfterReads = -1;        // the link drops after this many reads
    bool acceptFirmware = true;
    std::vector<int> startResults{BURN_OK};  // StartBurn's results, the last one repeats
    uint32_t burnSteps = 0;               // the burner's steps so far
    int maintenance = -1;

    uint8_t state = PASSWORD_STATE_PENDING;
    int queries = 0;
    std::vector<wxString> passwords;
    std::vector<int> reads;
    std::set<Pair> marks;
    std::vector<Pair> writes;
    const FirmwareCatalogEntry* selected = nullptr;
    int burnsStarted = 0;
    int lateWaits = 0;                    // calls of WaitAllAcknowledged
    int burnsStartedWithRequestsOpen = 0;

    void SetPasswordState(uint8_t s) override { state = s; }
    int QueryPasswordState() override
    {
        ++queries;
        if (answer) state = *answer;
        return 0;
    }
    uint8_t GetPasswordState() override { return state; }
    int SendPassword(const wxString& password) override
    {
        passwords.push_back(password);
        if (password == rightPassword) answer = PASSWORD_STATE_OPEN;
        return 0;
    }
    int ReadSetting(uint8_t id) override
    {
        reads.push_back(id);
        if (disconnectAfterReads >= 0 && static_cast<int>(reads.size()) >= disconnectAfterReads) connected = false;
        if (!connected || unacknowledgedReads.count(id)) return Unacknowledged(false);
        // A late read is answered once the device takes it, after its wait has run out.
        if (!silentReads.count(id))
            for (const Pair& p : stored)
                if (p.first == id) marks.insert(p);
        return lateReads.count(id) ? Unacknowledged(true) : 0;
    }
    bool IsConnected() override { return connected; }
    bool StillListed() override { return connected; }
    bool SeenLeaving() override { return left; }
    uint8_t MarkedCount() override { return static_cast<uint8_t>(marks.size()); }
    int IndexedCount(int id) override { return indexed.count(id) ? indexed[id] : 0; }
    bool IsMarked(int id, int index) override { return marks.count({id, index}) > 0; }
    void Unmark(int id, int index) override { marks.erase({id, index}); }
    int WriteScalar(int id) override { return Write(id, 0); }
    int WriteIndexed(int id, int index) override { return Write(id, index); }
    bool SelectFirmware(const FirmwareCatalogEntry* entry) override
    {
        selected = acceptFirmware ? entry : nullptr;
        return acceptFirmware;
    }
    int StartBurn() override
    {
        if (open != Open::NONE) ++burnsStartedWithRequestsOpen;
        const size_t i = std::min(static_cast<size_t>(burnsStarted), startResults.size() - 1);
        ++burnsStarted;
        if (leavesAtBurn && startResults[i] == BURN_OK) {
            left = true;
            connected = comesBack;
        }
        return startResults[i];
    }
    int ListedBurnTargets() override { return listedBurnTargets; }
    uint32_t BurnSteps() override { return burnSteps; }
    int GetMaintenanceState() override { return maintenance; }
    int WaitAllAcknowledged(uint32_t) override
    {
        ++lateWaits;
        if (open == Open::NEVER || lastRequestStuck) return -1;
        open = Open::NONE;
        return 0;
    }

private:
    // A request whose acknowledgement did not come in its wait: it comes later (late) or
    // never.
    enum class Open { NONE, LATE, NEVER } open = Open::NONE;
    int Unacknowledged(bool late)
    {
        if (open != Open::NEVER) open = late ? Open::LATE : Open::NEVER;
        return -1;
    }
    int Write(int id, int index)
    {
        writes.push_back({id, index});
        if (failingWrites.count({id, index})) return Unacknowledged(false);
        return lateWrites.count({id, index}) ? Unacknowledged(true) : 0;
    }
};

struct Box {
    wxString text;
    wxString caption;
    long style;
    bool parented;
};

class FakeView : public UpdateView {
public:
    std::vector<std::optional<wxString>> passwordAnswers;  // nullopt: cancel
    std::map<UpdatePhase, wxCheckBoxState> checks;
    std::vector<int> readPercents;
    int writeRange = -1;
    std::vector<int> writeProgress;
    wxString status;
    int passwordQueries = 0;
    std::vector<Box> boxes;
    bool exitEnabled = false;
    int endResult = 0;
    std::vector<uint32_t> blocks;

    void SetPhaseCheck(UpdatePhase phase, wxCheckBoxState state) override { checks[phase] = state; }
    void ShowReadPercent(int percent) override { readPercents.push_back(percent); }
    void SetWriteRange(int range) override { writeRange = range; }
    void ShowWriteProgress(int value) override { writeProgress.push_back(value); }
    void SetStatus(const wxString& text) override { status = text; }
    bool AskPassword(wxString& password) override
    {
        const size_t i = static_cast<size_t>(passwordQueries++);
        if (i >= passwordAnswers.size() || !passwordAnswers[i]) return false;
        password = *passwordAnswers[i];
        return true;
    }
    void ShowMessage(const wxString& text, const wxString& caption, long style, bool parented) override
    {
        boxes.push_back({text, caption, style, parented});
    }
    void EnableExit() override { exitEnabled = true; }
    void EndUpdate(int modalResult) override { endResult = modalResult; }
    void Block(uint32_t ms) override { blocks.push_back(ms); }
};

// Ticks a machine that has begun until it ends the dialog (at most maxTicks ticks); the
// burner reports burnResult as soon as the burn is waited for.
void TickUntilEnd(UpdateMachine& m, int burnResult, int maxTicks = 2000)
{
    for (int i = 0; i < maxTicks; ++i) {
        if (m.State() == UPD_WAIT_BURN && m.ResultCode() == 0) m.SetBurnResult(burnResult);
        if (m.Tick() < 0) break;
    }
}

class UpdateMachineTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved = g_appTimings;
        machine.SetCatalogueIndex(0);
        // The device restarts as soon as the burn has ended, unless a test says otherwise.
        onTick = [this](int state) {
            if (state == UPD_WAIT_BURN && machine.ResultCode() == 0) machine.SetBurnResult(BURN_OK);
        };
    }
    void TearDown() override { g_appTimings = m_saved; }

    // Ticks until the machine ends the dialog; returns the states of the ticks in order.
    std::vector<int> Run(int maxTicks = 20000)
    {
        std::vector<int> states;
        machine.Begin();
        for (int i = 0; i < maxTicks; ++i) {
            const int state = machine.State();
            if (onTick) onTick(state);
            states.push_back(state);
            if (machine.Tick() < 0) return states;
        }
        ADD_FAILURE() << "the machine did not end; last state " << machine.State();
        return states;
    }

    static int Count(const std::vector<int>& states, int state)
    {
        return static_cast<int>(std::count(states.begin(), states.end(), state));
    }

    bool Showed(const wxString& text) const
    {
        for (const Box& b : view.boxes)
            if (b.text == text) return true;
        return false;
    }

    FakeDevice device;
    FakeView view;
    UpdateMachine machine{device, view};
    std::function<void(int)> onTick;

private:
    AppTimings m_saved;
};


}  // namespace

TEST_F(UpdateMachineTest, NormalUpdateReadsBurnsWaitsAndWritesEveryMarkedPairBack)
{
    device.indexed = {{24, 3}, {130, 2}};
    device.stored = {{4, 0}, {24, 0}, {24, 2}, {60, 0}, {130, 1}, {202, 0}, {203, 0}};
    int bootTicks = 0;
    onTick = [&](int state) {
        if (state == UPD_WAIT_BURN && machine.ResultCode() == 0) {
            machine.SetBurnResult(BURN_OK);
            device.connected = false;  // the device has left for its boot loader
        }
        if (state == UPD_WAIT_BOOT && ++bootTicks == 4) device.connected = true;
    };
    const std::vector<int> states = Run();

    EXPECT_EQ(device.reads, ReadOrder());
    EXPECT_EQ(Count(states, UPD_READ_SETTINGS), 143);
    EXPECT_EQ(view.readPercents.back(), 100);
    ASSERT_NE(device.selected, nullptr);
    EXPECT_EQ(device.selected, &firmwareCatalogue[0]);
    EXPECT_EQ(device.burnsStarted, 1);
    EXPECT_EQ(Count(states, UPD_WAIT_BOOT), 4);
    EXPECT_EQ(view.blocks, std::vector<uint32_t>{g_appTimings.rebootSettleMs});
    EXPECT_EQ(device.queries, 2);  // one per login

    // Ids 3 and 203 are read but never written back; the walk covers 4 to 202.
    const std::vector<Pair> written{{4, 0}, {24, 0}, {24, 2}, {60, 0}, {130, 1}, {202, 0}};
    EXPECT_EQ(device.writes, written);
    EXPECT_EQ(machine.WriteCount(), written.size());
    EXPECT_EQ(view.writeRange, 7);
    EXPECT_EQ(view.writeProgress.back(), 6);  // the pair of 203 stays marked
    // One tick initialises, one per pair of ids 4 to 202 (24 has 3, 130 has 2), one ends.
    EXPECT_EQ(Count(states, UPD_WRITE_SETTINGS), 1 + (199 + 2 + 1) + 1);

    for (UpdatePhase phase : {PHASE_READ, PHASE_BURN, PHASE_WAIT_BOOT, PHASE_WRITE})
        EXPECT_EQ(view.checks[phase], wxCHK_CHECKED) << phase;
    EXPECT_EQ(view.status, "Processing, Ok!");
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, "Update Ok!");
    EXPECT_EQ(view.boxes[0].caption, "Succeeded!");
    EXPECT_EQ(view.boxes[0].style, wxOK | wxCENTRE);
    EXPECT_TRUE(view.boxes[0].parented);
    EXPECT_TRUE(view.exitEnabled);
    EXPECT_EQ(view.endResult, wxID_OK);
    EXPECT_EQ(machine.Busy(), BUSY_IDLE);
    EXPECT_EQ(machine.State(), UPD_IDLE);
}

TEST_F(UpdateMachineTest, BootloaderUpdateOnlySelectsBurnsAndReports)
{
    machine.SetBootloaderMode(true);
    const std::vector<int> states = Run();
    const std::vector<int> expected{UPD_SELECT_FIRMWARE, UPD_START_BURN, UPD_WAIT_BURN, UPD_FINISH, UPD_IDLE};
    EXPECT_EQ(states, expected);
    EXPECT_EQ(device.queries, 0);
    EXPECT_TRUE(device.reads.empty());
    EXPECT_TRUE(device.writes.empty());
    EXPECT_EQ(view.checks[PHASE_BURN], wxCHK_CHECKED);
    EXPECT_EQ(view.checks.count(PHASE_WAIT_BOOT), 0u);
    EXPECT_TRUE(Showed("Update Ok!"));
    EXPECT_EQ(view.endResult, wxID_OK);
}

TEST_F(UpdateMachineTest, WrongPasswordBringsTheQueryBackUntilTheRightOne)
{
    device.answer = PASSWORD_STATE_REQUIRED;
    device.rightPassword = "s3cret";
    view.passwordAnswers = {wxString("wrong"), wxString("s3cret")};
    Run();
    EXPECT_EQ(device.passwords, (std::vector<wxString>{"wrong", "s3cret"}));
    EXPECT_EQ(view.passwordQueries, 2);
    EXPECT_EQ(device.reads.size(), 142u);
    EXPECT_EQ(view.endResult, wxID_OK);
}

TEST_F(UpdateMachineTest, CancelledPasswordQueryEndsWithoutSuccessAndWithoutBox)
{
    device.answer = PASSWORD_STATE_REQUIRED;
    view.passwordAnswers = {std::nullopt};
    Run();
    EXPECT_EQ(view.endResult, wxID_CANCEL);
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_TRUE(device.reads.empty());
    EXPECT_EQ(device.burnsStarted, 0);
    EXPECT_EQ(machine.Busy(), BUSY_IDLE);
}

TEST_F(UpdateMachineTest, UnansweredPasswordQueryIsAnErrorOfItsOwn)
{
    device.answer = std::nullopt;
    const std::vector<int> states = Run();
    EXPECT_EQ(Count(states, UPD_WAIT_PASSWORD), 101);
    EXPECT_EQ(device.queries, 6);  // the first and at polls 20, 40, 60, 80, 100
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, wxString::Format("Code (%d)", ERR_NO_PASSWORD_ANSWER));
    EXPECT_EQ(view.boxes[0].caption, "Error!");
    EXPECT_FALSE(view.boxes[0].parented);
    EXPECT_EQ(view.endResult, wxID_ABORT);
    EXPECT_EQ(device.burnsStarted, 0);
}

TEST_F(UpdateMachineTest, LinkLostInAnyReadTickStopsBeforeTheBurn)
{
    for (int lostAfter : {1, 58, 142}) {
        FakeDevice d;
        d.disconnectAfterReads = lostAfter;
        FakeView v;
        UpdateMachine m(d, v);
        m.SetCatalogueIndex(0);
        m.Begin();
        for (int i = 0; i < 2000 && m.Tick() >= 0; ++i) {}
        EXPECT_EQ(m.ResultCode(), ERR_READ_LINK_LOST) << lostAfter;
        EXPECT_EQ(static_cast<int>(d.reads.size()), lostAfter);
        EXPECT_EQ(d.selected, nullptr);
        EXPECT_EQ(d.burnsStarted, 0);
        ASSERT_EQ(v.boxes.size(), 1u);
        EXPECT_EQ(v.boxes[0].text, "Code (70)");
        EXPECT_EQ(v.endResult, wxID_ABORT);
    }
}

TEST_F(UpdateMachineTest, UnacknowledgedReadStopsBeforeTheBurnWithACodeOfItsOwn)
{
    device.unacknowledgedReads = {130};
    Run();
    EXPECT_EQ(device.lateWaits, 1) << "the read was waited for once more";
    EXPECT_EQ(machine.ResultCode(), ERR_READ_NOT_ACKNOWLEDGED);
    EXPECT_EQ(device.reads.back(), 130);
    EXPECT_EQ(device.selected, nullptr);
    EXPECT_EQ(device.burnsStarted, 0);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, wxString::Format("Code (%d)", ERR_READ_NOT_ACKNOWLEDGED));
    EXPECT_EQ(view.endResult, wxID_ABORT);
}

TEST_F(UpdateMachineTest, RefusedOrMissingImageGives254)
{
    device.acceptFirmware = false;
    Run();
    EXPECT_EQ(machine.ResultCode(), ERR_FIRMWARE_REJECTED);
    EXPECT_EQ(device.burnsStarted, 0);
    EXPECT_TRUE(Showed("Code (254)"));
    EXPECT_EQ(view.endResult, wxID_ABORT);

    FakeDevice d;
    FakeView v;
    UpdateMachine m(d, v);
    m.SetBootloaderMode(true);
    m.SetCatalogueIndex(FIRMWARE_COUNT);  // outside the package
    m.Begin();
    for (int i = 0; i < 10 && m.Tick() >= 0; ++i) {}
    EXPECT_EQ(m.ResultCode(), ERR_FIRMWARE_REJECTED);
    EXPECT_EQ(d.burnsStarted, 0);
}

TEST_F(UpdateMachineTest, StartBurnIsRetriedOnZeroAndFailsOnAnyOtherValue)
{
    machine.SetBootloaderMode(true);
    device.startResults = {0, 0, BURN_OK};
    Run();
    EXPECT_EQ(device.burnsStarted, 3);
    EXPECT_EQ(view.endResult, wxID_OK);

    FakeDevice d;
    d.startResults = {33};
    FakeView v;
    UpdateMachine m(d, v);
    m.SetBootloaderMode(true);
    m.SetCatalogueIndex(0);
    m.Begin();
    for (int i = 0; i < 10 && m.Tick() >= 0; ++i) {}
    EXPECT_EQ(m.ResultCode(), 33);
    ASSERT_EQ(v.boxes.size(), 1u);
    EXPECT_EQ(v.boxes[0].text, "Code (33)");
    EXPECT_EQ(v.endResult, wxID_ABORT);
}

// Every burner failure is passed through. Once the device was told to restart, the box
// says which of the settings read were not written back, unless the device never left
// and so still holds them; a device back on the bus is not said to wait in its boot
// loader.
TEST_F(UpdateMachineTest, EveryBurnerFailureIsPassedThrough)
{
    const std::string ids = "\nThe settings read from this device were not written back.\nSettings not written "
                            "back (ids): 10, 24";
    const std::string settingsLeft =
        "\nThe device did not come back running its firmware: it may be waiting in its boot loader, to be "
        "updated from the list." + ids;
    const std::string settingsBack =
        "\nThe device restarted during the update and runs its firmware again, but its settings may have been "
        "reset." + ids;
    const struct {
        const char* name;
        bool leaves;          // the device's link is gone once the burn has started
        bool settings;        // the device keeps settings
        bool bootloaderMode;  // the update started in the boot loader
        std::string added;    // after "Code (n)"
        bool comesBack = false;  // the device is listed again by the time the box comes
    } cases[] = {
        {"the device never left", false, true, false, ""},
        {"the device left", true, true, false, settingsLeft},
        {"the device left and is back", true, true, false, settingsBack, true},
        {"the device left, without settings", true, false, false, ""},
        {"an update from the boot loader", true, true, true, ""},
    };
    for (const auto& c : cases) {
        for (int code : {ERR_BOOTLOADER, ERR_REPLY_TIMEOUT, ERR_LINE_TOO_LONG, ERR_NO_GREETING}) {
            SCOPED_TRACE(testing::Message() << c.name << ", code " << code);
            FakeDevice d;
            d.stored = {{10, 0}, {24, 1}, {24, 2}};
            d.indexed = {{24, 3}};
            d.leavesAtBurn = c.leaves;
            d.comesBack = c.comesBack;
            FakeView v;
            UpdateMachine m(d, v);
            m.SetCatalogueIndex(0);
            m.SetSettingsSupported(c.settings);
            m.SetBootloaderMode(c.bootloaderMode);
            m.Begin();
            TickUntilEnd(m, code);
            EXPECT_EQ(m.ResultCode(), code);
            ASSERT_EQ(v.boxes.size(), 1u);
            EXPECT_EQ(v.boxes[0].text, wxString::Format("Code (%d)", code) + c.added);
            EXPECT_EQ(v.checks[PHASE_BURN], wxCHK_CHECKED);
            EXPECT_EQ(v.endResult, wxID_ABORT);
            EXPECT_TRUE(d.writes.empty());
        }
    }
}

// Code 30 says what is the matter, and only what helps: where it came from decides.
TEST_F(UpdateMachineTest, AmbiguousBurnTargetSaysWhatIsTrue)
{
    const wxString anotherRunning =
        "\nAnother device of this kind is in its boot loader: unplug it, or update it first.";
    const wxString twoWaiting =
        "\nTwo or more devices of this kind now wait in their boot loaders, and the tool cannot tell which is "
        "which: unplug all but one, then update it from the list.";
    const wxString unreachable =
        "\nThis device's boot loader reports a serial number that the tool cannot open, so the tool cannot "
        "update it";
    const wxString notWritten = "\nThe settings read from this device were not written back.";
    const struct {
        const char* name;
        bool bootloaderMode;
        bool reachable;
        bool fromBurner;  // the burner's result; else StartBurn refused
        bool settings;
        wxString text;    // after "Code (30)"
        int listed = 1;   // boot loaders the burner's link could open
    } cases[] = {
        {"refused before the restart request", false, true, false, true, anotherRunning},
        {"after the restart request", false, true, true, true,
         twoWaiting + notWritten + "\nSettings not written back (ids): 10"},
        {"after the restart request, no settings read", false, true, true, false, twoWaiting},
        {"a boot loader, refused at the start", true, true, false, true,
         "\nAnother device of this kind is in its boot loader: unplug it, then update this one."},
        {"a boot loader, from the burner", true, true, true, true,
         "\nAnother device of this kind is in its boot loader: unplug it, then update this one."},
        {"a boot loader the burner's link never reaches, another one listed", true, false, false, true,
         unreachable + ": the image would go into another device of this kind in its boot loader."},
        {"a boot loader the burner's link never reaches, alone", true, false, false, true, unreachable + ".", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice d;
        d.stored = {{10, 0}};
        if (!c.fromBurner) d.startResults = {ERR_BURN_TARGET_AMBIGUOUS};
        d.listedBurnTargets = c.listed;
        FakeView v;
        UpdateMachine m(d, v);
        m.SetCatalogueIndex(0);
        m.SetBootloaderMode(c.bootloaderMode);
        m.SetReachableByBurner(c.reachable);
        m.SetSettingsSupported(c.settings);
        m.Begin();
        TickUntilEnd(m, ERR_BURN_TARGET_AMBIGUOUS);
        ASSERT_EQ(v.boxes.size(), 1u);
        EXPECT_EQ(v.boxes[0].text, "Code (30)" + c.text);
        EXPECT_EQ(v.boxes[0].caption, "Error!");
        EXPECT_EQ(v.endResult, wxID_ABORT);
        EXPECT_TRUE(d.writes.empty());
    }
}

TEST_F(UpdateMachineTest, DeviceThatNeverComesBackGives50AfterTheCountdown)
{
    g_appTimings.bootWaitTicks = 7;
    device.stored = {{10, 0}, {140, 0}};
    onTick = [&](int state) {
        if (state == UPD_WAIT_BURN && machine.ResultCode() == 0) {
            machine.SetBurnResult(BURN_OK);
            device.connected = false;
        }
    };
    const std::vector<int> states = Run();
    EXPECT_EQ(Count(states, UPD_WAIT_BOOT), 8);  // the countdown's ticks and the one at 0
    EXPECT_EQ(machine.ResultCode(), ERR_NO_REBOOT);
    ASSERT_EQ(view.boxes.size(), 1u);
    // The image went onto the device, the settings did not come back: the box says which.
    EXPECT_TRUE(view.boxes[0].text.StartsWith("Code (50)\n"));
    EXPECT_TRUE(view.boxes[0].text.EndsWith("(ids): 10, 140")) << view.boxes[0].text;
    EXPECT_EQ(view.endResult, wxID_ABORT);
}

TEST_F(UpdateMachineTest, DeviceBackInTheTickTheCountdownReachesZeroCountsAsBack)
{
    g_appTimings.bootWaitTicks = 3;
    int bootTicks = 0;
    onTick = [&](int state) {
        if (state == UPD_WAIT_BURN && machine.ResultCode() == 0) {
            machine.SetBurnResult(BURN_OK);
            device.connected = false;
        }
        if (state == UPD_WAIT_BOOT && ++bootTicks == 4) device.connected = true;
    };
    Run();
    EXPECT_EQ(bootTicks, 4);
    EXPECT_EQ(view.endResult, wxID_OK);
    EXPECT_EQ(view.checks[PHASE_WAIT_BOOT], wxCHK_CHECKED);
}

TEST_F(UpdateMachineTest, RefusedWriteEndsTheWalkAndIsListedFirst)
{
    device.indexed = {{24, 3}};
    device.stored = {{12, 0}, {24, 0}, {24, 1}, {40, 0}, {150, 0}};
    device.failingWrites = {{24, 1}};
    Run();
    // One box for the refused pair; nothing queued behind it could reach the device, so
    // the walk stops there.
    EXPECT_EQ(device.writes, (std::vector<Pair>{{12, 0}, {24, 0}, {24, 1}}));
    ASSERT_EQ(view.boxes.size(), 2u);
    EXPECT_EQ(view.boxes[0].text, "Write abort at index 24");
    EXPECT_EQ(view.boxes[0].caption, "Error!");
    EXPECT_TRUE(view.boxes[0].parented);
    EXPECT_FALSE(Showed("Update Ok!"));
    EXPECT_NE(view.status, "Processing, Ok!");
    EXPECT_NE(view.checks[PHASE_WRITE], wxCHK_CHECKED);
    EXPECT_EQ(machine.ResultCode(), ERR_SETTINGS_NOT_WRITTEN);
    const Box& last = view.boxes.back();
    EXPECT_EQ(last.caption, "Error!");
    EXPECT_FALSE(last.parented);
    // Exactly the pairs not written, the refused one first; 12 and 24's element 0 came back.
    EXPECT_EQ(last.text, "Code (73)\nThe firmware was updated, but not every setting was written back.\n"
                         "Settings not written back (ids): 24, 40, 150");
    EXPECT_EQ(view.endResult, wxID_ABORT);
}

TEST_F(UpdateMachineTest, LateAcknowledgementsAreWaitedForAndNothingIsLost)
{
    const struct {
        const char* name;
        std::set<int> lateReads;
        std::set<Pair> lateWrites;
    } cases[] = {
        {"the first read", {3}, {}},
        {"the last reads", {201, 202, 203}, {}},
        {"reads in both ranges", {60, 120}, {}},
        {"writes", {}, {{4, 0}, {150, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice d;
        d.stored = {{4, 0}, {60, 0}, {120, 0}, {150, 0}, {202, 0}};
        d.lateReads = c.lateReads;
        d.lateWrites = c.lateWrites;
        FakeView v;
        UpdateMachine m(d, v);
        m.SetCatalogueIndex(0);
        m.Begin();
        TickUntilEnd(m, BURN_OK);
        EXPECT_EQ(d.reads, ReadOrder()) << "each id read once, in order";
        EXPECT_EQ(d.writes, (std::vector<Pair>{{4, 0}, {60, 0}, {120, 0}, {150, 0}, {202, 0}}));
        EXPECT_EQ(d.burnsStartedWithRequestsOpen, 0);
        ASSERT_EQ(v.boxes.size(), 1u);
        EXPECT_EQ(v.boxes[0].text, "Update Ok!");
        EXPECT_EQ(v.endResult, wxID_OK);
    }
}

TEST_F(UpdateMachineTest, ReadAcknowledgedButNeverAnsweredLeavesItsSettingUnmarked)
{
    device.stored = {{30, 0}, {31, 0}};
    device.silentReads = {30};
    Run();
    EXPECT_EQ(device.writes, (std::vector<Pair>{{31, 0}}));
    EXPECT_TRUE(Showed("Update Ok!"));
    EXPECT_EQ(view.endResult, wxID_OK);
}

TEST_F(UpdateMachineTest, BurnWaitsUntilEveryRequestIsAcknowledged)
{
    device.lastRequestStuck = true;  // a request of the read phase never gets through
    Run();
    EXPECT_EQ(device.reads.size(), 142u);
    EXPECT_EQ(device.burnsStarted, 0);
    EXPECT_EQ(machine.ResultCode(), ERR_READ_NOT_ACKNOWLEDGED);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, wxString::Format("Code (%d)", ERR_READ_NOT_ACKNOWLEDGED));
    EXPECT_EQ(view.endResult, wxID_ABORT);

    // A boot loader has no queue to wait for.
    FakeDevice d;
    d.lastRequestStuck = true;
    FakeView v;
    UpdateMachine m(d, v);
    m.SetBootloaderMode(true);
    m.SetCatalogueIndex(0);
    m.Begin();
    TickUntilEnd(m, BURN_OK, 10);
    EXPECT_EQ(d.burnsStarted, 1);
    EXPECT_EQ(v.endResult, wxID_OK);
}

TEST_F(UpdateMachineTest, BurnerThatIsNeverHeardFromEndsTheUpdate)
{
    device.stored = {{10, 0}};
    g_appTimings.burnSilenceLimitMs = -1;  // any silence is too long
    // No result comes while the update waits; one that comes once it has given up, before
    // its box, changes nothing.
    onTick = [this](int state) {
        if (state == UPD_ERROR) machine.SetBurnResult(BURN_OK);
    };
    Run();
    EXPECT_EQ(device.burnsStarted, 1);
    EXPECT_EQ(machine.ResultCode(), ERR_NO_BURN_RESULT);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, wxString::Format("Code (%d)", ERR_NO_BURN_RESULT));
    EXPECT_EQ(view.endResult, wxID_ABORT);
    EXPECT_TRUE(device.writes.empty());

    // Word from the burner starts its silence again.
    FakeDevice d;
    FakeView v;
    UpdateMachine m(d, v);
    m.SetCatalogueIndex(0);
    m.SetBootloaderMode(true);
    g_appTimings.burnSilenceLimitMs = 60000;
    m.Begin();
    for (int i = 0; i < 50 && m.Tick() >= 0; ++i) m.NoteBurnActivity();
    EXPECT_EQ(m.State(), UPD_WAIT_BURN);

    // So does every step the burner takes: a slow burn that only sends its lines is not
    // cut off, and one whose steps stop is.
    FakeDevice stepping;
    FakeView steppingView;
    UpdateMachine s(stepping, steppingView);
    s.SetCatalogueIndex(0);
    s.SetBootloaderMode(true);
    g_appTimings.burnSilenceLimitMs = -1;
    s.Begin();
    for (int i = 0; i < 50; ++i) {
        ++stepping.burnSteps;
        s.Tick();
    }
    EXPECT_EQ(s.State(), UPD_WAIT_BURN);
    s.Tick();
    EXPECT_EQ(s.ResultCode(), ERR_NO_BURN_RESULT);
}

TEST_F(UpdateMachineTest, LinkLostDuringWriteBackReportsWhatWasNotWritten)
{
    device.stored = {{5, 0}, {90, 0}, {160, 0}};
    device.marks = {{90, 0}};  // an id outside the read walk, marked by an earlier answer
    int writeTicks = 0;
    onTick = [&](int state) {
        if (state == UPD_WAIT_BURN && machine.ResultCode() == 0) machine.SetBurnResult(BURN_OK);
        if (state == UPD_WRITE_SETTINGS && ++writeTicks == 10) device.connected = false;
    };
    Run();
    EXPECT_EQ(device.writes, (std::vector<Pair>{{5, 0}}));
    EXPECT_EQ(machine.ResultCode(), ERR_SETTINGS_NOT_WRITTEN);
    EXPECT_TRUE(view.boxes.back().text.EndsWith("(ids): 90, 160")) << view.boxes.back().text;
    EXPECT_FALSE(Showed("Update Ok!"));
    EXPECT_EQ(view.endResult, wxID_ABORT);
}

TEST_F(UpdateMachineTest, CancelledLoginAfterTheBurnReportsTheUnwrittenSettings)
{
    device.stored = {{7, 0}};
    device.rightPassword = "pw";
    view.passwordAnswers = {wxString("pw"), std::nullopt};
    onTick = [&](int state) {
        if (state == UPD_LOGIN && machine.Busy() == BUSY_RUNNING && device.queries == 0)
            device.answer = PASSWORD_STATE_REQUIRED;
        if (state == UPD_WAIT_BURN && machine.ResultCode() == 0) {
            machine.SetBurnResult(BURN_OK);
            device.answer = PASSWORD_STATE_REQUIRED;  // the new firmware asks again
        }
    };
    Run();
    EXPECT_EQ(view.passwordQueries, 2);
    EXPECT_TRUE(device.writes.empty());
    EXPECT_EQ(machine.ResultCode(), ERR_SETTINGS_NOT_WRITTEN);
    EXPECT_TRUE(view.boxes.back().text.EndsWith("(ids): 7"));
    EXPECT_EQ(view.endResult, wxID_ABORT);
}

TEST_F(UpdateMachineTest, DeviceWithoutSettingsSupportSkipsReadAndWriteBack)
{
    machine.SetSettingsSupported(false);
    const std::vector<int> states = Run();
    EXPECT_TRUE(device.reads.empty());
    EXPECT_TRUE(device.writes.empty());
    EXPECT_EQ(Count(states, UPD_READ_SETTINGS), 0);
    EXPECT_EQ(Count(states, UPD_WRITE_SETTINGS), 0);
    EXPECT_EQ(device.queries, 2);
    EXPECT_TRUE(Showed("Update Ok!"));
    EXPECT_EQ(view.endResult, wxID_OK);
}

TEST_F(UpdateMachineTest, NothingMarkedStillWalksEveryIdWithAnEmptyGauge)
{
    const std::vector<int> states = Run();
    EXPECT_EQ(view.writeRange, 0);
    EXPECT_EQ(Count(states, UPD_WRITE_SETTINGS), 1 + 199 + 1);
    EXPECT_TRUE(device.writes.empty());
    EXPECT_TRUE(Showed("Update Ok!"));
}

TEST_F(UpdateMachineTest, MaintenanceStateZeroGivesTheNoteInsteadOfTheSuccessBox)
{
    device.maintenance = 0;
    Run();
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, "Update OK, but the device needs maintenance!");
    EXPECT_EQ(view.boxes[0].caption, "Note!");
    EXPECT_EQ(view.boxes[0].style, wxOK | wxCENTRE | wxICON_EXCLAMATION);
    EXPECT_EQ(view.endResult, wxID_OK);
}
