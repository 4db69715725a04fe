#pragma once
// The six command event types that links and burners post to their sink (the update
// dialog). Frame events carry a heap copy of the payload as client data, which the
// handler owns and frees with delete[]. A link's opened, lost and result events carry
// the tick count (TickCount) of the moment they were posted as their timestamp.

#include <wx/event.h>

wxDECLARE_EVENT(EVT_LINK_OPENED, wxCommandEvent);
wxDECLARE_EVENT(EVT_LINK_LOST, wxCommandEvent);
wxDECLARE_EVENT(EVT_LINK_FRAME, wxCommandEvent);
wxDECLARE_EVENT(EVT_LINK_HEADER_FRAME, wxCommandEvent);
wxDECLARE_EVENT(EVT_LINK_RESULT, wxCommandEvent);
wxDECLARE_EVENT(EVT_BURN_PROGRESS, wxCommandEvent);
