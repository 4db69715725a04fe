// The program's entry: hands over to the GUI library, which creates the application.
#include "app/app.h"

wxIMPLEMENT_APP(oxr03_configureApp);
