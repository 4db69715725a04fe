// The app tests run inside a wx application (on a virtual display under xvfb-run), so
// that windows, timers and modal dialogs behave as in the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/toplevel.h>

#include "firmware/firmware_catalogue.h"
#include "tests/sim/overlap_listener.h"

namespace {

// A failed assertion inside the library becomes a test failure instead of a dialog that
// would wait for an answer nobody gives.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line) << "wx assertion in " << func << ": " << cond << " " << msg;
}

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// A window a test leaves behind, or has only scheduled for destruction, is gone before the
// next test starts: its timers (a main window's scan and probe) would otherwise reach the
// next test's devices.
class WindowSweeper : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override
    {
        const std::vector<wxWindow*> left(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
        for (wxWindow* window : left)
            if (!wxTheApp->IsScheduledForDestruction(window)) window->Destroy();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The package of a test build holds generated stand-ins; they burn into simulated
    // devices. The refusal test turns this off for itself.
    g_allowStandInBurn = true;
    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv)) {
        std::fputs("the app tests need a display: run them under xvfb-run -a\n", stderr);
        return 1;
    }
    if (!wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return 1;
    }
    // Appended first, so that it checks after the sweeper has destroyed the test's
    // windows (a main window exits the library as it goes).
    FailTestsOnOverlappingLibraryCalls();
    testing::UnitTest::GetInstance()->listeners().Append(new WindowSweeper);
    int result = 0;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        result = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
