#pragma once
// The update dialog: the modal window in which one selected device is updated. It owns
// the device object, receives its link and burner events, shows what the device reports
// about itself in six value labels, runs the device-information requests whenever the
// link opens, and drives the update machine on its update timer.

#include <cstdint>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "app/update_machine.h"
#include "devices/device_owner.h"
#include "link/device_record.h"

class oxr_device;
class wxButton;
class wxCheckBox;
class wxGauge;
class wxPanel;
class wxStaticText;

// Steps of the device-information requests, one per InfoTimer tick.
enum InfoStep {
    INFO_FAILED = 0,
    INFO_REQUEST_ID = 1,
    INFO_REQUEST_0E = 2,
    INFO_REQUEST_MODULE_INFO = 3,
    INFO_REQUEST_0F = 4,
    INFO_REQUEST_10 = 5,
    INFO_REQUEST_2B = 6,
    INFO_DONE = 7,
};

class SettingsDialog : public wxDialog, public DeviceOwner, private UpdateView {
public:
    // Builds the dialog for one record and creates its device object, which opens its
    // link at once. The id, position and size are accepted for the caller's convenience
    // and not used.
    SettingsDialog(wxWindow* parent, DeviceRecord record, wxWindowID id = wxID_ANY,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
    // Ends the device's session when it is connected (not in the boot loader), deletes
    // the device object and frees the frames still queued for the dialog.
    ~SettingsDialog() override;

    // DeviceOwner: the dialog itself receives the device's events.
    wxEvtHandler* GetEventSink() override { return this; }
    // Replaces the text of one value label; the layout is not recomputed.
    void SetInfoText(DeviceInfoField field, const wxString& text) override;

    // Nothing in the program calls these three. A save-file chooser whose chosen path
    // replaces the default file name (true when one was chosen); four bytes as
    // "%u.%u.%u.%u"; and a start of the update at its login when none runs yet (false
    // when it did not start).
    bool ChooseSaveFile();
    static wxString FormatVersion(const unsigned char bytes[4]);
    bool StartUpdate();

    // Blocks the GUI thread for what is left of the hold after a lost link while an
    // update runs, called for every such loss (0 when its time after the loss has passed
    // already). Sleeps in the program; a test may replace it to add up the holds.
    static void (*HoldAfterLoss)(uint32_t ms);

    // The text shown when the burn of a generated stand-in image is refused.
    static const wxString STAND_IN_REFUSED;

    // Control and timer ids, drawn from the library's id generator when the program
    // starts. Each control bears its id's name as its window name.
    static const wxWindowID ID_CHECKBOX1;
    static const wxWindowID ID_GAUGE2;
    static const wxWindowID ID_CHECKBOX2;
    static const wxWindowID ID_GAUGE1;
    static const wxWindowID ID_CHECKBOX3;
    static const wxWindowID ID_CHECKBOX4;
    static const wxWindowID ID_GAUGE3;
    static const wxWindowID ID_STATICTEXT1;
    static const wxWindowID ID_BUTTON1;
    static const wxWindowID ID_BUTTON3;
    static const wxWindowID ID_PANEL2;
    static const wxWindowID ID_STATICTEXT6;
    static const wxWindowID ID_STATICTEXT3;
    static const wxWindowID ID_STATICTEXT4;
    static const wxWindowID ID_STATICTEXT5;
    static const wxWindowID ID_STATICTEXT7;
    static const wxWindowID ID_PANEL1;
    static const wxWindowID ID_BLINK_TIMER;
    static const wxWindowID ID_INFO_TIMER;
    static const wxWindowID ID_UPDATE_TIMER;

    // What tests look at.
    const DeviceRecord& Record() const { return record; }
    oxr_device* Device() const { return device; }
    bool BootloaderMode() const { return bootloaderMode; }
    int Busy() const { return m_machine.Busy(); }
    int UpdateState() const { return m_machine.State(); }
    int ResultCode() const { return m_machine.ResultCode(); }
    int InfoStepNow() const { return infoStep; }
    bool SettingsSupported() const { return m_machine.SettingsSupported(); }
    const wxString& SaveFileName() const { return saveFileName; }

private:
    void OnBeginUpdateClick(wxCommandEvent& event);
    void OnExitClick(wxCommandEvent& event);
    void OnCheckClick(wxCommandEvent& event);
    void OnInfoTimer(wxTimerEvent& event);
    void OnUpdateTimer(wxTimerEvent& event);
    void OnBlinkTimer(wxTimerEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnFrameReceived(wxCommandEvent& event);
    void OnHeaderSumFrame(wxCommandEvent& event);
    void OnLinkLost(wxCommandEvent& event);
    void OnLinkOpened(wxCommandEvent& event);
    void OnResultEvent(wxCommandEvent& event);
    void OnBurnProgress(wxCommandEvent& event);
    void OnStatusSize(wxSizeEvent& event);

    // Whether the update must not start because its image is a generated stand-in; says
    // so in the status text.
    bool RefuseStandIn();
    // Shows m_status in the status text, broken into lines at the control's width.
    void WrapStatus();
    // Runs the information step infoStep.
    void RunInfoStep();
    // Frees the payload copies of frame events still waiting in the dialog's queue.
    void FreeQueuedFrames();

    // UpdateView.
    void SetPhaseCheck(UpdatePhase phase, wxCheckBoxState state) override;
    void ShowReadPercent(int percent) override;
    void SetWriteRange(int range) override;
    void ShowWriteProgress(int value) override;
    void SetStatus(const wxString& text) override;
    bool AskPassword(wxString& password) override;
    void ShowMessage(const wxString& text, const wxString& caption, long style, bool parented) override;
    void EnableExit() override;
    void EndUpdate(int modalResult) override;
    void Block(uint32_t ms) override;

    wxTimer BlinkTimer;
    wxTimer InfoTimer;
    wxTimer UpdateTimer;
    wxString saveFileName;

    wxPanel* Panel1;
    wxPanel* Panel2;
    wxCheckBox* ReadSettingsCheck;
    wxGauge* ReadGauge;
    wxCheckBox* BurnCheck;
    wxGauge* BurnGauge;
    wxCheckBox* WaitBootCheck;
    wxCheckBox* WriteSettingsCheck;
    wxGauge* WriteGauge;
    wxStaticText* StatusText;
    wxButton* BeginUpdateButton;
    wxButton* ExitButton;
    wxStaticText* DeviceFwText;
    wxStaticText* SerialText;
    wxStaticText* ImeiText;
    wxStaticText* GsmFwText;
    wxStaticText* GpsFwText;
    wxStaticText* SrdFwText;

    DeviceRecord record;
    oxr_device* device = nullptr;
    int32_t catalogueIndex = -1;
    bool bootloaderMode = false;
    int32_t infoStep = INFO_FAILED;
    wxString m_status;    // the status text as given, before it is wrapped
    int m_endResult = 0;  // the modal result the update machine chose; 0 before it ends

    DeviceObjectUpdate m_deviceOps{nullptr};
    UpdateMachine m_machine{m_deviceOps, *this};

    wxDECLARE_EVENT_TABLE();
};
