// The app tests run inside a wx application (on a virtual display under xvfb-run), so
// that windows, timers and modal dialogs behave as in the program.
#include <gtest/gtest.h>

#include <cstdio>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "firmware/firmware_catalogue.h"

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
