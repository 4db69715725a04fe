/*
 * Checks the command line before anything else, so the help text or a missing input file ends
 * start-up before any image handler or window exists.
 */
#include "app/app.h"

#include <wx/image.h>

#include "app/command_line.h"
#include "app/main_frame.h"

bool oxr03_configureApp::OnInit()
{
    if (!AcceptCommandLine(argc, argv)) return false;
    wxInitAllImageHandlers();
    m_frame = new oxr03_configureFrame(nullptr, wxID_ANY);
    m_frame->Show();
    return true;
}
