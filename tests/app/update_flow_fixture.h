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

// Whether the program has the window shown: GTK's visible flag, which only the window's
// own Show() and Hide() set. wx's IsShown() is no witness for that: wx's GTK port takes the
// window's map event as its being shown, so a map event that comes in after a Hide()
// counts the hidden window as shown again. IsShown() where there is no GTK.
inline bool ShownByProgram(wxWindow* window)
{
    using Visible = int (*)(void*);
    static const auto visible = reinterpret_cast<Visible>(dlsym(RTLD_DEFAULT, "gtk_widget_get_visible"));
    return visible ? visible(window->GetHandle()) != 0 : window->IsShown();
}

// A flag that turns true once the window's map event (the X server's word that the window
// is on the screen) has been handled, wx's own handler of it included: that one was
// connected first, so it runs first. GTK counts a top-level window as mapped as soon as it
// is shown, long before that event comes. Connect before the window is shown; the flag
// lives as long as the window. True at once where there is no GTK.
inline const bool* MapEventFlag(wxWindow* window)
{
    using Callback = void (*)();
    using Release = void (*)(void*, void*);
    using Connect = unsigned long (*)(void*, const char*, Callback, void*, Release, int);
    static const auto connect = reinterpret_cast<Connect>(dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
    static const bool noGtk = true;
    if (!connect) return &noGtk;
    using Handler = int (*)(void*, void*, void*);
    const Handler seen = [](void*, void*, void* flag) {
        *static_cast<bool*>(flag) = true;
        return 0;  // the event goes on to the next handler
    };
    auto* flag = new bool(false);
    connect(window->GetHandle(), "map-event", reinterpret_cast<Callback>(seen), flag,
            [](void* data, void*) { delete static_cast<bool*>(data); }, 0);
    return flag;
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
        const bool* mapEventSeen = MapEventFlag(frame);
        frame->Show();
        list = dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("ID_LISTCTRL1", frame));
        select = dynamic_cast<wxButton*>(wxWindow::FindWindowByName("ID_BUTTON1", frame));
        // The window must be on the screen before the test goes on, as it is before a user
        // can press anything in it. A map event still on its way when the update dialog
        // hides the window would count it as shown again in wx, and wx would then take the
        // window's Show() after the dialog as one that has nothing left to do.
        if (!RunEventsUntil([&] { return list->GetItemCount() >= rows && select->IsEnabled() && *mapEventSeen; },
                            30000))
            return ::testing::AssertionFailure() << "the scan listed " << list->GetItemCount() << " rows; the window's "
                                                 << (*mapEventSeen ? "map event came" : "map event never came");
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
