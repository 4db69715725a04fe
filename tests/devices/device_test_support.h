#pragma once
// What the device tests share: shortened waits, a fake owner window, a record for a
// simulated device, and a way to wait for a condition with a generous bound.

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include <wx/event.h>

#include "devices/device_owner.h"
#include "devices/module_info.h"
#include "devices/timing.h"
#include "link/device_record.h"
#include "link/link_events.h"
#include "link/timing.h"
#include "tests/sim/short_waits.h"
#include "tests/sim/sim_family_device.h"

class oxr_device;

namespace devtest {

// Shortens the waits of links, devices and windows for one test and restores them
// afterwards; unplugs every simulated device at both ends. Acknowledgement waits stay
// long enough for a simulated device to answer in time.
class ShortWaits : public sim::ShortWaits {
public:
    ShortWaits();
    ~ShortWaits();
};

// An owner window stand-in: records the value labels; frame events are freed as the
// update dialog would.
class FakeOwner : public DeviceOwner {
public:
    FakeOwner();
    ~FakeOwner() override { Dispatch(); }
    wxEvtHandler* GetEventSink() override { return &m_sink; }
    void SetInfoText(DeviceInfoField field, const wxString& text) override { texts[field] = text; }
    // Handles the events posted so far.
    void Dispatch()
    {
        if (m_sink.HasPending()) m_sink.ProcessPendingEvents();
    }

    std::map<DeviceInfoField, wxString> texts;
    int framesReceived = 0;
    int burnResult = 0;  // the integer of the last EVT_LINK_RESULT
    // When set, every received frame is applied to it, as the update dialog does.
    oxr_device* device = nullptr;

private:
    struct Sink : wxEvtHandler {
        bool HasPending()
        {
            wxCriticalSectionLocker lock(m_pendingEventsLock);
            return m_pendingEvents && !m_pendingEvents->IsEmpty();
        }
    };
    Sink m_sink;
};

// A device object of class C that its tests can look into: the module information and
// record can be set, and the link can be taken away as the burner does.
template <class C>
class Inspectable : public C {
public:
    explicit Inspectable(const DeviceRecord& record, DeviceOwner* owner = nullptr)
        : C(owner, record, false) {}
    void DropLink()
    {
        if (this->m_link) this->m_link->Stop();
        this->m_link = nullptr;
    }
    void SetModuleInfo(const ModuleInfo& info) { this->m_moduleInfo = info; }
    void SetModuleRecord(const char* tag, const char* version)
    {
        ModuleRecord record{};
        std::snprintf(record.tag, sizeof record.tag, "%s", tag);
        std::snprintf(record.version, sizeof record.version, "%s", version);
        this->m_moduleRecord = record;
    }
};

// A record of a product id that no simulated device has: its link never opens.
DeviceRecord AbsentRecord(uint16_t productId);
// A record that opens the simulated device.
DeviceRecord RecordFor(const sim::SimFamilyDevice& device);
// A device setup with a module-information block that counts as arrived.
sim::FamilyDeviceSetup DeviceSetup(uint16_t productId, sim::FamilyAnswers answers = sim::FamilyAnswers::ALL,
                                   const char* firmwareId = "GN3A.01.051.0000");
// A probe object of the simulated device's class, once its link is open.
std::unique_ptr<oxr_device> ConnectedProbe(const sim::SimFamilyDevice& device);
// Plugs in a simulated device built from setup.
std::shared_ptr<sim::SimFamilyDevice> PlugFamilyDevice(const sim::FamilyDeviceSetup& setup);
// Polls condition every few milliseconds for up to ten seconds; its last value.
bool WaitFor(const std::function<bool()>& condition);

}  // namespace devtest
