/*
 * Checks each expected control, found by name within parent, for its id; a missing name is
 * reported and the rest are still checked.
 */
#include "tests/app/named_controls.h"

#include <gtest/gtest.h>

void ExpectNamedControls(wxWindow* parent, std::initializer_list<NamedControl> controls)
{
    for (const NamedControl& c : controls) {
        wxWindow* control = wxWindow::FindWindowByName(c.name, parent);
        if (!control) {
            ADD_FAILURE() << "no control named " << c.name;
            continue;
        }
        EXPECT_EQ(control->GetId(), c.id) << c.name;
    }
}
