#pragma once
// What the update dialog's tests share: records for simulated devices and a way to run
// the update dialog modally from the main window with its boxes answered.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "link/device_record.h"
#include "tests/app/dialog_answerer.h"
#include "tests/sim/sim_family_device.h"

class SettingsDialog;

// A record as the scan and probe would leave it for a device of productId.
DeviceRecord MakeRecord(uint16_t productId, const std::wstring& serial, const std::wstring& productName,
                        const std::wstring& deviceFwId, const std::wstring& packageFwId, int32_t catalogueIndex);

// The setup of a simulated normal-mode device of productId running firmwareId, with a
// module information block.
sim::FamilyDeviceSetup DeviceSetup(uint16_t productId, const std::string& firmwareId,
                                   const std::wstring& serial = L"00077001");

// The setting ids an update reads, in order: 3 to 60, then 120 to 203.
std::vector<int> ReadOrder();
// The ids in the order of their first arrival: the link's resend of a read that was
// acknowledged late adds nothing.
std::vector<int> FirstArrivals(const std::vector<int>& ids);

// The first package image that fits productId; -1 when none does.
int FirstImageFor(uint16_t productId);

// Answers the boxes and dialogs of an update: the update dialog itself is shown for real
// and onDialog runs once it is up (normally: press "Begin Update"); every other dialog
// goes to other, whose result it takes (by default wxID_OK). Fails the test and ends
// the update dialog with wxID_CANCEL when it runs longer than timeoutMs.
class UpdateAnswerer : public DialogAnswerer {
public:
    UpdateAnswerer(std::function<void(SettingsDialog*)> onDialog, std::function<int(wxDialog*)> other = {},
                   int timeoutMs = 60000);

    SettingsDialog* dialog = nullptr;   // the update dialog while it is up
    int dialogs = 0;                    // update dialogs shown
    bool parentShown = false;           // whether the dialog's parent was visible when it came up
    // The boxes seen with their texts, after the update dialog came up.
    bool SawBox(const wxString& text) const;
    bool SawBoxStartingWith(const wxString& start) const;

private:
    std::unique_ptr<wxTimer> m_watchdog;
};

// Presses "Begin Update" of the dialog.
void ClickBeginUpdate(SettingsDialog* dialog);

// Presses "Begin Update" once the dialog's information steps are done, as a user who
// waits for the device's texts does. Does nothing when the dialog goes first.
void ClickBeginUpdateWhenReady(SettingsDialog* dialog);
