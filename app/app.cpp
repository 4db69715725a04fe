#include "app/app.h"

#include <wx/frame.h>

bool oxr03_configureApp::OnInit()
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, GetAppName());
    frame->Show();
    return true;
}
