#pragma once
// The program's command line: the help switch and one optional input file, which must
// name something that exists (it is never opened or read).

#include <wx/cmdline.h>

// The switch "h" ("help") and the optional parameter "input file".
extern const wxCmdLineEntryDesc cmdLineDesc[];

// Reads the command line of start-up. Shows the usage for "h"/"help" and the "Error!"
// box for an input file that names nothing (only its first 99 characters are tested).
// Returns true when start-up may go on, false when the program is to end.
bool AcceptCommandLine(int argc, wxChar** argv);
