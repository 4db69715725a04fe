#pragma once
// Asks for the device's present password and a new one typed twice, and hands both back
// once the two new entries agree. Nothing in the program opens it.

#include <wx/dialog.h>

class wxButton;
class wxStaticText;
class wxTextCtrl;

class PassWordChangeDialog : public wxDialog {
public:
    // Builds the dialog with the parent and id given.
    PassWordChangeDialog(wxWindow* parent, wxWindowID id = wxID_ANY);

    // What ended the dialog: RESULT_OK after "Ok" with agreeing entries, RESULT_CANCEL
    // after "Cancel", RESULT_NONE when it was closed otherwise (or is still open).
    static constexpr int RESULT_NONE = 0;
    static constexpr int RESULT_OK = wxOK;
    static constexpr int RESULT_CANCEL = wxCANCEL;
    int GetResult() const { return result; }
    // The old password's field and the new password's field, as typed.
    void GetPasswords(wxString& oldPassword, wxString& newPassword) const;

    // The longest password a field takes.
    static constexpr int MAX_PASSWORD_LENGTH = 15;

    // Control ids, drawn from the library's id generator when the program starts. Each
    // control bears its id's name as its window name.
    static const wxWindowID ID_STATICTEXT1;
    static const wxWindowID ID_TEXTCTRL1;
    static const wxWindowID ID_STATICTEXT2;
    static const wxWindowID ID_TEXTCTRL2;
    static const wxWindowID ID_STATICTEXT3;
    static const wxWindowID ID_TEXTCTRL3;
    static const wxWindowID ID_BUTTON2;
    static const wxWindowID ID_BUTTON1;

private:
    void OnOkClick(wxCommandEvent& event);
    void OnCancelClick(wxCommandEvent& event);

    wxStaticText* OldPasswordLabel;
    wxTextCtrl* OldPasswordCtrl;
    wxStaticText* NewPasswordLabel;
    wxTextCtrl* NewPasswordCtrl;
    wxStaticText* RetypePasswordLabel;
    wxTextCtrl* RetypePasswordCtrl;
    wxButton* OkButton;
    wxButton* CancelButton;
    int result = RESULT_NONE;

    wxDECLARE_EVENT_TABLE();
};
