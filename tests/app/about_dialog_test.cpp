/*
 * Tests the about dialog: a read-only multi-line text control holding the licence table, its style
 * flags, how link clicks reach the browser call, and how OK and the close box end the modal loop.
 * The fixture builds a dialog whose browser call is overridden to record addresses, then finds the
 * text control by its window name. SendUrlEvent builds URL events by hand and runs them through
 * that control's handler, so each test can check `opened` as soon as the call returns.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/tokenzr.h>

#include "app/about_dialog.h"
#include "tests/app/named_controls.h"

namespace {

// Keeps each address the dialog asks to open in `opened`, in call order, so no browser starts
// during the tests.
class RecordingAboutDialog : public AboutDialog {
public:
    RecordingAboutDialog() : AboutDialog(nullptr) {}
    std::vector<wxString> opened;

protected:
    void OpenInBrowser(const wxString& url) override { opened.push_back(url); }
};

class AboutDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        dialog = new RecordingAboutDialog;
        // The control is looked up by name, so SetUp fails here if the name or the control's type
        // differs.
        text = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("ID_TEXTCTRL1", dialog));
        ASSERT_NE(text, nullptr);
    }
    void TearDown() override { dialog->Destroy(); }

    void SendUrlEvent(wxEventType mouseType, long start, long end)
    {
        wxMouseEvent mouse(mouseType);
        // Only a press gets the left-button state set, so each built mouse event matches its own
        // type.
        if (mouseType == wxEVT_LEFT_DOWN) mouse.SetLeftDown(true);
        // The range gives character positions in the control's text, with end one past the last
        // character.
        wxTextUrlEvent event(text->GetId(), mouse, start, end);
        event.SetEventObject(text);
        // The event is handled synchronously, so any recorded address is in `opened` once this
        // returns.
        text->GetEventHandler()->ProcessEvent(event);
    }

    RecordingAboutDialog* dialog = nullptr;
    wxTextCtrl* text = nullptr;
};

}  // namespace

TEST_F(AboutDialogTest, ShowsTheLicenceTable)
{
    EXPECT_EQ(dialog->GetTitle(), "Notices for open source software");
    EXPECT_EQ(dialog->GetName(), "wxID_ANY");
    EXPECT_FALSE(text->IsEditable());
    EXPECT_TRUE(text->IsMultiLine());
    ExpectNamedControls(dialog, {{"ID_STATICBITMAP1", AboutDialog::ID_STATICBITMAP1},
                             {"ID_TEXTCTRL1", AboutDialog::ID_TEXTCTRL1},
                             {"ID_PANEL1", AboutDialog::ID_PANEL1},
                             {"ID_BUTTON1", AboutDialog::ID_BUTTON1},
                             {"ID_PANEL3", AboutDialog::ID_PANEL3}});
    auto* ok = dynamic_cast<wxButton*>(wxWindow::FindWindowByName("ID_BUTTON1", dialog));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->GetLabel(), "OK");

    const wxString licence = AboutDialog::LicenceText();
    EXPECT_EQ(text->GetValue(), licence);
    EXPECT_FALSE(licence.StartsWith("\r\n"));
    EXPECT_FALSE(licence.EndsWith("\n"));
    // Lines end in "\r\n" with none after the last, so six rows give six parts: the first five end
    // in '\r' and the last does not.
    const wxArrayString lines = wxSplit(licence, '\n', '\0');
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_TRUE(lines[i].EndsWith("\r")) << i;
    EXPECT_EQ(lines[0], "Library name\tLicence\t\t\t\tLicense source\r");
    // Each row of dashes is 13, 36 or 77 characters wide, with a tab between rows.
    EXPECT_EQ(lines[1], wxString('-', 13) + "\t" + wxString('-', 36) + "\t" + wxString('-', 77) + "\r");
    EXPECT_TRUE(lines[2].StartsWith("wxWidgets\twxWindows Library Licence, V3.1\thttps://"));
    EXPECT_TRUE(lines[3].StartsWith("tinyxml\t\tzlib license\t\t\thttps://"));
    EXPECT_TRUE(lines[4].StartsWith("hidapi\t\tGNU GPL v3.0\t\t\thttps://"));
    EXPECT_TRUE(lines[5].StartsWith("libwav\t\tMozilla Public License V2.0\t\thttps://"));
}

TEST_F(AboutDialogTest, TextControlHasTheStyleOfTheDesign)
{
    const long style = text->GetWindowStyleFlag();
    for (long flag : {long(wxTE_MULTILINE), long(wxTE_READONLY), long(wxTE_AUTO_URL), long(wxTE_DONTWRAP),
                      long(wxTE_NO_VSCROLL), long(wxTE_PROCESS_TAB), long(wxTE_PROCESS_ENTER),
                      long(wxBORDER_NONE), long(wxFULL_REPAINT_ON_RESIZE)})
        EXPECT_EQ(style & flag, flag) << std::hex << flag;
}

TEST_F(AboutDialogTest, LeftClickOnALinkOpensExactlyThatAddress)
{
    const wxString value = text->GetValue();
    const wxString url = "https://www.gnu.org/licenses/gpl-3.0.html";
    const int start = value.Find(url);
    ASSERT_NE(start, wxNOT_FOUND);
    // The address is 41 characters long, so a match at position 200 would give the range 200 to
    // 241.
    const long end = start + static_cast<long>(url.length());

    // A move, a right-button press and a left-button release over the link must all leave `opened`
    // empty.
    SendUrlEvent(wxEVT_MOTION, start, end);
    SendUrlEvent(wxEVT_RIGHT_DOWN, start, end);
    SendUrlEvent(wxEVT_LEFT_UP, start, end);
    EXPECT_TRUE(dialog->opened.empty()) << "only a left-button press opens a link";

    SendUrlEvent(wxEVT_LEFT_DOWN, start, end);
    ASSERT_EQ(dialog->opened.size(), 1u);
    EXPECT_EQ(dialog->opened[0], url);

    // A reversed range and a range past the end of the text must both be ignored.
    SendUrlEvent(wxEVT_LEFT_DOWN, end, start);       // a range the control never reports
    SendUrlEvent(wxEVT_LEFT_DOWN, 100000, 100010);
    EXPECT_EQ(dialog->opened.size(), 1u);
}

TEST_F(AboutDialogTest, OkAndTheCloseBoxEndTheModalDialog)
{
    wxWindow* ok = wxWindow::FindWindowByName("ID_BUTTON1", dialog);
    ASSERT_NE(ok, nullptr);
    const std::function<void()> ways[] = {
        [&] {
            wxCommandEvent click(wxEVT_BUTTON, ok->GetId());
            click.SetEventObject(ok);
            ok->GetEventHandler()->ProcessEvent(click);
        },
        [&] { dialog->Close(); },  // what the close box does
    };
    for (const auto& way : ways) {
        // Ends the loop with wxID_ABORT if the dialog itself does not end it.
        wxTimer guard;
        guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { dialog->EndModal(wxID_ABORT); });
        guard.StartOnce(10000);
        // CallAfter queues the action so that it runs inside the modal loop that ShowModal starts.
        dialog->CallAfter(way);
        EXPECT_NE(dialog->ShowModal(), wxID_ABORT);
        // The timer is stopped before it leaves scope, so it cannot end a later loop.
        guard.Stop();
        EXPECT_TRUE(dialog->opened.empty());
    }
}
