#pragma once
// The application object: reads the command line and opens the main window.

#include <wx/app.h>

class oxr03_configureApp : public wxApp {
public:
    bool OnInit() override;
};
