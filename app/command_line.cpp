#include "app/command_line.h"

#include <string>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/msgout.h>
#include <wx/strconv.h>

namespace {

// Only this many leading characters of the input file's name are looked at.
constexpr size_t INPUT_NAME_MAX = 99;

// The input file's name as start-up tests it: its 8-bit form cut to 99 characters,
// normalised against the working directory. A name that has no 8-bit form is empty.
wxFileName InputFileName(const wxString& raw)
{
    wxCSConv latin1(wxFONTENCODING_ISO8859_1);
    const wxCharBuffer narrow = raw.mb_str(latin1);
    std::string text = narrow.data() ? std::string(narrow.data()) : std::string();
    if (text.size() > INPUT_NAME_MAX) text.resize(INPUT_NAME_MAX);
    wxFileName name(wxString(text.c_str(), latin1));
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG);
    return name;
}

class SilentOutput : public wxMessageOutput {
public:
    void Output(const wxString&) override {}
};

}  // namespace

const wxCmdLineEntryDesc cmdLineDesc[] = {
    {wxCMD_LINE_SWITCH, "h", "help", wxTRANSLATE("displays help on the command line parameters"),
     wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_PARAM, nullptr, nullptr, wxTRANSLATE("input file"), wxCMD_LINE_VAL_STRING,
     wxCMD_LINE_PARAM_OPTIONAL},
    wxCMD_LINE_DESC_END,
};

bool AcceptCommandLine(int argc, wxChar** argv)
{
    wxCmdLineParser parser(cmdLineDesc, argc, argv);
    // A parse error is not the user's concern here: start-up goes on with what was
    // recognised, and the parser must not show its complaints, neither through the log
    // nor through the message output it writes them to.
    SilentOutput silent;
    wxMessageOutput* output = wxMessageOutput::Set(&silent);
    const bool logging = wxLog::EnableLogging(false);
    parser.Parse(false);
    wxLog::EnableLogging(logging);
    wxMessageOutput::Set(output);

    if (parser.Found("h")) {
        parser.Usage();
        return false;
    }
    if (parser.GetParamCount() >= 1 && argc >= 2) {
        const wxFileName name = InputFileName(argv[1]);
        if (!name.Exists(wxFILE_EXISTS_ANY)) {
            wxMessageBox(_("File") + " <" + name.GetFullName() + "> " + _("not found!"), _("Error!"),
                         wxOK | wxCENTRE);
            return false;
        }
    }
    return true;
}
