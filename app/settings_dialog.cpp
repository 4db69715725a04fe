/*
 * Runs the firmware update of one listed device. The constructor lays out per-phase check boxes
 * with gauges, a wrapped status line, buttons and a Device Info panel. It decides boot-loader mode
 * from the record, creates the device object and hands mode, catalogue index and device to
 * m_machine and m_deviceOps. Link events from the event table feed frames, losses, progress and
 * results into the device and the machine. A link opening starts a timed chain of info requests,
 * Begin Update starts the machine, whose Tick return re-arms UpdateTimer, and a blink timer
 * flashes the current phase's box. OnClose keeps the dialog open until the machine's state is
 * UPD_IDLE.
 */
#include "app/settings_dialog.h"

#include <algorithm>
#include <cwchar>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "app/app_timing.h"
#include "devices/device_classes.h"
#include "firmware/firmware_catalogue.h"
#include "link/burn_target.h"
#include "link/link_events.h"
#include "link/platform.h"

const wxWindowID SettingsDialog::ID_CHECKBOX1 = wxNewId();
const wxWindowID SettingsDialog::ID_GAUGE2 = wxNewId();
const wxWindowID SettingsDialog::ID_CHECKBOX2 = wxNewId();
const wxWindowID SettingsDialog::ID_GAUGE1 = wxNewId();
const wxWindowID SettingsDialog::ID_CHECKBOX3 = wxNewId();
const wxWindowID SettingsDialog::ID_CHECKBOX4 = wxNewId();
const wxWindowID SettingsDialog::ID_GAUGE3 = wxNewId();
const wxWindowID SettingsDialog::ID_STATICTEXT1 = wxNewId();
const wxWindowID SettingsDialog::ID_BUTTON1 = wxNewId();
const wxWindowID SettingsDialog::ID_BUTTON3 = wxNewId();
const wxWindowID SettingsDialog::ID_PANEL2 = wxNewId();
const wxWindowID SettingsDialog::ID_STATICTEXT6 = wxNewId();
const wxWindowID SettingsDialog::ID_STATICTEXT3 = wxNewId();
const wxWindowID SettingsDialog::ID_STATICTEXT4 = wxNewId();
const wxWindowID SettingsDialog::ID_STATICTEXT5 = wxNewId();
const wxWindowID SettingsDialog::ID_STATICTEXT7 = wxNewId();
const wxWindowID SettingsDialog::ID_PANEL1 = wxNewId();
const wxWindowID SettingsDialog::ID_BLINK_TIMER = wxNewId();
const wxWindowID SettingsDialog::ID_INFO_TIMER = wxNewId();
const wxWindowID SettingsDialog::ID_UPDATE_TIMER = wxNewId();

// Shown in the status line by RefuseStandIn.
const wxString SettingsDialog::STAND_IN_REFUSED =
    "Not started: the package holds no real firmware for this device, only a generated stand-in image, "
    "which is never burned.";

// Frame and header-frame events carry a new[] payload as client data, which their handlers or
// FreeQueuedFrames must delete[].
wxBEGIN_EVENT_TABLE(SettingsDialog, wxDialog)
    EVT_COMMAND(wxID_ANY, EVT_LINK_HEADER_FRAME, SettingsDialog::OnHeaderSumFrame)
    EVT_COMMAND(wxID_ANY, EVT_LINK_FRAME, SettingsDialog::OnFrameReceived)
    EVT_COMMAND(wxID_ANY, EVT_LINK_LOST, SettingsDialog::OnLinkLost)
    EVT_COMMAND(wxID_ANY, EVT_LINK_OPENED, SettingsDialog::OnLinkOpened)
    EVT_COMMAND(wxID_ANY, EVT_LINK_RESULT, SettingsDialog::OnResultEvent)
    EVT_COMMAND(wxID_ANY, EVT_BURN_PROGRESS, SettingsDialog::OnBurnProgress)
wxEND_EVENT_TABLE()

namespace {

constexpr int BORDER = 5;
// These sizes are in dialog units and are converted to pixels through a window's font, so the
// layout scales with the font.
const wxSize CLIENT_SIZE_DU(366, 235);
const wxSize GAUGE_SIZE_DU(50, 7);
const wxSize STATUS_SIZE_DU(129, 33);

// A record's text field as a string, never read past the field's end.
template <size_t N>
wxString FieldText(const wchar_t (&field)[N])
{
    // wcsnlen stops at N, so a full field with no terminator yields exactly N characters.
    return wxString(field, wcsnlen(field, N));
}

// Whether the record names a device that sits in its boot loader. Wider than the scan's
// test: any serial that begins "1234567" counts for the product ids 8 to 12.
bool IsBootloaderRecord(const DeviceRecord& r)
{
    const wxString serial = FieldText(r.serialNumber);
    if (serial == "1.0.0.0.0.0.A") return true;
    // Example: product id 10 with serial "12345678" counts, while product id 13 with the same
    // serial does not.
    return r.productId >= 8 && r.productId <= 12 && serial.StartsWith("1234567");
}

}  // namespace

SettingsDialog::SettingsDialog(wxWindow* parent, DeviceRecord r, wxWindowID, const wxPoint&, const wxSize&)
    : record(r)
{
    Create(parent, wxID_ANY, "FW Updater", wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER, "wxID_ANY");
    // The parent's font sets the size when there is a parent; otherwise the dialog's own font
    // does.
    SetClientSize((parent ? parent : this)->ConvertDialogToPixels(CLIENT_SIZE_DU));

    Panel1 = new wxPanel(this, ID_PANEL1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL1");
    auto* panelSizer = new wxStaticBoxSizer(wxHORIZONTAL, Panel1, wxEmptyString);
    wxWindow* outerBox = panelSizer->GetStaticBox();

    // Inner windows are children of the static box itself, not of Panel1.
    Panel2 = new wxPanel(outerBox, ID_PANEL2, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL2");
    // Cells fill row by row: read, burn, wait-boot plus an empty cell, write, status plus an empty
    // cell, then the two buttons.
    auto* grid = new wxGridSizer(6, 2, 0, 0);
    const wxSize gaugeSize = Panel2->ConvertDialogToPixels(GAUGE_SIZE_DU);
    auto addCheck = [&](wxCheckBox*& box, wxWindowID id, const wxString& label, const char* name) {
        // Boxes are three-state so OnBlinkTimer can switch them to undetermined; each one starts
        // unchecked.
        box = new wxCheckBox(Panel2, id, label, wxDefaultPosition, wxDefaultSize, wxCHK_3STATE, wxDefaultValidator,
                             name);
        box->Set3StateValue(wxCHK_UNCHECKED);
        grid->Add(box, 1, wxALL | wxEXPAND, BORDER);
    };
    auto addGauge = [&](wxGauge*& gauge, wxWindowID id, const char* name) {
        // The range is 100 for every gauge; only SetWriteRange changes the write gauge's range.
        gauge = new wxGauge(Panel2, id, 100, wxDefaultPosition, gaugeSize, wxGA_HORIZONTAL | wxGA_SMOOTH,
                            wxDefaultValidator, name);
        grid->Add(gauge, 1, wxALL | wxALIGN_CENTER_VERTICAL, BORDER);
    };
    addCheck(ReadSettingsCheck, ID_CHECKBOX1, "Read settings", "ID_CHECKBOX1");
    addGauge(ReadGauge, ID_GAUGE2, "ID_GAUGE2");
    addCheck(BurnCheck, ID_CHECKBOX2, "Burning flash", "ID_CHECKBOX2");
    addGauge(BurnGauge, ID_GAUGE1, "ID_GAUGE1");
    addCheck(WaitBootCheck, ID_CHECKBOX3, "Wait for device boot up.", "ID_CHECKBOX3");
    // An empty spacer keeps the wait-boot row to two cells, so later rows stay aligned.
    grid->Add(-1, -1, 1, wxALL | wxALIGN_CENTER, BORDER);
    addCheck(WriteSettingsCheck, ID_CHECKBOX4, "Writing settings", "ID_CHECKBOX4");
    addGauge(WriteGauge, ID_GAUGE3, "ID_GAUGE3");
    // The status keeps the area the layout gives it; a text wider than that is wrapped
    // into its lines (SetStatus) instead of being cut off at the edge.
    StatusText = new wxStaticText(Panel2, ID_STATICTEXT1, wxEmptyString, wxDefaultPosition,
                                  Panel2->ConvertDialogToPixels(STATUS_SIZE_DU), wxST_NO_AUTORESIZE,
                                  "ID_STATICTEXT1");
    grid->Add(StatusText, 1, wxALL | wxEXPAND, BORDER);
    grid->Add(-1, -1, 1, wxALL | wxALIGN_CENTER, BORDER);
    BeginUpdateButton = new wxButton(Panel2, ID_BUTTON1, "Begin Update", wxDefaultPosition, wxDefaultSize, 0,
                                     wxDefaultValidator, "ID_BUTTON1");
    grid->Add(BeginUpdateButton, 1, wxALL | wxEXPAND, BORDER);
    ExitButton = new wxButton(Panel2, ID_BUTTON3, "Exit", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                              "ID_BUTTON3");
    grid->Add(ExitButton, 1, wxALL | wxEXPAND, BORDER);
    Panel2->SetSizer(grid);
    grid->Fit(Panel2);
    grid->SetSizeHints(Panel2);
    panelSizer->Add(Panel2, 0, wxEXPAND, 0);

    auto* right = new wxBoxSizer(wxVERTICAL);
    auto* infoBox = new wxStaticBoxSizer(wxVERTICAL, outerBox, "Device Info");
    auto addInfo = [&](wxStaticText*& text, const wxString& label, wxWindowID id, const char* name, bool centred) {
        auto* box = new wxStaticBoxSizer(wxHORIZONTAL, infoBox->GetStaticBox(), label);
        // Each value has its own captioned box inside Device Info and shows "N/A" until
        // SetInfoText replaces it.
        text = new wxStaticText(box->GetStaticBox(), id, "N/A", wxDefaultPosition, wxDefaultSize,
                                centred ? wxALIGN_CENTRE_HORIZONTAL : 0, name);
        // The casts give both branches of the conditional one type, because the two flags are of
        // different enum types.
        box->Add(text, 1, wxALL | (centred ? static_cast<int>(wxALIGN_CENTER_VERTICAL) : static_cast<int>(wxEXPAND)), BORDER);
        infoBox->Add(box, 0, wxALL | wxEXPAND, BORDER);
    };
    addInfo(DeviceFwText, "Device FW", wxID_ANY, "wxID_ANY", true);
    addInfo(SerialText, "Device Serial Number", ID_STATICTEXT6, "ID_STATICTEXT6", false);
    addInfo(ImeiText, "IMEI", ID_STATICTEXT3, "ID_STATICTEXT3", false);
    addInfo(GsmFwText, "GSM FW", ID_STATICTEXT4, "ID_STATICTEXT4", false);
    addInfo(GpsFwText, "GPS FW", ID_STATICTEXT5, "ID_STATICTEXT5", false);
    addInfo(SrdFwText, "SRD FW", ID_STATICTEXT7, "ID_STATICTEXT7", false);
    right->Add(infoBox, 1, wxALL | wxEXPAND, BORDER);
    panelSizer->Add(right, 1, wxEXPAND, 0);
    Panel1->SetSizer(panelSizer);
    panelSizer->Fit(Panel1);
    panelSizer->SetSizeHints(Panel1);

    // Each timer posts with its own id, so the Bind calls below route each one to its handler.
    BlinkTimer.SetOwner(this, ID_BLINK_TIMER);
    InfoTimer.SetOwner(this, ID_INFO_TIMER);
    UpdateTimer.SetOwner(this, ID_UPDATE_TIMER);
    Centre(wxBOTH);

    BeginUpdateButton->Bind(wxEVT_BUTTON, &SettingsDialog::OnBeginUpdateClick, this);
    ExitButton->Bind(wxEVT_BUTTON, &SettingsDialog::OnExitClick, this);
    StatusText->Bind(wxEVT_SIZE, &SettingsDialog::OnStatusSize, this);
    Bind(wxEVT_TIMER, &SettingsDialog::OnInfoTimer, this, ID_INFO_TIMER);
    Bind(wxEVT_TIMER, &SettingsDialog::OnUpdateTimer, this, ID_UPDATE_TIMER);
    Bind(wxEVT_TIMER, &SettingsDialog::OnBlinkTimer, this, ID_BLINK_TIMER);
    Bind(wxEVT_CLOSE_WINDOW, &SettingsDialog::OnClose, this);
    ReadSettingsCheck->Bind(wxEVT_CHECKBOX, &SettingsDialog::OnCheckClick, this);
    WaitBootCheck->Bind(wxEVT_CHECKBOX, &SettingsDialog::OnCheckClick, this);

    catalogueIndex = record.catalogueIndex;
    bootloaderMode = IsBootloaderRecord(record);
    // In boot-loader mode only burning is offered: the read, write and wait-boot controls are
    // disabled.
    if (bootloaderMode) {
        for (wxWindow* w : {static_cast<wxWindow*>(WriteSettingsCheck), static_cast<wxWindow*>(WriteGauge),
                            static_cast<wxWindow*>(ReadSettingsCheck), static_cast<wxWindow*>(ReadGauge),
                            static_cast<wxWindow*>(WaitBootCheck)})
            w->Disable();
    }
    m_machine.SetBootloaderMode(bootloaderMode);
    m_machine.SetCatalogueIndex(catalogueIndex);

    // The result may be null; m_deviceOps gets the same pointer either way.
    device = CreateDialogDevice(this, record, bootloaderMode);
    m_deviceOps.SetDevice(device);
    // A device in normal mode is reached in its boot loader under the serial its link asks for.
    if (device) m_machine.SetReachableByBurner(!bootloaderMode || ListedUnderBootSerial(record, device->BootloaderSerial()));
    // Without a device object there is nothing to update.
    if (!device) BeginUpdateButton->Disable();

    // This default name is what ChooseSaveFile proposes.
    saveFileName = FieldText(record.productName);
    // For example "Name: 1.0  -->  2.0", built from the device's and the package's firmware ids.
    SetTitle(FieldText(record.productName) + ": " + FieldText(record.deviceFwId) + "  -->  " +
             FieldText(record.packageFwId));
}

SettingsDialog::~SettingsDialog()
{
    // Timers stop first so that no handler runs while the device is being torn down.
    BlinkTimer.Stop();
    InfoTimer.Stop();
    UpdateTimer.Stop();
    // A session is ended only in normal mode with a connected device. The pause and yield let that
    // exchange and its queued events finish before the device is deleted.
    if (!bootloaderMode && device && device->IsConnected()) {
        device->EndSession();
        wxMilliSleep(g_appTimings.sessionEndPauseMs);
        wxYieldIfNeeded();
    }
    // The device is detached from m_deviceOps before deletion, so m_deviceOps holds no pointer to
    // freed memory.
    m_deviceOps.SetDevice(nullptr);
    delete device;
    device = nullptr;
    FreeQueuedFrames();
}

void SettingsDialog::FreeQueuedFrames()
{
    // The toolkit deletes the events still queued for a handler that goes, but not the
    // payload copies they carry. The device's threads have ended: nothing is added now.
    wxCriticalSectionLocker lock(m_pendingEventsLock);
    // m_pendingEvents is null when nothing has been queued for this handler.
    if (!m_pendingEvents) return;
    for (wxList::compatibility_iterator node = m_pendingEvents->GetFirst(); node; node = node->GetNext()) {
        auto* event = static_cast<wxEvent*>(node->GetData());
        const wxEventType type = event->GetEventType();
        // Only the two frame event types carry arrays; every other event is left alone.
        if (type != EVT_LINK_FRAME && type != EVT_LINK_HEADER_FRAME) continue;
        auto* command = static_cast<wxCommandEvent*>(event);
        delete[] static_cast<unsigned char*>(command->GetClientData());
        // The client data is cleared after freeing, so a later reader finds null rather than a
        // freed pointer.
        command->SetClientData(nullptr);
    }
}

void SettingsDialog::SetInfoText(DeviceInfoField field, const wxString& text)
{
    wxStaticText* label = nullptr;
    // A field with no matching case leaves label null, and nothing changes.
    switch (field) {
    case FIELD_DEVICE_FW: label = DeviceFwText; break;
    case FIELD_SERIAL_NUMBER: label = SerialText; break;
    case FIELD_IMEI: label = ImeiText; break;
    case FIELD_GSM_FW: label = GsmFwText; break;
    case FIELD_GPS_FW: label = GpsFwText; break;
    case FIELD_SRD_FW: label = SrdFwText; break;
    }
    // Device texts are shown as they are: an ampersand is no mnemonic here.
    if (label) label->SetLabelText(text);
}

bool SettingsDialog::ChooseSaveFile()
{
    wxFileDialog chooser(this, "Save file as", wxEmptyString, saveFileName, "*.xml", wxFD_SAVE, wxDefaultPosition,
                         wxDefaultSize, "filedlg");
    // On cancel, saveFileName keeps its earlier value and the function returns false.
    if (chooser.ShowModal() != wxID_OK) return false;
    saveFileName = chooser.GetPath();
    return true;
}

wxString SettingsDialog::FormatVersion(const unsigned char bytes[4])
{
    return wxString::Format("%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

bool SettingsDialog::RefuseStandIn()
{
    // Returns true only when it refuses, so callers stop. Disabling the button prevents another
    // attempt from this dialog.
    if (g_allowStandInBurn || !FirmwareIsStandIn(catalogueIndex)) return false;
    SetStatus(STAND_IN_REFUSED);
    BeginUpdateButton->Disable();
    return true;
}

bool SettingsDialog::StartUpdate()
{
    // Starts only from BUSY_IDLE. BeginLogin returns the delay, in milliseconds, before the first
    // Tick.
    if (m_machine.Busy() != BUSY_IDLE || RefuseStandIn()) return false;
    UpdateTimer.StartOnce(static_cast<int>(m_machine.BeginLogin()));
    return true;
}

void SettingsDialog::OnBeginUpdateClick(wxCommandEvent&)
{
    // Refused before anything is sent: the device stays as it is.
    if (RefuseStandIn()) return;
    // Begin likewise returns the first Tick's delay. Both buttons stay disabled until EnableExit
    // brings back Exit.
    UpdateTimer.StartOnce(static_cast<int>(m_machine.Begin()));
    BeginUpdateButton->Disable();
    ExitButton->Disable();
    SetStatus("Processing, please wait...");
    // A repeating timer, unlike the one-shot update and info timers.
    BlinkTimer.Start(static_cast<int>(g_appTimings.blinkMs));
}

void SettingsDialog::OnExitClick(wxCommandEvent&)
{
    // BUSY_RUNNING makes OnClose choose wxID_ABORT, unless EndUpdate has already set a result.
    m_machine.SetBusy(BUSY_RUNNING);
    Close();
}

void SettingsDialog::OnCheckClick(wxCommandEvent&) {}

void SettingsDialog::OnClose(wxCloseEvent&)
{
    // While an update runs every close request is consumed: the dialog stays open.
    if (m_machine.State() != UPD_IDLE) return;
    // Zero means EndUpdate has not set a result. In that case an idle machine gives wxID_OK and,
    // for example, an Exit click gives wxID_ABORT.
    int result = m_endResult;
    if (result == 0) result = m_machine.Busy() == BUSY_IDLE ? wxID_OK : wxID_ABORT;
    if (IsModal()) {
        EndModal(result);
    } else {
        // A modeless dialog keeps its return code and is hidden, not destroyed.
        SetReturnCode(result);
        Hide();
    }
}

void SettingsDialog::OnInfoTimer(wxTimerEvent&)
{
    // Each tick runs one step and re-arms the timer once. The chain stops only on INFO_DONE.
    if (infoStep == INFO_DONE) {
        InfoTimer.Stop();
        return;
    }
    RunInfoStep();
    InfoTimer.StartOnce(static_cast<int>(g_appTimings.infoStepMs));
}

void SettingsDialog::RunInfoStep()
{
    if (!device) return;
    // Steps run in order: ID, 0E, module info, 0F, 10, 2B. Any nonzero return moves to
    // INFO_FAILED, which the default case leaves unchanged.
    switch (infoStep) {
    case INFO_REQUEST_ID:
        infoStep = device->RequestId() == 0 ? INFO_REQUEST_0E : INFO_FAILED;
        break;
    case INFO_REQUEST_0E:
        infoStep = device->RequestInfo0E() == 0 ? INFO_REQUEST_MODULE_INFO : INFO_FAILED;
        break;
    case INFO_REQUEST_MODULE_INFO: {
        if (device->SendRequestModuleInfo() != 0) {
            infoStep = INFO_FAILED;
            break;
        }
        // On variant N the settings controls are hidden and the machine is told settings are
        // unsupported.
        const bool supported = !oxr_device::IsVariantN();
        for (wxWindow* w : {static_cast<wxWindow*>(ReadSettingsCheck), static_cast<wxWindow*>(ReadGauge),
                            static_cast<wxWindow*>(WriteSettingsCheck), static_cast<wxWindow*>(WriteGauge)})
            w->Show(supported);
        m_machine.SetSettingsSupported(supported);
        infoStep = INFO_REQUEST_0F;
        break;
    }
    case INFO_REQUEST_0F:
        infoStep = device->RequestInfo0F() == 0 ? INFO_REQUEST_10 : INFO_FAILED;
        break;
    case INFO_REQUEST_10:
        infoStep = device->RequestInfo10() == 0 ? INFO_REQUEST_2B : INFO_FAILED;
        break;
    case INFO_REQUEST_2B:
        if (device->RequestInfo2B() == 0) {
            // The return of RequestExtraInfo is ignored; the chain ends either way.
            device->RequestExtraInfo();
            infoStep = INFO_DONE;
        } else {
            infoStep = INFO_FAILED;
        }
        break;
    default:
        break;
    }
}

void SettingsDialog::OnUpdateTimer(wxTimerEvent&)
{
    // A negative value means the machine wants no further tick, so the timer is not re-armed.
    const int next = m_machine.Tick();
    if (next >= 0) UpdateTimer.StartOnce(next);
}

void SettingsDialog::OnBlinkTimer(wxTimerEvent&)
{
    wxCheckBox* box = nullptr;
    // Only the current phase's box flashes; firmware selection and waiting for the burn share the
    // burn box.
    switch (m_machine.State()) {
    case UPD_READ_SETTINGS: box = ReadSettingsCheck; break;
    case UPD_WRITE_SETTINGS: box = WriteSettingsCheck; break;
    case UPD_SELECT_FIRMWARE:
    case UPD_WAIT_BURN: box = BurnCheck; break;
    case UPD_WAIT_BOOT: box = WaitBootCheck; break;
    default: return;
    }
    // The box alternates between undetermined and unchecked on each tick; SetPhaseCheck sets its
    // final value.
    box->Set3StateValue(box->Get3StateValue() == wxCHK_UNDETERMINED ? wxCHK_UNCHECKED : wxCHK_UNDETERMINED);
}

void SettingsDialog::OnFrameReceived(wxCommandEvent& event)
{
    auto* payload = static_cast<unsigned char*>(event.GetClientData());
    // The payload is taken out of the event and deleted even when there is no device, so it is
    // never left behind. GetInt gives its length.
    event.SetClientData(nullptr);
    if (device && payload) device->HandleMessage(payload, event.GetInt());
    delete[] payload;
}

void SettingsDialog::OnHeaderSumFrame(wxCommandEvent& event)
{
    // Header frames are only freed; their contents are not used.
    delete[] static_cast<unsigned char*>(event.GetClientData());
    event.SetClientData(nullptr);
}

// A replaceable function pointer; a zero hold skips the sleep.
void (*SettingsDialog::HoldAfterLoss)(uint32_t ms) = [](uint32_t ms) {
    if (ms > 0) wxMilliSleep(ms);
};

void SettingsDialog::OnLinkLost(wxCommandEvent& event)
{
    m_machine.NoteBurnActivity();
    const int busy = m_machine.Busy();
    // The hold applies only while the update is running or the device has rebooted.
    if (busy == BUSY_RUNNING || busy == BUSY_REBOOTED) {
        wxYieldIfNeeded();
        // The hold lasts until its time after the loss, not after the window got to it:
        // losses that came one after another while the window held for an earlier one
        // would otherwise hold it ever further behind the link.
        const uint32_t since = TickCount() - static_cast<uint32_t>(event.GetTimestamp());
        HoldAfterLoss(since < g_appTimings.linkLostBlockMs ? g_appTimings.linkLostBlockMs - since : 0);
    }
    // A lost link ends any info chain in progress.
    InfoTimer.Stop();
}

void SettingsDialog::OnLinkOpened(wxCommandEvent&)
{
    // The burner's link posts here too: a boot loader found is word from the burner.
    m_machine.NoteBurnActivity();
    // No info is read in boot-loader mode, after the reboot, or while waiting for the burn.
    if (bootloaderMode || m_machine.Busy() == BUSY_REBOOTED || m_machine.State() == UPD_WAIT_BURN) return;
    // Setting infoStep after arming is harmless, because the timer can fire only once this handler
    // returns to the event loop.
    InfoTimer.StartOnce(static_cast<int>(g_appTimings.infoFirstStepMs));
    infoStep = INFO_REQUEST_ID;
}

void SettingsDialog::OnResultEvent(wxCommandEvent& event)
{
    m_machine.SetBurnResult(event.GetInt());
}

void SettingsDialog::OnBurnProgress(wxCommandEvent& event)
{
    m_machine.NoteBurnActivity();
    // Progress is kept within 0..range; for example, 120 shows as 100.
    BurnGauge->SetValue(std::clamp(event.GetInt(), 0, BurnGauge->GetRange()));
}

void SettingsDialog::SetPhaseCheck(UpdatePhase phase, wxCheckBoxState state)
{
    // ReadSettingsCheck is the fallback for a phase with no case.
    wxCheckBox* box = ReadSettingsCheck;
    switch (phase) {
    case PHASE_READ: box = ReadSettingsCheck; break;
    case PHASE_BURN: box = BurnCheck; break;
    case PHASE_WAIT_BOOT: box = WaitBootCheck; break;
    case PHASE_WRITE: box = WriteSettingsCheck; break;
    }
    box->Set3StateValue(state);
}

void SettingsDialog::ShowReadPercent(int percent)
{
    ReadGauge->SetValue(std::clamp(percent, 0, ReadGauge->GetRange()));
}

void SettingsDialog::SetWriteRange(int range)
{
    WriteGauge->SetRange(range);
    // The value is reset along with the range, so each new write walk starts empty.
    WriteGauge->SetValue(0);
}

void SettingsDialog::ShowWriteProgress(int value)
{
    // More pairs can be marked during the walk than at its start (an answer that arrives
    // late): the gauge stays within its range.
    WriteGauge->SetValue(std::clamp(value, 0, WriteGauge->GetRange()));
}

void SettingsDialog::SetStatus(const wxString& text)
{
    m_status = text;
    WrapStatus();
}

void SettingsDialog::WrapStatus()
{
    // SetLabelText undoes earlier wrapping, so the text is wrapped again each time. Before layout
    // the width is 0 and the text stays unwrapped until OnStatusSize runs.
    StatusText->SetLabelText(m_status);
    const int width = StatusText->GetClientSize().GetWidth();
    if (width > 0) StatusText->Wrap(width);
}

void SettingsDialog::OnStatusSize(wxSizeEvent& event)
{
    // Skip lets default size handling continue before the status is wrapped again.
    event.Skip();
    WrapStatus();
}

bool SettingsDialog::AskPassword(wxString& password)
{
    wxPasswordEntryDialog query(this, "Password query", "Enter password", wxEmptyString, wxOK | wxCANCEL | wxCENTRE,
                                wxDefaultPosition);
    // On cancel, password is left untouched and the function returns false.
    if (query.ShowModal() != wxID_OK) return false;
    password = query.GetValue();
    return true;
}

void SettingsDialog::ShowMessage(const wxString& text, const wxString& caption, long style, bool parented)
{
    // With parented false, the message box has no parent window.
    wxMessageBox(text, caption, style, parented ? this : nullptr);
}

void SettingsDialog::EnableExit()
{
    ExitButton->Enable();
}

void SettingsDialog::EndUpdate(int modalResult)
{
    m_endResult = modalResult;
    // Close goes through OnClose, which ends the dialog only once the machine's state is UPD_IDLE.
    Close();
}

void SettingsDialog::Block(uint32_t ms)
{
    // The sleep blocks the GUI thread, so no events are handled while it lasts.
    wxMilliSleep(ms);
}
