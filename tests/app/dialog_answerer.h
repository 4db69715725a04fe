#pragma once
// Answers the modal dialogs that the code under test shows: every dialog is handed to
// the answer function instead of being shown, and the function's return value becomes
// the dialog's result. Also runs the event loop until a condition holds.

#include <functional>
#include <vector>

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/string.h>

class DialogAnswerer : public wxModalDialogHook {
public:
    struct Seen {
        wxString title;
        wxString message;   // a message box's text; empty for other dialogs
    };

    explicit DialogAnswerer(std::function<int(wxDialog*)> answer = {});
    ~DialogAnswerer() override;

    std::vector<Seen> seen;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> m_answer;
};

// Dispatches events (timers included) until done() holds or timeoutMs has passed.
// Returns done()'s last value.
bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Dispatches events for about ms milliseconds.
void RunEventsFor(int ms);
