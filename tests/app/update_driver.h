#pragma once
// Runs whole updates the way a user does: opens the main window, waits for its scan to
// offer a device, presses "Select", lets the update dialog show the device, presses
// "Begin Update" and answers every box the update shows (a password entry with the
// next password given). Shared by the GUI tests and the update benchmark.

#include <chrono>
#include <functional>
#include <vector>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include "tests/app/dialog_answerer.h"

class oxr03_configureFrame;

class UpdateDriver {
public:
    using Clock = std::chrono::steady_clock;

    UpdateDriver();
    ~UpdateDriver();
    UpdateDriver(const UpdateDriver&) = delete;
    UpdateDriver& operator=(const UpdateDriver&) = delete;

    // Creates and shows the main window and waits until "Select" is enabled. The
    // window's "Select" button, or null when the scan offered nothing in time.
    wxButton* OpenMainWindow(int timeoutMs = 30000);
    // The main window while it exists; null once it has been destroyed.
    oxr03_configureFrame* Frame() const { return m_frame; }
    // Waits until the main window has been destroyed. True when it has.
    bool WaitFrameDestroyed(int timeoutMs = 5000);
    // Destroys the main window if it still exists.
    void DestroyFrame();

    // Passwords to type into password entries, in order; empty entries after the last.
    std::vector<wxString> passwords;
    // How long the update dialog shows the device's serial number before "Begin Update"
    // (its information steps run meanwhile).
    int infoSettleMs = 500;
    // How long an update may run after "Begin Update" before the dialog is ended.
    int limitMs = 120000;
    // Called for every modal box the update shows, before it is answered.
    std::function<void(const DialogAnswerer::Seen&)> onBox;

    // Presses "Select" and returns once the update dialog (if any) has ended.
    void RunUpdate(wxButton* select);

    // What the last update showed.
    wxString updateTitle;                    // empty when no update dialog came
    bool begun = false;                      // "Begin Update" was pressed
    bool timedOut = false;                   // the limit ended the dialog
    Clock::time_point begunAt;
    std::vector<DialogAnswerer::Seen> seen;  // every other modal dialog, in order
    std::vector<Clock::time_point> seenAt;
    bool SawBox(const wxString& title, const wxString& message) const;

private:
    int Answer(wxDialog* dialog);
    void Drive();

    oxr03_configureFrame* m_frame = nullptr;
    wxDialog* m_updateDialog = nullptr;
    Clock::time_point m_shownAt;
    wxEvtHandler m_sink;
    wxTimer m_timer;
};
