/*
 * Registers a modal-dialog hook for as long as a DialogAnswerer lives: each dialog is recorded
 * with its title, and a message box also with its text, then answered by the given function, or
 * with wxID_OK when there is none. RunEventsUntil polls its condition while dispatching pending
 * events and yielding the active loop.
 */
#include "tests/app/dialog_answerer.h"

#include <chrono>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

DialogAnswerer::DialogAnswerer(std::function<int(wxDialog*)> answer) : m_answer(std::move(answer))
{
    Register();
}

DialogAnswerer::~DialogAnswerer()
{
    Unregister();
}

int DialogAnswerer::Enter(wxDialog* dialog)
{
    Seen s;
    s.title = dialog->GetTitle();
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) s.message = box->GetMessage();
    seen.push_back(s);
    return m_answer ? m_answer(dialog) : wxID_OK;
}

bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        // On timeout the condition is asked once more, so a condition that became true during the
        // last pass still counts.
        if (std::chrono::steady_clock::now() > deadline) return done();
        wxTheApp->ProcessPendingEvents();
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
        wxMilliSleep(2);
    }
    return true;
}

void RunEventsFor(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    RunEventsUntil([&] { return std::chrono::steady_clock::now() >= until; }, ms + 1000);
}
