/*
 * Gives each of the six command event types declared in the header its one process-wide
 * definition.
 */
#include "link/link_events.h"

wxDEFINE_EVENT(EVT_LINK_OPENED, wxCommandEvent);
wxDEFINE_EVENT(EVT_LINK_LOST, wxCommandEvent);
wxDEFINE_EVENT(EVT_LINK_FRAME, wxCommandEvent);
wxDEFINE_EVENT(EVT_LINK_HEADER_FRAME, wxCommandEvent);
wxDEFINE_EVENT(EVT_LINK_RESULT, wxCommandEvent);
wxDEFINE_EVENT(EVT_BURN_PROGRESS, wxCommandEvent);
