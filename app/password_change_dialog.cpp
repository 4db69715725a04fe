/*
 * Builds a small password dialog: three masked fields, each with a label, and Ok and Cancel
 * buttons, laid out in a two-column grid. Ok closes the dialog only when the retyped entry equals
 * the new one. Either button stores its outcome in `result` before closing, so a caller reads
 * GetResult and then GetPasswords.
 */
#include "app/password_change_dialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

const wxWindowID PassWordChangeDialog::ID_STATICTEXT1 = wxNewId();
const wxWindowID PassWordChangeDialog::ID_TEXTCTRL1 = wxNewId();
const wxWindowID PassWordChangeDialog::ID_STATICTEXT2 = wxNewId();
const wxWindowID PassWordChangeDialog::ID_TEXTCTRL2 = wxNewId();
const wxWindowID PassWordChangeDialog::ID_STATICTEXT3 = wxNewId();
const wxWindowID PassWordChangeDialog::ID_TEXTCTRL3 = wxNewId();
const wxWindowID PassWordChangeDialog::ID_BUTTON2 = wxNewId();
const wxWindowID PassWordChangeDialog::ID_BUTTON1 = wxNewId();

// The table is empty because both buttons are bound with Bind in the constructor.
wxBEGIN_EVENT_TABLE(PassWordChangeDialog, wxDialog)
wxEND_EVENT_TABLE()

namespace {

constexpr int BORDER = 5;
const int FLAGS = wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL;

}  // namespace

PassWordChangeDialog::PassWordChangeDialog(wxWindow* parent, wxWindowID id)
{
    Create(parent, id, _("Set/Change Password"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "id");
    // Four rows by two columns, filled in the order controls are added. Each label sits left of
    // its field in rows one to three, and Ok and Cancel share row four.
    auto* grid = new wxFlexGridSizer(4, 2, 0, 0);
    auto addLabel = [&](wxStaticText*& label, wxWindowID labelId, const wxString& text, const wxSize& size,
                        const char* name) {
        label = new wxStaticText(this, labelId, text, wxDefaultPosition, size, 0, name);
        grid->Add(label, 1, FLAGS, BORDER);
    };
    auto addField = [&](wxTextCtrl*& field, wxWindowID fieldId, const char* name) {
        // Every field hides what is typed and accepts at most MAX_PASSWORD_LENGTH (15) characters.
        field = new wxTextCtrl(this, fieldId, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD,
                               wxDefaultValidator, name);
        field->SetMaxLength(MAX_PASSWORD_LENGTH);
        grid->Add(field, 1, FLAGS, BORDER);
    };
    addLabel(OldPasswordLabel, ID_STATICTEXT1, _("Type Old Password"), wxSize(114, 13), "ID_STATICTEXT1");
    addField(OldPasswordCtrl, ID_TEXTCTRL1, "ID_TEXTCTRL1");
    addLabel(NewPasswordLabel, ID_STATICTEXT2, _("Type New Password"), wxSize(116, 13), "ID_STATICTEXT2");
    addField(NewPasswordCtrl, ID_TEXTCTRL2, "ID_TEXTCTRL2");
    addLabel(RetypePasswordLabel, ID_STATICTEXT3, _("Re-type New Password"), wxDefaultSize, "ID_STATICTEXT3");
    addField(RetypePasswordCtrl, ID_TEXTCTRL3, "ID_TEXTCTRL3");
    OkButton = new wxButton(this, ID_BUTTON2, _("Ok"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                            "ID_BUTTON2");
    grid->Add(OkButton, 1, FLAGS, BORDER);
    CancelButton = new wxButton(this, ID_BUTTON1, _("Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "ID_BUTTON1");
    grid->Add(CancelButton, 1, FLAGS, BORDER);
    SetSizer(grid);
    // Fit sizes the dialog to its grid, and SetSizeHints stops it from being shrunk below that
    // size.
    grid->Fit(this);
    grid->SetSizeHints(this);
    Centre(wxBOTH);

    // The id filter sends each button's click only to its own handler.
    Bind(wxEVT_BUTTON, &PassWordChangeDialog::OnOkClick, this, ID_BUTTON2);
    Bind(wxEVT_BUTTON, &PassWordChangeDialog::OnCancelClick, this, ID_BUTTON1);
}

void PassWordChangeDialog::GetPasswords(wxString& oldPassword, wxString& newPassword) const
{
    // The retyped entry is not handed back; its only use is the match check in OnOkClick.
    oldPassword = OldPasswordCtrl->GetValue();
    newPassword = NewPasswordCtrl->GetValue();
}

void PassWordChangeDialog::OnOkClick(wxCommandEvent&)
{
    // This is an exact, case-sensitive comparison. Two empty entries also match, so an empty new
    // password passes.
    if (RetypePasswordCtrl->GetValue() != NewPasswordCtrl->GetValue()) {
        wxMessageBox(_("New passwords do not match"), _("Password error"), wxOK | wxCENTRE, nullptr);
        return;
    }
    // The result is set before Close, so it is already in place when the caller looks after the
    // dialog ends.
    result = RESULT_OK;
    Close();
}

void PassWordChangeDialog::OnCancelClick(wxCommandEvent&)
{
    result = RESULT_CANCEL;
    Close();
}
