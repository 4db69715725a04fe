#pragma once
// A device of any of the seven classes in normal mode, with the settings store an update
// carries across: it answers what SimFamilyDevice answers, answers a settings read
// [0x03, id] of an id its class has with [id, value] (a scalar) or one [id, index,
// element] per element (an indexed setting), in the layout of the class's own write,
// and stores every write [0x01, id, value] / [0x02, id, index, element] it receives.
//
// It may be protected by a password (message 76 says "required" until the right
// password command [0x2C, 0x55, field] arrives; a wrong one changes nothing), and a
// fifth-generation device can report its maintenance state (message 68) when asked for
// extra information [0x1B, 0x01].
//
// On the enter-boot-loader command it leaves the bus and comes back as a SimBootloader
// with its class's boot-loader serial and greeting. Once the burn is over, the boot
// loader restarts into this same device (same serial, same store object), now running
// the firmware whose identifier the burned image's S0 header carries. Like a real
// update, the new firmware starts with its settings at factory values (all zero), so a
// setting the tool did not write back shows as lost.
//
// Faults: the restart request lost, reads acknowledged but never answered, writes never acknowledged, reads lost
// on the way (their first copies), reads and writes acknowledged late, leaving the bus
// at the n-th read or write or at a line of the burn, coming back late or never.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/sim_bootloader.h"
#include "tests/sim/sim_family_device.h"
#include "tests/sim/sim_settings_layout.h"

namespace sim {

// A store of settings: per id the value bytes of each element in the layout of the
// class's write (one element for a scalar).
using SettingValues = std::map<int, std::vector<Bytes>>;

// The value FillDistinct gives element (0 for a scalar) of setting id in a class.
Bytes FillValue(int classIndex, int id, int element, unsigned seed);

// How the device comes back after the burn.
enum class ComeBack { AT_ONCE, AFTER_DELAY, NEVER };

// The boot-loader greeting and serial of a class index (see SIM_CLASS_PRODUCT_IDS).
std::string BootloaderGreeting(int classIndex);
std::wstring BootloaderSerial(int classIndex);

class SimSettingsDevice : public SimFamilyDevice {
public:
    // setup.productId must be one of the seven classes' product ids.
    explicit SimSettingsDevice(const FamilyDeviceSetup& setup);
    ~SimSettingsDevice() override;

    int ClassIndex() const { return m_class; }
    // As SimFamilyDevice's; this device acknowledges frames itself (so that it can
    // refuse single writes), so call this one, not the base's.
    void SetAnswers(FamilyAnswers answers);

    // --- settings store
    // Fills every setting of the class with a value of its own that the class's checks
    // accept and that a correct tool carries across an update byte for byte (texts in
    // the padded form the class writes, flags 0 or 1, bit fields within their bits,
    // counts, limits and constants as the class writes them). Different seeds give
    // different values.
    void FillDistinct(unsigned seed = 1);
    // Every setting at its factory value (all bytes zero).
    void ResetSettings();
    SettingValues Settings() const;
    // The value bytes of one element (0 for a scalar); empty when the class has no such.
    Bytes Setting(int id, int element = 0) const;
    // Whether the new firmware starts with factory settings (default true).
    void SetResetOnRestart(bool on);

    // Write commands received (0x01 and 0x02, every try), in arrival order.
    std::vector<Bytes> Writes() const;
    // Ids of the read commands received, in arrival order.
    std::vector<int> Reads() const;
    // Writes whose id, index or length does not fit the class's layout (not stored).
    int MalformedWrites() const;

    // --- login
    // A password (at most 16 characters, one byte each); empty: none (the default).
    void SetPassword(const std::string& password);
    bool LoggedIn() const;
    // Fifth generation: the state reported as message 68 in answer to [0x1B, 0x01];
    // nullopt (the default) sends nothing.
    void SetMaintenanceState(std::optional<uint32_t> state);

    // --- boot loader and restart
    // Called with every boot loader this device becomes, before it is plugged (for
    // scripts, greeting modes).
    void SetBootloaderSetup(std::function<void(SimBootloader&)> setup);
    // The boot loader of the latest burn; null before the first.
    std::shared_ptr<SimBootloader> Bootloader() const;
    void SetComeBack(ComeBack mode, int delayMs = 0);
    // The identifier the device runs after the burn in place of the image's S0 text.
    void SetFirmwareAfterBurn(const std::string& firmwareId);
    // Times the device has come back from its boot loader.
    int Restarts() const;
    // Called on the enter-boot-loader command, before the device leaves the bus (a test
    // may plug other devices then). false loses the command: the device goes on running
    // its firmware.
    void SetOnRestartRequest(std::function<bool()> hook);
    // Leaves the bus now as on a restart request, whenever a test says so, but its boot
    // loader (made and set up as on a restart) is not plugged: the test plugs it when it
    // means it to appear.
    std::shared_ptr<SimBootloader> LeaveForBootloader();

    // --- faults
    // Reads of these ids (or of every id) are acknowledged but never answered.
    void SetSilentReads(const std::set<int>& ids);
    void SetAllReadsSilent(bool on);
    // Writes of these ids are never acknowledged (nor stored).
    void SetRefusedWrites(const std::set<int>& ids);
    // The first copies of the read of an id (as many as given) are lost on the way: not
    // seen, not acknowledged. The link's resend of the frame gets through.
    void SetLostReads(const std::map<int, int>& copiesById);
    // Reads and writes of these ids are acknowledged (and answered or stored) delayMs
    // after they arrive, as by a busy device, on a thread of the device's own.
    void SetLateAcknowledgements(const std::set<int>& ids, int delayMs);
    // Leaves the bus when the n-th read (or write) command arrives, counted from 1 over
    // the device's life, without acknowledging it; 0 turns it off.
    void UnplugOnRead(int n);
    void UnplugOnWrite(int n);
    // The boot loader leaves the bus when the line of this index (from 0) arrives;
    // -1 turns it off.
    void UnplugDuringBurn(int lineIndex);

    // Used by the boot loader: the burn is over and it has left the bus.
    void BootloaderRestarted(const std::vector<std::string>& lines);

protected:
    void OnFrame(const ReceivedFrame& frame) override;

private:
    void EnterBootloader();
    void AnswerRead(int id);
    void StoreWrite(const Bytes& payload);
    void ComeBackNow();
    // Acknowledges a read or write and answers or stores it (ackOnly: only the former).
    void TakeSettingCommand(const Bytes& payload, bool ackOnly);
    void RunLateAcknowledgements();

    const int m_class;
    FamilyAnswers m_answers;
    SettingValues m_store;
    bool m_resetOnRestart = true;
    std::vector<Bytes> m_writes;
    std::vector<int> m_reads;
    int m_malformed = 0;
    Bytes m_passwordField;  // empty: no password
    bool m_loggedIn = false;
    std::optional<uint32_t> m_maintenance;
    std::function<void(SimBootloader&)> m_bootloaderSetup;
    std::function<bool()> m_onRestartRequest;
    std::shared_ptr<SimBootloader> m_bootloader;
    ComeBack m_comeBack = ComeBack::AT_ONCE;
    int m_comeBackDelayMs = 0;
    std::string m_firmwareAfterBurn;
    int m_restarts = 0;
    std::set<int> m_silentReads;
    bool m_allReadsSilent = false;
    std::set<int> m_refusedWrites;
    int m_unplugOnRead = 0;
    int m_unplugOnWrite = 0;
    int m_unplugDuringBurn = -1;
    std::map<int, int> m_lostReads;
    std::set<int> m_lateIds;
    int m_lateDelayMs = 0;

    // Late acknowledgements wait on a thread of their own, in arrival order.
    struct Late {
        std::chrono::steady_clock::time_point due;
        Bytes payload;
        bool ackOnly;
    };
    std::thread m_lateThread;
    std::mutex m_lateMutex;
    std::condition_variable m_lateWake;
    std::deque<Late> m_late;
    bool m_lateStop = false;

    // The delayed return runs on a thread of its own; the destructor cancels and joins it.
    std::thread m_returnThread;
    std::mutex m_returnMutex;
    std::condition_variable m_returnCancel;
    bool m_returnCancelled = false;
};

}  // namespace sim
