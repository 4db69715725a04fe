// Build-time tool: writes the main window's icon (compiled into the program as XPM) as
// a PNG file, the form that desktop icon themes expect.
//
//   icon_png <output file>
//
// Returns 0 when the file was written, 1 when it could not be, 2 on a wrong command line.

#include <cstdio>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "app/app_icon.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    wxInitializer initializer;
    if (!initializer.IsOk()) {
        std::fprintf(stderr, "%s: the wx library did not start\n", argv[0]);
        return 1;
    }
    wxLog::SetActiveTarget(new wxLogStderr);
    wxImage::AddHandler(new wxPNGHandler);
    const wxImage icon(app_icon_xpm);
    if (!icon.IsOk() || !icon.SaveFile(wxString::FromUTF8(argv[1]), wxBITMAP_TYPE_PNG)) {
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
