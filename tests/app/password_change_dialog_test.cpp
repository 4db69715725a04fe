// The password change dialog: the two new entries must agree; both buttons close it.
#include <gtest/gtest.h>

#include <memory>

#include <wx/button.h>
#include <wx/textctrl.h>

#include "app/password_change_dialog.h"
#include "tests/app/dialog_answerer.h"
#include "tests/app/named_controls.h"

namespace {

// Each test gets a fresh dialog with no parent; the helpers below fill its entries and press its
// buttons by sending events, so no real typing or clicking is needed.
class PasswordChangeDialogTest : public testing::Test {
protected:
    // Held in a unique_ptr, so a test that assigns a new dialog deletes the old one, and the
    // fixture deletes the last one.
    PasswordChangeDialogTest() : dialog(std::make_unique<PassWordChangeDialog>(nullptr, wxID_ANY)) {}

    wxTextCtrl* Field(const char* name)
    {
        // Searches the dialog and its children by window name; the cast yields null for a name
        // that belongs to something other than a text entry.
        return dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName(name, dialog.get()));
    }
    void Type(const wxString& oldText, const wxString& newText, const wxString& retyped)
    {
        // ChangeValue sends no text-changed event, so no handler runs while the three entries are
        // filled in turn.
        Field("ID_TEXTCTRL1")->ChangeValue(oldText);
        Field("ID_TEXTCTRL2")->ChangeValue(newText);
        Field("ID_TEXTCTRL3")->ChangeValue(retyped);
    }
    void Press(wxWindowID id)
    {
        // The event carries only the button's id; sent through the dialog's own handler, it is
        // dispatched as a click on that button would be.
        wxCommandEvent click(wxEVT_BUTTON, id);
        dialog->GetEventHandler()->ProcessEvent(click);
    }

    std::unique_ptr<PassWordChangeDialog> dialog;
};

}  // namespace

TEST_F(PasswordChangeDialogTest, ControlsTitleAndLimits)
{
    EXPECT_EQ(dialog->GetTitle(), "Set/Change Password");
    EXPECT_EQ(dialog->GetName(), "id");
    ExpectNamedControls(dialog.get(), {{"ID_STATICTEXT1", PassWordChangeDialog::ID_STATICTEXT1},
                                       {"ID_TEXTCTRL1", PassWordChangeDialog::ID_TEXTCTRL1},
                                       {"ID_STATICTEXT2", PassWordChangeDialog::ID_STATICTEXT2},
                                       {"ID_TEXTCTRL2", PassWordChangeDialog::ID_TEXTCTRL2},
                                       {"ID_STATICTEXT3", PassWordChangeDialog::ID_STATICTEXT3},
                                       {"ID_TEXTCTRL3", PassWordChangeDialog::ID_TEXTCTRL3},
                                       {"ID_BUTTON2", PassWordChangeDialog::ID_BUTTON2},
                                       {"ID_BUTTON1", PassWordChangeDialog::ID_BUTTON1}});
    EXPECT_EQ(dynamic_cast<wxButton*>(wxWindow::FindWindowByName("ID_BUTTON2", dialog.get()))->GetLabel(), "Ok");
    EXPECT_EQ(dynamic_cast<wxButton*>(wxWindow::FindWindowByName("ID_BUTTON1", dialog.get()))->GetLabel(), "Cancel");
    EXPECT_EQ(wxWindow::FindWindowByName("ID_STATICTEXT3", dialog.get())->GetLabel(), "Re-type New Password");
    // No button has been pressed, so the result starts as RESULT_NONE.
    EXPECT_EQ(dialog->GetResult(), PassWordChangeDialog::RESULT_NONE);
    for (const char* name : {"ID_TEXTCTRL1", "ID_TEXTCTRL2", "ID_TEXTCTRL3"}) {
        wxTextCtrl* field = Field(name);
        EXPECT_TRUE(field->HasFlag(wxTE_PASSWORD)) << name;
        EXPECT_TRUE(field->GetValue().empty()) << name;
    }
}

// The cases cover empty entries and entries of fifteen characters, the most an entry takes per
// ASixteenthCharacterIsRefused; each case builds a new dialog so no result carries over.
TEST_F(PasswordChangeDialogTest, AgreeingEntriesAreHandedBack)
{
    const struct {
        const char* oldText;
        const char* newText;
    } cases[] = {{"old", "NewPass1"}, {"", ""}, {"", "x"}, {"123456789012345", "abcdefghijklmno"}};
    for (const auto& c : cases) {
        dialog = std::make_unique<PassWordChangeDialog>(nullptr, wxID_ANY);
        // Shown first, so IsShown turning false proves that Ok hid it.
        dialog->Show();
        // Collects each message the dialog raises while the answerer lives; seen staying empty
        // means Ok raised none.
        DialogAnswerer answerer;
        // The retyped entry equals the new one, so the two agree.
        Type(c.oldText, c.newText, c.newText);
        Press(PassWordChangeDialog::ID_BUTTON2);
        EXPECT_TRUE(answerer.seen.empty()) << c.newText;
        EXPECT_EQ(dialog->GetResult(), PassWordChangeDialog::RESULT_OK);
        // Also pins the numeric value of RESULT_OK, so renumbering the results fails here.
        EXPECT_EQ(dialog->GetResult(), 4);
        EXPECT_FALSE(dialog->IsShown()) << "closed";
        wxString oldText, newText;
        // Fills both out-parameters with the old and the new entry as they were typed.
        dialog->GetPasswords(oldText, newText);
        EXPECT_EQ(oldText, c.oldText);
        EXPECT_EQ(newText, c.newText);
    }
}

// Entries that differ only in letter case, by one trailing character on either side, or against an
// empty new entry must all be rejected.
TEST_F(PasswordChangeDialogTest, DifferingEntriesKeepTheDialogOpenWithItsFields)
{
    const struct {
        const char* newText;
        const char* retyped;
    } cases[] = {{"Secret", "secret"}, {"secret", "secret1"}, {"secret1", "secret"}, {"", "a"}};
    for (const auto& c : cases) {
        dialog = std::make_unique<PassWordChangeDialog>(nullptr, wxID_ANY);
        dialog->Show();
        DialogAnswerer answerer;
        Type("old", c.newText, c.retyped);
        Press(PassWordChangeDialog::ID_BUTTON2);
        // ASSERT, so seen[0] is never read when no message came.
        ASSERT_EQ(answerer.seen.size(), 1u) << c.newText;
        EXPECT_EQ(answerer.seen[0].message, "New passwords do not match");
        EXPECT_EQ(answerer.seen[0].title, "Password error");
        EXPECT_TRUE(dialog->IsShown());
        EXPECT_EQ(dialog->GetResult(), PassWordChangeDialog::RESULT_NONE);
        // A mismatch clears none of the three entries.
        EXPECT_EQ(Field("ID_TEXTCTRL1")->GetValue(), "old");
        EXPECT_EQ(Field("ID_TEXTCTRL2")->GetValue(), c.newText);
        EXPECT_EQ(Field("ID_TEXTCTRL3")->GetValue(), c.retyped);
    }
}

// Three entries that all differ, yet no mismatch message, show that Cancel never compares them.
TEST_F(PasswordChangeDialogTest, CancelClosesWithoutLookingAtTheFields)
{
    dialog->Show();
    DialogAnswerer answerer;
    Type("a", "b", "c");
    Press(PassWordChangeDialog::ID_BUTTON1);
    EXPECT_TRUE(answerer.seen.empty());
    EXPECT_EQ(dialog->GetResult(), PassWordChangeDialog::RESULT_CANCEL);
    // Pins the numeric value of RESULT_CANCEL as well.
    EXPECT_EQ(dialog->GetResult(), 16);
    EXPECT_FALSE(dialog->IsShown());
}

TEST_F(PasswordChangeDialogTest, ASixteenthCharacterIsRefused)
{
    dialog->Show();
    for (const char* name : {"ID_TEXTCTRL1", "ID_TEXTCTRL2", "ID_TEXTCTRL3"}) {
        wxTextCtrl* field = Field(name);
        // Emptied first so the count below starts from zero.
        field->ChangeValue("");
        // Typed text goes through the field's limit; a value set by the program does not.
        for (int i = 0; i < 16; ++i) field->WriteText("k");
        // Sixteen one-character writes leave a length of 15: each entry's limit is 15 characters,
        // and the sixteenth is dropped.
        EXPECT_EQ(field->GetValue().length(), 15u) << name;
    }
}
