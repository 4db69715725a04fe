#pragma once
// Checks that a window's controls bear the names and ids of the design.

#include <initializer_list>

#include <wx/window.h>

struct NamedControl {
    const char* name;
    wxWindowID id;
};

// Adds a test failure for each name that parent holds no control of, or whose control
// has another id.
void ExpectNamedControls(wxWindow* parent, std::initializer_list<NamedControl> controls);
