#pragma once
// The application object: reads the command line and opens the main window.

#include <wx/app.h>

class oxr03_configureFrame;

class oxr03_configureApp : public wxApp {
public:
    // Reads the command line, registers the image handlers and shows the main window.
    // Returns false, ending the program, after the help text or a missing input file.
    bool OnInit() override;

private:
    oxr03_configureFrame* m_frame = nullptr;  // not owned: the window destroys itself
};
