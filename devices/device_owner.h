#pragma once
// What a device object needs from the window that owns it: where its link posts its
// events, and the six value labels of the device information it fills in. The update
// dialog implements it; a probe object has no owner.

#include <wx/event.h>
#include <wx/string.h>

// The value labels of the device information, in the order the dialog shows them.
enum DeviceInfoField {
    FIELD_DEVICE_FW,
    FIELD_SERIAL_NUMBER,
    FIELD_IMEI,
    FIELD_GSM_FW,
    FIELD_GPS_FW,
    FIELD_SRD_FW,
};

class DeviceOwner {
public:
    virtual ~DeviceOwner() = default;
    // The handler that receives the link and burner events of the owner's device; never null.
    virtual wxEvtHandler* GetEventSink() = 0;
    // Replaces the text of one value label. Called on the GUI thread only.
    virtual void SetInfoText(DeviceInfoField field, const wxString& text) = 0;
};
