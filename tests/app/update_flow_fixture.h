#pragma once
// The main window over simulated settings devices, for whole updates from "Select" to
// the result: the link and burner waits shortened, the window opened and scanned, and
// the update dialog run modally with its boxes answered.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <dlfcn.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/listctrl.h>

#include "app/main_frame.h"
#include "app/settings_dialog.h"
#include "link/timing.h"
#include "tests/app/update_test_support.h"
#include "tests/sim/short_waits.h"
#include "tests/sim/sim_settings_device.h"

// Whether the window is on the screen, as GTK (which wx has loaded) tells it; true where
// there is no GTK.
inline bool MappedOnScreen(wxWindow* window)
{
    using Mapped = int (*)(void*);
    static const auto mapped = reinterpret_cast<Mapped>(dlsym(RTLD_DEFAULT, "gtk_widget_get_mapped"));
    return !mapped || mapped(window->GetHandle()) != 0;
}

class UpdateFlowFixture : public testing::Test {
protected:
    void SetUp() override
    {
        sim::SimBus::Instance().Reset();
        m_savedLink = g_linkTimings;
        LinkTimings& t = g_linkTimings;
        t.burnerPauseMs = 2;
        t.bootloaderPauseMs = 5;
        t.handshakePauseMs = 2;
        t.handshakeCount = 50;
        t.linkWaitSteps = 500;
    }

    void TearDown() override
    {
        if (frame && !wxTheApp->IsScheduledForDestruction(frame)) frame->Destroy();
        frame = nullptr;
        wxTheApp->ProcessPendingEvents();
        sim::SimBus::Instance().Reset();
        g_linkTimings = m_savedLink;
    }

    // A settings device of productId running firmwareId, every setting distinct.
    std::shared_ptr<sim::SimSettingsDevice> PlugDevice(uint16_t productId, const std::string& firmwareId,
                                                       const std::wstring& serial = L"00077001")
    {
        return PlugSetup<sim::SimSettingsDevice>(DeviceSetup(productId, firmwareId, serial));
    }

    template <class Device>
    std::shared_ptr<Device> PlugSetup(const sim::FamilyDeviceSetup& setup)
    {
        auto device = std::make_shared<Device>(setup);
        device->FillDistinct(7);
        sim::SimBus::Instance().Plug(device);
        return device;
    }

    // Opens the main window and waits until its scan lists rows rows.
    ::testing::AssertionResult OpenMainWindow(int rows)
    {
        frame = new oxr03_configureFrame(nullptr);
        frame->Show();
        list = dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("ID_LISTCTRL1", frame));
        select = dynamic_cast<wxButton*>(wxWindow::FindWindowByName("ID_BUTTON1", frame));
        // The window must be on the screen before the test goes on: wx's GTK port takes a
        // late map event of the window as its being shown, and one that came only after
        // the update dialog had hidden the window would show it again.
        if (!RunEventsUntil([&] {
                return list->GetItemCount() >= rows && select->IsEnabled() && MappedOnScreen(frame);
            }, 30000))
            return ::testing::AssertionFailure() << "the scan listed " << list->GetItemCount() << " rows";
        return ::testing::AssertionSuccess();
    }

    // Presses "Select" (the update dialog then runs modally until it ends).
    void ClickSelect()
    {
        wxCommandEvent click(wxEVT_BUTTON, select->GetId());
        click.SetEventObject(select);
        select->GetEventHandler()->ProcessEvent(click);
    }

    bool FrameClosed() const { return frame && wxTheApp->IsScheduledForDestruction(frame); }

    sim::ShortWaits m_waits;
    oxr03_configureFrame* frame = nullptr;
    wxListCtrl* list = nullptr;
    wxButton* select = nullptr;

private:
    LinkTimings m_savedLink;
};
