// A whole read and write-back of every class against a simulated settings device, at
// the level of the device object: each read is answered by the device in its own
// layouts, the answers reach HandleMessage as the update dialog hands them on, the
// device then loses its settings as a new firmware does, and the write-back walk
// writes the marked pairs through the object's own send path. Afterwards the device
// holds what it held before, apart from the settings the classes do not carry.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "devices/device_class_table.h"
#include "devices/device_classes.h"
#include "devices/message_table.h"
#include "tests/devices/device_test_support.h"
#include "tests/sim/sim_settings_device.h"

namespace {

const DeviceKind KINDS[] = {KIND_OXR01, KIND_OXR03, KIND_OXR04, KIND_OXR04_92,
                            KIND_OXR04_93, KIND_OXR05_94, KIND_OXR05_D2};

bool IsFifth(DeviceKind kind) { return kind == KIND_OXR05_94 || kind == KIND_OXR05_D2; }

// Settings the class reads but does not send back: 3 lies below the walk, oxr03 keeps
// 163 and 165 unmarked, and the fifth generation's 127 goes with its own command.
bool NotCarried(DeviceKind kind, int id)
{
    return id == 3 || (kind == KIND_OXR03 && (id == 163 || id == 165)) || (IsFifth(kind) && id == 127);
}

}  // namespace

TEST(SettingsRoundTrip, EveryClassCarriesWhatItReads)
{
    devtest::ShortWaits waits;
    g_linkTimings.readTimeoutMs = 1;
    for (DeviceKind kind : KINDS) {
        SCOPED_TRACE(ClassInfo(kind).name);
        sim::FamilyDeviceSetup setup = devtest::DeviceSetup(ClassInfo(kind).productId);
        auto simDevice = std::make_shared<sim::SimSettingsDevice>(setup);
        simDevice->FillDistinct(static_cast<unsigned>(kind) + 1);
        const sim::SettingValues before = simDevice->Settings();
        sim::SimBus::Instance().Plug(simDevice);

        devtest::FakeOwner owner;
        std::unique_ptr<oxr_device> device(CreateDialogDevice(&owner, devtest::RecordFor(*simDevice), false));
        owner.device = device.get();
        ASSERT_TRUE(devtest::WaitFor([&] { return device->IsConnected(); }));

        // The read of the update; the identification asked last arrives after every answer.
        for (int id = 3; id <= 203; ++id) {
            if (id > 60 && id < 120) continue;
            EXPECT_EQ(device->ReadSetting(static_cast<uint8_t>(id)), 0) << id;
        }
        EXPECT_EQ(device->RequestId(), 0);
        ASSERT_TRUE(devtest::WaitFor([&] {
            owner.Dispatch();
            return owner.texts.count(FIELD_DEVICE_FW) != 0;
        }));

        simDevice->ResetSettings();
        const int marked = device->MarkedCount();
        int written = 0;
        for (int id = 4; id <= 202; ++id) {
            const int count = device->IndexedCount(id);
            for (int e = 0; e < std::max(count, 1); ++e) {
                if (device->IsMarked(id, e)) {
                    EXPECT_EQ(count == 0 ? device->WriteScalar(id) : device->WriteIndexed(id, e), 0) << id << "/" << e;
                    ++written;
                }
                device->Unmark(id, e);
            }
        }
        EXPECT_EQ(written, marked - (device->IsMarked(3, 0) ? 1 : 0));
        EXPECT_EQ(simDevice->MalformedWrites(), 0);

        const MessageTable& messages = MessageTableFor(kind);
        for (const auto& [id, elements] : before) {
            for (size_t e = 0; e < elements.size(); ++e) {
                sim::Bytes expected = elements[e];
                if (!messages.Handles(id) || NotCarried(kind, id)) expected.assign(expected.size(), 0);
                // Documented: the seventh value of 159 in oxr05_D2 and the fifth
                // generation's byte 19 of 164 are read by no answer; its 156 keeps the
                // low half of the element's first byte.
                if (kind == KIND_OXR05_D2 && id == 159) expected[4] = 0;
                if (IsFifth(kind) && id == 164) expected[18] = 0;
                if (IsFifth(kind) && id == 156) expected[0] &= 0x0F;
                EXPECT_EQ(simDevice->Setting(id, static_cast<int>(e)), expected) << "id " << id << " element " << e;
            }
        }
        owner.device = nullptr;
        device.reset();
        owner.Dispatch();
        sim::SimBus::Instance().Reset();
    }
}
