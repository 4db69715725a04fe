/*
 * Builds the modal notices dialog: an information icon beside a read-only, unwrapped, borderless
 * text box that shows the tab-separated licence table from LicenceText, on a panel painted in the
 * system window colour, with an OK button below. Mouse events on web addresses in the text reach
 * OnTextUrl, which cuts the address out of the control's value and hands it to the virtual
 * OpenInBrowser. OK closes the dialog.
 */
#include "app/about_dialog.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

// Each id is drawn once from the library's id counter during static initialisation, so no two of
// them are equal within the process.
const wxWindowID AboutDialog::ID_STATICBITMAP1 = wxNewId();
const wxWindowID AboutDialog::ID_TEXTCTRL1 = wxNewId();
const wxWindowID AboutDialog::ID_PANEL1 = wxNewId();
const wxWindowID AboutDialog::ID_BUTTON1 = wxNewId();
const wxWindowID AboutDialog::ID_PANEL3 = wxNewId();

namespace {

constexpr int TEXT_WIDTH_DU = 480;   // licence text, dialog units
constexpr int TEXT_HEIGHT_DU = 60;
constexpr int BORDER = 5;

}  // namespace

wxString AboutDialog::LicenceText()
{
    // One dash run per column (13, 36 and 77 dashes), joined by tabs like the header, so the rule
    // sits under the header's tab stops.
    const wxString rule = wxString('-', 13) + "\t" + wxString('-', 36) + "\t" + wxString('-', 77);
    const wxString lines[] = {
        "Library name\tLicence\t\t\t\tLicense source",
        rule,
        "wxWidgets\twxWindows Library Licence, V3.1\thttps://www.wxwidgets.org/about/licence/",
        "tinyxml\t\tzlib license\t\t\thttps://opensource.org/license/zlib",
        "hidapi\t\tGNU GPL v3.0\t\t\thttps://www.gnu.org/licenses/gpl-3.0.html",
        "libwav\t\tMozilla Public License V2.0\t\thttps://www.mozilla.org/en-US/MPL/2.0/",
    };
    wxString text;
    for (const wxString& line : lines) {
        // The separator goes before every line but the first, so the text has no trailing line
        // break: six lines give five CR LF pairs.
        if (!text.empty()) text += "\r\n";
        text += line;
    }
    return text;
}

AboutDialog::AboutDialog(wxWindow* parent, wxWindowID, const wxPoint&, const wxSize&)
{
    Create(parent, wxID_ANY, _("Notices for open source software"), wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "wxID_ANY");
    auto* dialogSizer = new wxBoxSizer(wxVERTICAL);

    auto* upper = new wxPanel(this, ID_PANEL1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL1");
    // The panel and the text control get the same colour, so the borderless text box blends into
    // the panel.
    const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    upper->SetBackgroundColour(window);
    auto* upperSizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* picture = new wxStaticBitmap(upper, ID_STATICBITMAP1,
                                       wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_OTHER),
                                       wxDefaultPosition, wxDefaultSize, 0, "ID_STATICBITMAP1");
    row->Add(picture, 0, wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 1);
    // The size is given in dialog units and converted through the panel's font, so 480 x 60 grows
    // with the system font. wxTE_AUTO_URL is the style that makes the control raise wxEVT_TEXT_URL
    // for web addresses.
    m_text = new wxTextCtrl(upper, ID_TEXTCTRL1, wxEmptyString, wxDefaultPosition,
                            upper->ConvertDialogToPixels(wxSize(TEXT_WIDTH_DU, TEXT_HEIGHT_DU)),
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_AUTO_URL | wxTE_DONTWRAP | wxTE_PROCESS_TAB |
                                wxTE_NO_VSCROLL | wxTE_PROCESS_ENTER | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE,
                            wxDefaultValidator, "ID_TEXTCTRL1");
    m_text->SetBackgroundColour(window);
    // Five dialog units are converted horizontally and used as the pixel border on every side of
    // the text.
    row->Add(m_text, 5, wxALL | wxEXPAND, upper->ConvertDialogToPixels(wxSize(BORDER, 0)).GetWidth());
    upperSizer->Add(row, 1, wxALL | wxEXPAND, 1);
    upper->SetSizer(upperSizer);
    upperSizer->Fit(upper);
    // Fit sizes the panel to its contents, then SetSizeHints makes that size the panel's minimum.
    upperSizer->SetSizeHints(upper);
    dialogSizer->Add(upper, 1, wxTOP | wxBOTTOM | wxRIGHT | wxEXPAND, BORDER);

    auto* lower = new wxPanel(this, ID_PANEL3, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL3");
    auto* lowerSizer = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(lower, ID_BUTTON1, _("OK"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                            "ID_BUTTON1");
    lowerSizer->Add(ok, 0, wxALL, BORDER);
    lower->SetSizer(lowerSizer);
    lowerSizer->Fit(lower);
    lowerSizer->SetSizeHints(lower);
    dialogSizer->Add(lower, 0, wxALL | wxALIGN_RIGHT, BORDER);

    SetSizer(dialogSizer);
    dialogSizer->Fit(this);
    dialogSizer->SetSizeHints(this);

    m_text->Bind(wxEVT_TEXT_URL, &AboutDialog::OnTextUrl, this);
    ok->Bind(wxEVT_BUTTON, &AboutDialog::OnOkClick, this);

    m_text->SetValue(LicenceText());
}

void AboutDialog::OnOkClick(wxCommandEvent&)
{
    Close();
}

void AboutDialog::OnTextUrl(wxTextUrlEvent& event)
{
    // The event comes for other mouse events over an address as well, such as motion; only a
    // left-button press opens the address.
    if (!event.GetMouseEvent().LeftDown()) return;
    const long start = event.GetURLStart();
    const long end = event.GetURLEnd();
    const wxString value = m_text->GetValue();
    // Rejects a negative start, an empty or reversed range, and a start at or past the end of the
    // text. An end past the text is left to Mid, which stops at the last character: start 10 and
    // end 500 in a 300-character text give characters 10 to 299.
    if (start < 0 || end <= start || static_cast<size_t>(start) >= value.length()) return;
    OpenInBrowser(value.Mid(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

void AboutDialog::OpenInBrowser(const wxString& url)
{
    // A flags value of 0 asks for no new browser window, and the result is not checked.
    wxLaunchDefaultBrowser(url, 0);
}
