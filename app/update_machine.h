#pragma once
// The update of one device as a state machine: login, settings read, burn, wait for the
// restart, second login, write-back and report. The update dialog drives it with its
// UpdateTimer, one Tick per timer event, and lends it the device (UpdateDevice) and its
// controls and boxes (UpdateView), so that the machine can be tested without either.

#include <cstdint>
#include <vector>

#include <wx/checkbox.h>
#include <wx/string.h>

#include "link/burner.h"
#include "link/firmware_catalog_entry.h"

class oxr_device;

// States of the update.
enum UpdateState {
    UPD_LOGIN = 1,            // start a login
    UPD_QUERY_PASSWORD = 2,   // ask the device for its password state
    UPD_WAIT_PASSWORD = 3,    // wait for the answer; ask for a password; choose the next phase
    UPD_READ_SETTINGS = 4,    // read the settings, one id per tick
    UPD_WRITE_SETTINGS = 5,   // write the marked settings back, one (id, element) pair per tick
    UPD_IDLE = 6,             // initial and final state: end the dialog
    UPD_SELECT_FIRMWARE = 7,  // hand the catalogue entry to the device object
    UPD_WAIT_BURN = 8,        // wait for the burner's result
    UPD_START_BURN = 9,       // start the burner thread
    UPD_WAIT_BOOT = 10,       // wait for the device to come back after the burn
    UPD_FINISH = 11,          // report success
    UPD_ERROR = 12,           // report an error and end the dialog
};

// What the dialog is doing, as far as the update is concerned.
enum BusyState {
    BUSY_IDLE = 0,       // no update running
    BUSY_RUNNING = 1,    // update started (also set by "Exit")
    BUSY_REBOOTED = 2,   // the device came back after the burn
};

// Result codes of an update beside the burner's own (BURN_OK and its failures, which
// pass through unchanged). 0 is pending.
enum UpdateResult {
    UPDATE_PENDING = 0,
    ERR_NO_REBOOT = 50,                 // the device did not come back after the burn
    ERR_READ_LINK_LOST = 70,            // the link was gone while the settings were read
    ERR_NO_PASSWORD_ANSWER = 71,        // the device never answered the password-state query
    ERR_READ_NOT_ACKNOWLEDGED = 72,     // a settings read was not acknowledged; nothing burned
    ERR_SETTINGS_NOT_WRITTEN = 73,      // not every setting was written back after the burn
    ERR_FIRMWARE_REJECTED = 254,        // the device object refused the package image
};

// The check boxes of the four phases.
enum UpdatePhase { PHASE_READ, PHASE_BURN, PHASE_WAIT_BOOT, PHASE_WRITE };

// The device operations an update uses. Each returns what the device object's operation
// of the same name returns.
class UpdateDevice {
public:
    virtual ~UpdateDevice() = default;
    virtual void SetPasswordState(uint8_t state) = 0;
    virtual int QueryPasswordState() = 0;
    virtual uint8_t GetPasswordState() = 0;
    virtual int SendPassword(const wxString& password) = 0;
    virtual int ReadSetting(uint8_t id) = 0;
    virtual bool IsConnected() = 0;
    // Whether the bus lists the device under the serial text it was found with, that is
    // running its firmware; its own link may not have noticed yet that it left.
    virtual bool StillListed() = 0;
    // Whether the device was seen to leave since the burn started: its own link tried to
    // open it again and it was not there, or the burner's link reached a boot loader that
    // passed the burner's look. It may be listed again since.
    virtual bool SeenLeaving() = 0;
    virtual uint8_t MarkedCount() = 0;
    virtual int IndexedCount(int id) = 0;
    virtual bool IsMarked(int id, int index) = 0;
    virtual void Unmark(int id, int index) = 0;
    virtual int WriteScalar(int id) = 0;
    virtual int WriteIndexed(int id, int index) = 0;
    virtual bool SelectFirmware(const FirmwareCatalogEntry* entry) = 0;
    virtual int StartBurn() = 0;
    // The boot loaders listed under the serial text that the burner's link asks for: the
    // devices it could open.
    virtual int ListedBurnTargets() = 0;
    // The steps the started burner has taken so far; it adds to them while it runs.
    virtual uint32_t BurnSteps() = 0;
    virtual int GetMaintenanceState() = 0;
    // Waits up to timeoutMs until every request sent so far has been acknowledged: 0
    // when they have been, -1 when not.
    virtual int WaitAllAcknowledged(uint32_t timeoutMs) = 0;
};

// The operations of a device object; a null object fails every request and sends nothing.
class DeviceObjectUpdate : public UpdateDevice {
public:
    explicit DeviceObjectUpdate(oxr_device* device) : m_device(device) {}
    void SetDevice(oxr_device* device) { m_device = device; }
    void SetPasswordState(uint8_t state) override;
    int QueryPasswordState() override;
    uint8_t GetPasswordState() override;
    int SendPassword(const wxString& password) override;
    int ReadSetting(uint8_t id) override;
    bool IsConnected() override;
    bool StillListed() override;
    bool SeenLeaving() override;
    uint8_t MarkedCount() override;
    int IndexedCount(int id) override;
    bool IsMarked(int id, int index) override;
    void Unmark(int id, int index) override;
    int WriteScalar(int id) override;
    int WriteIndexed(int id, int index) override;
    bool SelectFirmware(const FirmwareCatalogEntry* entry) override;
    int StartBurn() override;
    int ListedBurnTargets() override;
    uint32_t BurnSteps() override;
    int GetMaintenanceState() override;
    int WaitAllAcknowledged(uint32_t timeoutMs) override;

private:
    oxr_device* m_device;
};

// What an update shows and asks through its dialog.
class UpdateView {
public:
    virtual ~UpdateView() = default;
    virtual void SetPhaseCheck(UpdatePhase phase, wxCheckBoxState state) = 0;
    virtual void ShowReadPercent(int percent) = 0;
    virtual void SetWriteRange(int range) = 0;
    virtual void ShowWriteProgress(int value) = 0;
    virtual void SetStatus(const wxString& text) = 0;
    // Asks the user for the device's password. True with the typed text, false when the
    // user cancelled.
    virtual bool AskPassword(wxString& password) = 0;
    // A modal message box; parented boxes have the update dialog as parent.
    virtual void ShowMessage(const wxString& text, const wxString& caption, long style, bool parented) = 0;
    virtual void EnableExit() = 0;
    // Ends the dialog with the modal result given.
    virtual void EndUpdate(int modalResult) = 0;
    // Blocks the GUI thread for ms milliseconds.
    virtual void Block(uint32_t ms) = 0;
};

class UpdateMachine {
public:
    UpdateMachine(UpdateDevice& device, UpdateView& view);

    // Starts an update in UPD_SELECT_FIRMWARE (boot loader) or UPD_LOGIN; busy becomes
    // BUSY_RUNNING. Returns the delay of the first tick in ms.
    uint32_t Begin();
    // Starts an update at the login whatever the mode (the dialog's start operation).
    uint32_t BeginLogin();
    // One tick. Returns the delay of the next tick in ms, or -1 when the machine has
    // ended the dialog (no next tick).
    int Tick();
    // Takes the burner's result (EVT_LINK_RESULT) while the update waits for it; one that
    // comes after the update gave up changes nothing.
    void SetBurnResult(int code);
    // The burner was heard from (progress, its link): its silence starts again.
    void NoteBurnActivity();

    void SetBootloaderMode(bool on) { m_bootloaderMode = on; }
    // Whether the burner's link could open the device at all: false for a device listed
    // in its boot loader under another serial text than the one the link asks for.
    void SetReachableByBurner(bool on) { m_reachableByBurner = on; }
    void SetCatalogueIndex(int index) { m_catalogueIndex = index; }
    void SetSettingsSupported(bool on) { m_settingsSupported = on; }
    void SetBusy(BusyState busy) { m_busy = busy; }

    int State() const { return m_state; }
    BusyState Busy() const { return m_busy; }
    int ResultCode() const { return m_resultCode; }
    bool SettingsSupported() const { return m_settingsSupported; }
    bool BootloaderMode() const { return m_bootloaderMode; }
    uint32_t BootWaitTicks() const { return m_bootWaitTicks; }
    uint32_t WriteCount() const { return m_writeCount; }
    uint32_t ReadDone() const { return m_readDone; }

    // The text of the error box for the present result code: "Code (n)", and, once the
    // device was told to restart, what became of the settings read from it: the ids
    // that were not written back; for a burn refused because another boot loader could
    // take the image, what is the matter and what to do about it.
    wxString ErrorText();
    // Ids not written back: the one whose write the device refused first, then those
    // that still hold a marked element, in order.
    std::vector<int> UnwrittenIds();

private:
    void TickLogin();
    void TickWaitPassword();
    void TickReadSettings();
    // Reads one setting: whether the device acknowledged the read, late or not.
    bool ReadAcknowledged(uint32_t id);
    // Waits a bounded time more for the request that was not acknowledged in its own
    // wait: whether it (and every request before it) has been acknowledged now.
    bool LateAcknowledgement();
    void TickWriteSettings();
    void TickWaitBurn();
    int TickWaitBoot();
    void Fail(int code);
    // The box's lines on what became of the settings read, once the device was told to
    // restart; empty while the device still holds them or none are left unwritten.
    wxString SettingsLeftText();
    // The lead given and the ids not written back, each on a line of its own; empty when
    // every setting was written.
    wxString IdsLine(const wxString& lead);

    UpdateDevice& m_device;
    UpdateView& m_view;

    int m_state = UPD_IDLE;
    BusyState m_busy = BUSY_IDLE;
    int m_resultCode = 0;
    bool m_settingsSupported = true;  // read and write back unless the device says otherwise
    bool m_bootloaderMode = false;
    bool m_reachableByBurner = true;
    int m_catalogueIndex = -1;
    bool m_cancelled = false;         // the user cancelled the password query
    bool m_burned = false;            // the burner reported success
    bool m_burnStarted = false;       // the burner runs: a device in normal mode was told to restart

    uint32_t m_passwordRetries = 0;
    int m_readPhase = 99;
    int m_writePhase = 99;
    uint32_t m_readIndex = 0;
    uint32_t m_readTotal = 0;
    uint32_t m_readDone = 0;
    uint32_t m_readPercent = 0;
    uint32_t m_writeIndex = 0;
    uint32_t m_writeElement = 0;
    uint32_t m_writeTotal = 0;
    uint32_t m_writeCount = 0;
    uint32_t m_bootWaitTicks = 0;
    int m_refusedWrite = -1;       // id whose write was never acknowledged; -1 none
    int64_t m_burnHeardMs = 0;     // when the burner was last heard from
    uint32_t m_burnSteps = 0;      // its steps then
};
