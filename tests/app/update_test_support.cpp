/*
 * Builds the shared pieces of the update dialog tests: device records and simulated setups, the
 * expected setting read order, and an answerer that lets the update dialog run for real under a
 * watchdog timer. The answerer's lambda, handed to the base class, records the dialog, arms the
 * watchdog and clears its pointer when the dialog is destroyed, so a later timeout finds nothing
 * to fail. ClickBeginUpdateWhenReady gives the dialog to a self-deleting timer that polls its
 * information steps and then sends the button click.
 */
#include "tests/app/update_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include <wx/button.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "app/firmware_match.h"
#include "app/settings_dialog.h"
#include "devices/oxr_device.h"
#include "tests/sim/sim_bus.h"

DeviceRecord MakeRecord(uint16_t productId, const std::wstring& serial, const std::wstring& productName,
                        const std::wstring& deviceFwId, const std::wstring& packageFwId, int32_t catalogueIndex)
{
    DeviceRecord r{};
    r.vendorId = USB_VENDOR_ID;
    r.productId = productId;
    // The record is zero-initialised and at most size-1 characters are copied, so the last
    // character stays a terminator even for an over-long serial.
    std::wcsncpy(r.serialNumber, serial.c_str(), std::size(r.serialNumber) - 1);
    // Parsed from the copied text: L"00077001" gives 77001, and text without leading digits gives
    // 0.
    r.numericSerial = static_cast<int32_t>(std::wcstol(r.serialNumber, nullptr, 10));
    std::wcsncpy(r.productName, productName.c_str(), std::size(r.productName) - 1);
    std::wcsncpy(r.deviceFwId, deviceFwId.c_str(), std::size(r.deviceFwId) - 1);
    std::wcsncpy(r.packageFwId, packageFwId.c_str(), std::size(r.packageFwId) - 1);
    r.catalogueIndex = catalogueIndex;
    // A negative catalogue index such as -1 marks a device without package firmware.
    r.hasPackageFw = catalogueIndex >= 0;
    return r;
}

sim::FamilyDeviceSetup DeviceSetup(uint16_t productId, const std::string& firmwareId, const std::wstring& serial)
{
    sim::FamilyDeviceSetup setup;
    setup.productId = productId;
    setup.serial = serial;
    setup.firmwareId = firmwareId;
    setup.moduleInfo = sim::SampleModuleInfo();
    return setup;
}

std::vector<int> ReadOrder()
{
    std::vector<int> ids;
    // The two ranges give 58 and 84 ids, 142 in all.
    for (int id = 3; id <= 60; ++id) ids.push_back(id);
    for (int id = 120; id <= 203; ++id) ids.push_back(id);
    return ids;
}

std::vector<int> FirstArrivals(const std::vector<int>& ids)
{
    std::vector<int> first;
    // Keeps only the first occurrence of each id in its original order: {3, 4, 3, 5} gives {3, 4,
    // 5}.
    for (int id : ids)
        if (std::find(first.begin(), first.end(), id) == first.end()) first.push_back(id);
    return first;
}

int FirstImageFor(uint16_t productId)
{
    wxArrayString texts;
    std::vector<int> indices;
    // Only the indices are used, and only when the listing reports at least one candidate.
    return ListCandidateFirmwares(productId, texts, indices) > 0 ? indices[0] : -1;
}

UpdateAnswerer::UpdateAnswerer(std::function<void(SettingsDialog*)> onDialog, std::function<int(wxDialog*)> other,
                               int timeoutMs)
    : DialogAnswerer([this, onDialog, other, timeoutMs](wxDialog* d) -> int {
          auto* update = dynamic_cast<SettingsDialog*>(d);
          // Dialogs other than the update dialog go to other, or are answered wxID_OK when it is
          // empty.
          if (!update) return other ? other(d) : static_cast<int>(wxID_OK);
          ++dialogs;
          dialog = update;
          parentShown = update->GetParent() && update->GetParent()->IsShown();
          // A hanging update fails its test instead of the whole run.
          m_watchdog->StartOnce(timeoutMs);
          // Only the dialog's own destruction stops the watchdog; Skip leaves the event to other
          // handlers.
          update->Bind(wxEVT_DESTROY, [this, update](wxWindowDestroyEvent& e) {
              if (e.GetEventObject() == update) {
                  m_watchdog->Stop();
                  dialog = nullptr;
              }
              e.Skip();
          });
          // Deferred with CallAfter, so onDialog runs from the event loop once the dialog is up.
          if (onDialog) update->CallAfter([onDialog, update] { onDialog(update); });
          return wxID_NONE;  // shown for real
      }),
      m_watchdog(std::make_unique<wxTimer>())
{
    m_watchdog->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        // A cleared pointer means the dialog already ended in time.
        if (!dialog) return;
        ADD_FAILURE() << "the update dialog did not end in time; state " << dialog->UpdateState()
                      << ", HID handles open " << sim::SimBus::Instance().OpenHandles() << ", device link "
                      << (dialog->Device() && dialog->Device()->HasLink());
        // Ending the modal loop lets the test go on to its checks instead of hanging.
        if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
    });
}

bool UpdateAnswerer::SawBox(const wxString& text) const
{
    for (const Seen& s : seen)
        if (s.message == text) return true;
    return false;
}

bool UpdateAnswerer::SawBoxStartingWith(const wxString& start) const
{
    for (const Seen& s : seen)
        if (s.message.StartsWith(start)) return true;
    return false;
}

void ClickBeginUpdate(SettingsDialog* dialog)
{
    auto* button = dynamic_cast<wxButton*>(wxWindow::FindWindowByName("ID_BUTTON1", dialog));
    if (!button) {
        ADD_FAILURE() << "no Begin Update button";
        return;
    }
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

namespace {

// Polls the dialog until its information steps are done, presses "Begin Update" and
// deletes itself.
class BeginWhenReady : public wxTimer {
public:
    explicit BeginWhenReady(SettingsDialog* dialog) : m_dialog(dialog) { Start(2); }
    void Notify() override
    {
        // A device whose steps never finish is updated after a while all the same.
        if (m_dialog && m_dialog->InfoStepNow() != INFO_DONE && ++m_polls < 1000) return;
        Stop();
        if (m_dialog) ClickBeginUpdate(m_dialog.get());
        // Stopped first so that no further Notify reaches the deleted timer.
        delete this;
    }

private:
    wxWeakRef<SettingsDialog> m_dialog;
    int m_polls = 0;
};

}  // namespace

void ClickBeginUpdateWhenReady(SettingsDialog* dialog)
{
    // The timer owns itself and is deleted in its final Notify.
    new BeginWhenReady(dialog);
}
