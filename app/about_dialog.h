#pragma once
// The notices for the open-source libraries: a table of library, licence and the web
// address of the licence text, whose links open in the default browser.

#include <wx/dialog.h>

class wxTextCtrl;
class wxTextUrlEvent;

class AboutDialog : public wxDialog {
public:
    // Builds the dialog. The id, position and size are accepted for the caller's
    // convenience and not used: the dialog sizes itself to its contents.
    AboutDialog(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    static const wxWindowID ID_STATICBITMAP1;
    static const wxWindowID ID_TEXTCTRL1;
    static const wxWindowID ID_PANEL1;
    static const wxWindowID ID_BUTTON1;
    static const wxWindowID ID_PANEL3;

    // Returns the licence table shown by the dialog: tab-separated columns, CR LF between lines.
    static wxString LicenceText();

protected:
    // Opens a clicked web address in the default browser. Returns nothing; a browser that
    // cannot be started is the desktop's concern.
    virtual void OpenInBrowser(const wxString& url);

private:
    void OnOkClick(wxCommandEvent& event);
    void OnTextUrl(wxTextUrlEvent& event);

    wxTextCtrl* m_text;
};
