/*
 * Drives an update through a synchronous button click: RunUpdate presses "Select", whose handler
 * returns only once the modal update dialog ends. While the click runs, a DialogAnswerer routes
 * every modal dialog to Answer. Answer lets the update dialog run and starts a 10 ms timer, and
 * answers every other box with OK. On each tick, Drive presses "Begin Update" or ends the dialog
 * when time runs out.
 */
#include "tests/app/update_driver.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>

#include "app/main_frame.h"

UpdateDriver::UpdateDriver()
{
    m_timer.SetOwner(&m_sink);
    // Ticks go to the private m_sink handler, so Drive runs from the event loop that the modal
    // dialog itself spins.
    m_sink.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Drive(); });
}

UpdateDriver::~UpdateDriver()
{
    m_timer.Stop();
    DestroyFrame();
}

wxButton* UpdateDriver::OpenMainWindow(int timeoutMs)
{
    m_frame = new oxr03_configureFrame(nullptr);
    m_frame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
        // The object check ignores destroy events of other windows reaching this handler, so
        // m_frame is cleared only for the frame itself.
        if (e.GetEventObject() == m_frame) m_frame = nullptr;
        e.Skip();
    });
    m_frame->Show();
    auto* select = dynamic_cast<wxButton*>(wxWindow::FindWindowByName("ID_BUTTON1", m_frame));
    RunEventsUntil([&] { return select && select->IsEnabled(); }, timeoutMs);
    // Checked again because RunEventsUntil may return on timeout with the button still disabled or
    // missing.
    return select && select->IsEnabled() ? select : nullptr;
}

bool UpdateDriver::WaitFrameDestroyed(int timeoutMs)
{
    return RunEventsUntil([&] {
        // wx deletes windows passed to Destroy during idle processing, so m_frame becomes null
        // only after this runs.
        wxTheApp->ProcessIdle();
        return m_frame == nullptr;
    }, timeoutMs);
}

void UpdateDriver::DestroyFrame()
{
    if (!m_frame) return;
    m_frame->Destroy();
    wxTheApp->ProcessIdle();
    m_frame = nullptr;
}

void UpdateDriver::RunUpdate(wxButton* select)
{
    updateTitle.clear();
    begun = false;
    timedOut = false;
    seen.clear();
    seenAt.clear();
    DialogAnswerer answerer([this](wxDialog* dialog) { return Answer(dialog); });
    wxCommandEvent click(wxEVT_BUTTON, select->GetId());
    click.SetEventObject(select);
    select->GetEventHandler()->ProcessEvent(click);  // returns when the modal dialog has ended
    // Stopping the timer keeps Drive from touching an ended dialog, and clearing m_updateDialog
    // lets the next run recognise a new update dialog.
    m_timer.Stop();
    m_updateDialog = nullptr;
}

bool UpdateDriver::SawBox(const wxString& title, const wxString& message) const
{
    for (const DialogAnswerer::Seen& s : seen)
        if (s.title == title && s.message == message) return true;
    return false;
}

int UpdateDriver::Answer(wxDialog* dialog)
{
    // The update dialog's title names the device's firmware and the package's.
    if (!m_updateDialog && dialog->GetTitle().Contains("  -->  ")) {
        m_updateDialog = dialog;
        updateTitle = dialog->GetTitle();
        m_shownAt = Clock::now();
        m_timer.Start(10);
        return wxID_NONE;  // shown and run for real
    }
    DialogAnswerer::Seen s;
    s.title = dialog->GetTitle();
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) s.message = box->GetMessage();
    seen.push_back(s);
    seenAt.push_back(Clock::now());
    if (onBox) onBox(s);
    if (auto* entry = dynamic_cast<wxTextEntryDialog*>(dialog)) {
        // Passwords are used front first; once the list is empty, each entry gets an empty string.
        entry->SetValue(passwords.empty() ? wxString() : passwords.front());
        if (!passwords.empty()) passwords.erase(passwords.begin());
    }
    return wxID_OK;
}

void UpdateDriver::Drive()
{
    if (!m_updateDialog) return;
    const auto elapsed = Clock::now() - m_shownAt;
    if (!begun) {
        // "Begin Update" once the device's serial number is shown and the information
        // steps have had their time, or after a while without it.
        auto* serial = dynamic_cast<wxStaticText*>(wxWindow::FindWindowByName("ID_STATICTEXT6", m_updateDialog));
        const bool shown = serial && serial->GetLabel() != "N/A";
        // The wait is measured from when the dialog appeared, not from when the serial was shown:
        // with infoSettleMs 500, the press comes on the first tick past 500 ms with a serial
        // shown, or past 3 s regardless.
        if (!(shown && elapsed > std::chrono::milliseconds(infoSettleMs)) && elapsed < std::chrono::seconds(3)) return;
        auto* begin = dynamic_cast<wxButton*>(wxWindow::FindWindowByName("ID_BUTTON1", m_updateDialog));
        // If the button is missing or relabelled, the dialog is cancelled and begun stays false.
        if (!begin || begin->GetLabel() != "Begin Update") {
            m_timer.Stop();
            m_updateDialog->EndModal(wxID_CANCEL);
            return;
        }
        begun = true;
        begunAt = Clock::now();
        wxCommandEvent click(wxEVT_BUTTON, begin->GetId());
        click.SetEventObject(begin);
        begin->GetEventHandler()->ProcessEvent(click);
    } else if (Clock::now() - begunAt > std::chrono::milliseconds(limitMs)) {
        timedOut = true;
        m_timer.Stop();
        m_updateDialog->EndModal(wxID_CANCEL);
    }
}
