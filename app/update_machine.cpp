#include "app/update_machine.h"

#include <wx/defs.h>

#include "app/app_timing.h"
#include "devices/oxr_device.h"
#include "devices/device_commands.h"
#include "firmware/firmware_catalogue.h"
#include "link/burn_target.h"
#include "link/platform.h"

namespace {

// The ids the read walks: 3 to 60, then 120 to 203; 142 reads after one initialising
// tick.
constexpr uint32_t READ_FIRST = 3;
constexpr uint32_t READ_FIRST_END = 60;
constexpr uint32_t READ_SECOND = 120;
constexpr uint32_t READ_LAST = 203;
constexpr uint32_t READ_TOTAL = 143;
// The ids the write-back walks.
constexpr uint32_t WRITE_FIRST = 4;
constexpr uint32_t WRITE_LAST = 202;
constexpr int PHASE_INIT = 99;

}  // namespace

void DeviceObjectUpdate::SetPasswordState(uint8_t state)
{
    if (m_device) m_device->SetPasswordState(state);
}
int DeviceObjectUpdate::QueryPasswordState() { return m_device ? m_device->QueryPasswordState() : -1; }
uint8_t DeviceObjectUpdate::GetPasswordState()
{
    return m_device ? m_device->GetPasswordState() : static_cast<uint8_t>(PASSWORD_STATE_PENDING);
}
int DeviceObjectUpdate::SendPassword(const wxString& password)
{
    return m_device ? m_device->SendPassword(password) : -1;
}
int DeviceObjectUpdate::ReadSetting(uint8_t id) { return m_device ? m_device->ReadSetting(id) : -1; }
bool DeviceObjectUpdate::IsConnected() { return m_device && m_device->IsConnected(); }
bool DeviceObjectUpdate::StillListed() { return m_device && ::StillListed(m_device->Record()); }
bool DeviceObjectUpdate::SeenLeaving() { return m_device && m_device->LeftSinceBurn(); }
uint8_t DeviceObjectUpdate::MarkedCount() { return m_device ? m_device->MarkedCount() : 0; }
int DeviceObjectUpdate::IndexedCount(int id) { return m_device ? m_device->IndexedCount(id) : 0; }
bool DeviceObjectUpdate::IsMarked(int id, int index) { return m_device && m_device->IsMarked(id, index); }
void DeviceObjectUpdate::Unmark(int id, int index)
{
    if (m_device) m_device->Unmark(id, index);
}
int DeviceObjectUpdate::WriteScalar(int id) { return m_device ? m_device->WriteScalar(id) : -1; }
int DeviceObjectUpdate::WriteIndexed(int id, int index) { return m_device ? m_device->WriteIndexed(id, index) : -1; }
bool DeviceObjectUpdate::SelectFirmware(const FirmwareCatalogEntry* entry)
{
    return m_device && m_device->SelectFirmware(entry);
}
int DeviceObjectUpdate::StartBurn() { return m_device ? m_device->StartBurn() : ERR_BOOTLOADER; }
int DeviceObjectUpdate::ListedBurnTargets()
{
    return m_device ? CountBurnTargets(m_device->Record().productId, m_device->BootloaderSerial()) : 0;
}
uint32_t DeviceObjectUpdate::BurnSteps() { return m_device ? m_device->GetBurnSteps() : 0; }
int DeviceObjectUpdate::GetMaintenanceState() { return m_device ? m_device->GetMaintenanceState() : -1; }
int DeviceObjectUpdate::WaitAllAcknowledged(uint32_t timeoutMs)
{
    return m_device ? m_device->WaitAllAcknowledged(timeoutMs) : -1;
}

UpdateMachine::UpdateMachine(UpdateDevice& device, UpdateView& view) : m_device(device), m_view(view) {}

uint32_t UpdateMachine::Begin()
{
    m_busy = BUSY_RUNNING;
    m_state = m_bootloaderMode ? UPD_SELECT_FIRMWARE : UPD_LOGIN;
    return g_appTimings.updateFirstTickMs;
}

uint32_t UpdateMachine::BeginLogin()
{
    m_busy = BUSY_RUNNING;
    m_state = UPD_LOGIN;
    return g_appTimings.updateFirstTickMs;
}

int UpdateMachine::Tick()
{
    switch (m_state) {
    case UPD_LOGIN:
        TickLogin();
        break;
    case UPD_QUERY_PASSWORD:
        m_device.QueryPasswordState();
        m_state = UPD_WAIT_PASSWORD;
        break;
    case UPD_WAIT_PASSWORD:
        TickWaitPassword();
        break;
    case UPD_READ_SETTINGS:
        TickReadSettings();
        break;
    case UPD_WRITE_SETTINGS:
        TickWriteSettings();
        break;
    case UPD_IDLE:
        m_view.EnableExit();
        m_busy = BUSY_IDLE;
        m_view.EndUpdate(m_cancelled ? wxID_CANCEL : wxID_OK);
        return -1;
    case UPD_SELECT_FIRMWARE: {
        const bool inPackage = m_catalogueIndex >= 0 && m_catalogueIndex < FIRMWARE_COUNT;
        if (inPackage && m_device.SelectFirmware(&firmwareCatalogue[m_catalogueIndex])) {
            m_state = UPD_START_BURN;
        } else {
            Fail(ERR_FIRMWARE_REJECTED);
        }
        break;
    }
    case UPD_START_BURN: {
        // The restart into the boot loader goes out directly, past the link's queue: a
        // request still unacknowledged there would reach the new firmware instead, a read
        // answered with factory values.
        if (!m_bootloaderMode && m_device.WaitAllAcknowledged(g_appTimings.lateAckWaitMs) != 0) {
            m_busy = BUSY_IDLE;
            Fail(ERR_READ_NOT_ACKNOWLEDGED);
            break;
        }
        const int r = m_device.StartBurn();
        m_resultCode = r;
        if (r == BURN_OK) {
            m_resultCode = UPDATE_PENDING;
            m_burnStarted = true;
            NoteBurnActivity();
            m_state = UPD_WAIT_BURN;
        } else if (r != 0) {
            m_state = UPD_ERROR;
        }
        break;
    }
    case UPD_WAIT_BURN:
        TickWaitBurn();
        break;
    case UPD_WAIT_BOOT:
        return TickWaitBoot();
    case UPD_FINISH:
        m_state = UPD_IDLE;
        m_view.SetStatus("Processing, Ok!");
        if (m_device.GetMaintenanceState() == 0) {
            m_view.ShowMessage("Update OK, but the device needs maintenance!", "Note!",
                               wxOK | wxCENTRE | wxICON_EXCLAMATION, true);
        } else {
            m_view.ShowMessage("Update Ok!", "Succeeded!", wxOK | wxCENTRE, true);
        }
        break;
    case UPD_ERROR:
        m_view.ShowMessage(ErrorText(), "Error!", wxOK | wxCENTRE, false);
        m_state = UPD_IDLE;
        m_view.EndUpdate(wxID_ABORT);
        return -1;
    default:
        break;
    }
    return static_cast<int>(g_appTimings.updateTickMs);
}

void UpdateMachine::SetBurnResult(int code)
{
    // A result after the update gave up (its own 74, or an error whose box is still to
    // come) would replace the code that box must show.
    if (m_state == UPD_WAIT_BURN && m_resultCode == UPDATE_PENDING) m_resultCode = code;
}

void UpdateMachine::NoteBurnActivity()
{
    m_burnHeardMs = MonotonicMs();
}

void UpdateMachine::Fail(int code)
{
    m_resultCode = code;
    m_state = UPD_ERROR;
}

void UpdateMachine::TickLogin()
{
    m_passwordRetries = 0;
    m_device.SetPasswordState(PASSWORD_STATE_PENDING);
    m_state = UPD_QUERY_PASSWORD;
}

void UpdateMachine::TickWaitPassword()
{
    const uint8_t state = m_device.GetPasswordState();
    if (state == PASSWORD_STATE_OPEN) {
        if (m_busy != BUSY_REBOOTED) {
            if (m_settingsSupported) {
                m_readPhase = PHASE_INIT;
                m_view.SetPhaseCheck(PHASE_READ, wxCHK_UNDETERMINED);
                m_state = UPD_READ_SETTINGS;
            } else {
                m_state = UPD_SELECT_FIRMWARE;
            }
        } else if (m_settingsSupported) {
            m_writePhase = PHASE_INIT;
            m_state = UPD_WRITE_SETTINGS;
        } else {
            m_state = UPD_FINISH;
        }
        return;
    }
    if (state == PASSWORD_STATE_REQUIRED) {
        m_device.SetPasswordState(PASSWORD_STATE_PENDING);
        m_passwordRetries = 0;
        wxString password;
        if (m_view.AskPassword(password)) {
            m_device.SendPassword(password);
            m_state = UPD_LOGIN;
        } else if (m_burned && !UnwrittenIds().empty()) {
            // After the burn a cancelled login leaves the read settings unwritten: say so.
            Fail(ERR_SETTINGS_NOT_WRITTEN);
        } else {
            m_cancelled = true;
            m_state = UPD_IDLE;
        }
        return;
    }
    ++m_passwordRetries;
    if (m_passwordRetries > g_appTimings.passwordPollLimit) {
        Fail(ERR_NO_PASSWORD_ANSWER);
    } else if (g_appTimings.passwordRequeryPolls != 0 && m_passwordRetries % g_appTimings.passwordRequeryPolls == 0) {
        m_state = UPD_QUERY_PASSWORD;
    }
}

void UpdateMachine::TickReadSettings()
{
    bool acknowledged = true;
    switch (m_readPhase) {
    case PHASE_INIT:
        m_readIndex = READ_FIRST;
        m_readTotal = READ_TOTAL;
        m_readPhase = 0;
        m_readDone = 0;
        m_readPercent = 0;
        break;
    case 0:
        acknowledged = ReadAcknowledged(m_readIndex);
        if (m_readIndex < READ_FIRST_END) {
            ++m_readIndex;
        } else {
            m_readIndex = READ_SECOND;
            m_readPhase = 1;
        }
        break;
    case 1:
        acknowledged = ReadAcknowledged(m_readIndex);
        if (m_readIndex < READ_LAST) {
            ++m_readIndex;
        } else {
            m_view.SetPhaseCheck(PHASE_READ, wxCHK_CHECKED);
            m_state = UPD_SELECT_FIRMWARE;
        }
        break;
    default:
        break;
    }
    ++m_readDone;
    const uint32_t percent = m_readDone * 100 / m_readTotal;
    if (percent != m_readPercent) {
        m_readPercent = percent;
        m_view.ShowReadPercent(static_cast<int>(percent));
    }
    if (!m_device.IsConnected()) {
        m_busy = BUSY_IDLE;
        Fail(ERR_READ_LINK_LOST);
    } else if (!acknowledged) {
        // A read that never got through leaves its setting unread, and the burn would
        // lose it: stop while the device still holds it.
        m_busy = BUSY_IDLE;
        Fail(ERR_READ_NOT_ACKNOWLEDGED);
    }
}

bool UpdateMachine::ReadAcknowledged(uint32_t id)
{
    return m_device.ReadSetting(static_cast<uint8_t>(id)) == 0 || LateAcknowledgement();
}

bool UpdateMachine::LateAcknowledgement()
{
    // A request that was not acknowledged in its own wait stays at the head of the
    // link's queue and goes again every few seconds: a slow device or a lost frame still
    // gets it through, and the next request could not overtake it anyway. A link that is
    // gone sends nothing: its loss is the update's answer.
    if (!m_device.IsConnected()) return false;
    return m_device.WaitAllAcknowledged(g_appTimings.lateAckWaitMs) == 0;
}

void UpdateMachine::TickWriteSettings()
{
    if (m_writePhase == PHASE_INIT) {
        m_writePhase = 0;
        m_writeCount = 0;
        m_writeElement = 0;
        m_writeIndex = WRITE_FIRST;
        m_writeTotal = m_device.MarkedCount();
        m_refusedWrite = -1;
        m_view.SetWriteRange(static_cast<int>(m_writeTotal));
        return;
    }
    if (m_writePhase != 0) return;
    if (m_writeIndex > WRITE_LAST) {
        m_view.SetPhaseCheck(PHASE_WRITE, wxCHK_CHECKED);
        m_state = UPD_FINISH;
        return;
    }
    if (!m_device.IsConnected()) {
        // Every write would fail after its full wait; what is still marked is reported.
        Fail(ERR_SETTINGS_NOT_WRITTEN);
        return;
    }
    const int id = static_cast<int>(m_writeIndex);
    const int element = static_cast<int>(m_writeElement);
    const int n = m_device.IndexedCount(id);
    if (m_device.IsMarked(id, element)) {
        int err = n == 0 ? m_device.WriteScalar(id) : m_device.WriteIndexed(id, element);
        if (err != 0 && LateAcknowledgement()) err = 0;
        if (err != 0) {
            m_view.ShowMessage(wxString::Format("Write abort at index %u", m_writeIndex), "Error!",
                               wxOK | wxCENTRE, true);
            m_refusedWrite = id;
        }
        m_device.Unmark(id, element);
        ++m_writeCount;
        if (err != 0) {
            // Every later write would queue behind the refused one and never reach the
            // device: stop here and report what was not written.
            Fail(ERR_SETTINGS_NOT_WRITTEN);
            return;
        }
    }
    if (n <= 0 || element >= n - 1) {
        ++m_writeIndex;
        m_writeElement = 0;
    } else {
        ++m_writeElement;
    }
    m_view.ShowWriteProgress(static_cast<int>(m_writeTotal) - m_device.MarkedCount());
}

void UpdateMachine::TickWaitBurn()
{
    if (m_resultCode == UPDATE_PENDING) {
        // A running burner takes a step at least every few seconds, however long the burn
        // as a whole; a burner that falls silent for far longer no longer runs.
        const uint32_t steps = m_device.BurnSteps();
        if (steps != m_burnSteps) {
            m_burnSteps = steps;
            NoteBurnActivity();
        } else if (MonotonicMs() - m_burnHeardMs > g_appTimings.burnSilenceLimitMs) {
            Fail(ERR_NO_BURN_RESULT);
        }
        return;
    }
    if (m_resultCode == BURN_OK) {
        m_burned = true;
        if (m_bootloaderMode) {
            m_state = UPD_FINISH;
        } else {
            m_bootWaitTicks = g_appTimings.bootWaitTicks;
            m_state = UPD_WAIT_BOOT;
        }
    } else {
        m_state = UPD_ERROR;
    }
    m_view.SetPhaseCheck(PHASE_BURN, wxCHK_CHECKED);
}

int UpdateMachine::TickWaitBoot()
{
    if (m_device.IsConnected()) {
        m_busy = BUSY_REBOOTED;
        m_view.SetPhaseCheck(PHASE_WAIT_BOOT, wxCHK_CHECKED);
        m_state = UPD_LOGIN;
        m_view.Block(g_appTimings.rebootSettleMs);
    } else if (m_bootWaitTicks == 0) {
        Fail(ERR_NO_REBOOT);
    } else {
        --m_bootWaitTicks;
    }
    return static_cast<int>(g_appTimings.updateTickMs);
}

std::vector<int> UpdateMachine::UnwrittenIds()
{
    std::vector<int> ids;
    if (m_refusedWrite >= 0) ids.push_back(m_refusedWrite);
    if (!m_settingsSupported) return ids;
    for (int id = WRITE_FIRST; id <= static_cast<int>(WRITE_LAST); ++id) {
        if (id == m_refusedWrite) continue;
        const int n = m_device.IndexedCount(id);
        for (int element = 0; element < (n > 0 ? n : 1); ++element) {
            if (m_device.IsMarked(id, element)) {
                ids.push_back(id);
                break;
            }
        }
    }
    return ids;
}

wxString UpdateMachine::SettingsLeftText()
{
    const char* const notWritten = "The settings read from this device were not written back.";
    if (m_burned && !m_bootloaderMode) {
        return IdsLine("The firmware was updated, but not every setting was written back.");
    }
    if (m_bootloaderMode || !m_burnStarted || !m_settingsSupported) return wxString();
    // Both wait in their boot loaders, and either may be this device.
    if (m_resultCode == ERR_BURN_TARGET_AMBIGUOUS) return IdsLine(notWritten);
    const bool listed = m_device.StillListed();
    // Still listed and never seen to leave: the restart request was lost, and the device
    // runs its firmware and holds its settings.
    if (listed && !m_device.SeenLeaving()) return wxString();
    // Back on the bus, it may run the new image with its factory values; in its boot
    // loader, its update from the list brings those back. Either way the user needs to
    // know which settings to set again.
    const char* const where =
        listed ? "The device restarted during the update and runs its firmware again, but its settings may have "
                 "been reset.\n"
               : "The device did not come back running its firmware: it may be waiting in its boot loader, to be "
                 "updated from the list.\n";
    return IdsLine(where + wxString(notWritten));
}

wxString UpdateMachine::IdsLine(const wxString& lead)
{
    const std::vector<int> ids = UnwrittenIds();
    if (ids.empty()) return wxString();
    wxString text = "\n" + lead + "\nSettings not written back (ids):";
    const char* separator = " ";
    for (int id : ids) {
        text += wxString::Format("%s%d", separator, id);
        separator = ", ";
    }
    return text;
}

wxString UpdateMachine::ErrorText()
{
    wxString text = wxString::Format("Code (%d)", m_resultCode);
    if (m_resultCode == ERR_BURN_TARGET_AMBIGUOUS) {
        if (m_bootloaderMode && !m_reachableByBurner) {
            // Unplugging another device would not help: the link never asks for this one.
            text += "\nThis device's boot loader reports a serial number that the tool cannot open, so the tool "
                    "cannot update it";
            text += m_device.ListedBurnTargets() > 0
                        ? ": the image would go into another device of this kind in its boot loader."
                        : ".";
        } else if (!m_bootloaderMode && m_burnStarted) {
            // The restart request went out: the selected device may wait in its boot loader
            // too, among one or more others.
            text += "\nTwo or more devices of this kind now wait in their boot loaders, and the tool cannot tell "
                    "which is which: unplug all but one, then update it from the list.";
        } else {
            // Of two boot loaders alike, updating the other one first is refused as well.
            text += "\nAnother device of this kind is in its boot loader: ";
            text += m_bootloaderMode ? "unplug it, then update this one." : "unplug it, or update it first.";
        }
    }
    return text + SettingsLeftText();
}
