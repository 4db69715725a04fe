// Whole updates through the main window and the update dialog, one per device class,
// against simulated devices that hold a value of their own in every setting: after the
// update each device holds the same settings byte for byte, apart from the differences
// the device protocol itself makes between a setting's answer and its write (one table
// below), and runs the firmware of the package.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <memory>
#include <sstream>
#include <string>

#include <wx/app.h>

#include "app/app_timing.h"
#include "app/update_machine.h"
#include "devices/oxr_device.h"
#include "firmware/firmware_catalogue.h"
#include "link/timing.h"
#include "tests/app/update_driver.h"
#include "tests/sim/short_waits.h"
#include "tests/sim/sim_settings_device.h"

namespace {

using sim::Bytes;
using sim::SettingValues;
using sim::SimSettingsDevice;

// Class bits for the table of differences, by class index (product ids 4, 7, 8, 9, 10,
// 11, 12).
constexpr unsigned ALL = 0x7F;
constexpr unsigned OXR03 = 1u << 1;
constexpr unsigned OXR05_94 = 1u << 5;
constexpr unsigned OXR05_D2 = 1u << 6;
constexpr unsigned GEN5 = OXR05_94 | OXR05_D2;
constexpr int LAST = -1;    // up to the last element
constexpr int WHOLE = -1;   // the whole value: lost, so the new firmware's factory value stays
constexpr int LOW_NIBBLE = -1;

// What an update cannot carry by the device protocol: a setting it never writes back
// (the device keeps the new firmware's factory value, all zero), or one byte that goes
// back with another value than the device answered.
struct Difference {
    unsigned classes;
    int id;
    int firstElement;
    int lastElement;
    int offset;            // WHOLE, or the byte within the element's value
    int value;             // the byte written back; LOW_NIBBLE: the low four bits of the answer's
    const char* why;
};

const Difference DIFFERENCES[] = {
    {ALL, 3, 0, 0, WHOLE, 0, "read, but the write-back walk starts at id 4"},
    {ALL, 127, 0, 0, WHOLE, 0, "its answer is not marked"},
    {OXR03, 163, 0, 0, WHOLE, 0, "the answer unmarks the setting"},
    {OXR03, 165, 0, 0, WHOLE, 0, "the answer unmarks the setting"},
    {GEN5, 156, 0, LAST, 0, LOW_NIBBLE, "only the low four bits of the first byte are held"},
    {GEN5, 164, 0, 0, 18, 0x00, "no answer fills the extra byte"},
    {GEN5, 183, 0, 0, WHOLE, 0, "its answer is not handled"},
    {OXR05_94, 168, 0, 0, WHOLE, 0, "its answer is ignored"},
    {OXR05_94, 169, 0, 0, WHOLE, 0, "its answer is ignored"},
    {OXR05_94, 171, 0, 0, WHOLE, 0, "its answer is ignored"},
    {OXR05_D2, 159, 0, 0, 4, 0x00, "the fifth value lies where no answer of 159 puts one"},
};

// The settings a device holds after a correct update, given those it held before.
SettingValues ExpectedAfterUpdate(const SettingValues& before, int classIndex)
{
    SettingValues expected = before;
    for (const Difference& d : DIFFERENCES) {
        if (!(d.classes & (1u << classIndex))) continue;
        auto it = expected.find(d.id);
        if (it == expected.end()) {
            ADD_FAILURE() << "class " << classIndex << " has no setting " << d.id << " for: " << d.why;
            continue;
        }
        const int last = d.lastElement == LAST ? static_cast<int>(it->second.size()) - 1 : d.lastElement;
        for (int e = d.firstElement; e <= last; ++e) {
            Bytes& value = it->second[static_cast<size_t>(e)];
            if (d.offset == WHOLE)
                std::fill(value.begin(), value.end(), 0);
            else if (d.value == LOW_NIBBLE)
                value.at(static_cast<size_t>(d.offset)) &= 0x0F;
            else
                value.at(static_cast<size_t>(d.offset)) = static_cast<unsigned char>(d.value);
        }
    }
    return expected;
}

std::string Hex(const Bytes& bytes)
{
    std::ostringstream out;
    for (unsigned char b : bytes) out << std::hex << (b < 16 ? "0" : "") << static_cast<int>(b) << ' ';
    return out.str();
}

struct ClassCase {
    uint16_t productId;
    const char* firmwareId;   // an older firmware that a package image fits
};

const ClassCase CLASSES[] = {
    {4, "GN1A.01.040.0000"},  {7, "GN3A.01.040.0000"},  {8, "GN4W.01.070.0000"},
    {9, "GN4P.01.070.0000"},  {10, "GN4B.01.070.0000"}, {11, "GN5P.01.070.0000"},
    {12, "GN5P.01.070.0000"},
};

void PrintTo(const ClassCase& c, std::ostream* out)
{
    *out << "product " << c.productId << " running " << c.firmwareId;
}

class UpdateCarryTest : public testing::Test {
protected:
    void SetUp() override
    {
        sim::SimBus::Instance().Reset();
        m_savedStandIn = g_allowStandInBurn;
        g_allowStandInBurn = true;
        // Each tick waits for its acknowledgement, which the link sends on after its
        // current read: short reads keep the whole updates quick.
        g_linkTimings.readTimeoutMs = 1;
        m_driver.infoSettleMs = 50;
    }

    void TearDown() override
    {
        m_driver.DestroyFrame();
        wxTheApp->ProcessPendingEvents();
        sim::SimBus::Instance().Reset();
        g_allowStandInBurn = m_savedStandIn;
        oxr_device::RunBurnerThread = m_savedRunBurner;
    }

    std::shared_ptr<SimSettingsDevice> Plug(const ClassCase& c)
    {
        sim::FamilyDeviceSetup setup;
        setup.productId = c.productId;
        setup.serial = L"00" + std::to_wstring(31000 + c.productId);
        setup.product = L"Tracker";
        setup.firmwareId = c.firmwareId;
        setup.moduleInfo = sim::SampleModuleInfo();
        auto device = std::make_shared<SimSettingsDevice>(setup);
        sim::SimBus::Instance().Plug(device);
        return device;
    }

    // Fills the device, runs a whole update from the main window and checks the result
    // box, the new firmware and every setting.
    void UpdateAndCompare(const ClassCase& c, SimSettingsDevice& device)
    {
        const int classIndex = device.ClassIndex();
        device.FillDistinct(static_cast<unsigned>(classIndex) + 1);
        const SettingValues before = device.Settings();

        wxButton* select = m_driver.OpenMainWindow();
        ASSERT_NE(select, nullptr) << "the device's row is not offered for an update";
        m_driver.RunUpdate(select);

        ASSERT_FALSE(m_driver.updateTitle.empty()) << "no update dialog was shown";
        EXPECT_TRUE(m_driver.begun);
        EXPECT_FALSE(m_driver.timedOut);
        EXPECT_TRUE(m_driver.SawBox("Succeeded!", "Update Ok!"));
        for (const DialogAnswerer::Seen& s : m_driver.seen) EXPECT_NE(s.title, "Error!") << s.message;

        // The device runs the package's image: its header names the firmware it now reports.
        EXPECT_EQ(device.Restarts(), 1);
        EXPECT_TRUE(device.Plugged());
        const std::string firmware = device.FirmwareId();
        EXPECT_NE(firmware, c.firmwareId);
        bool fromPackage = false;
        for (const FirmwareCatalogEntry& entry : firmwareCatalogue) fromPackage |= firmware == entry.id;
        EXPECT_TRUE(fromPackage) << firmware;
        EXPECT_TRUE(m_driver.updateTitle.Contains(wxString("  -->  ") + wxString(firmware).Left(16)))
            << m_driver.updateTitle;
        ASSERT_NE(device.Bootloader(), nullptr);
        EXPECT_EQ(device.Bootloader()->BadLines(), 0);
        EXPECT_TRUE(device.Bootloader()->EndAccepted());

        // Every setting, byte for byte, apart from the table of differences.
        EXPECT_EQ(device.MalformedWrites(), 0);
        const SettingValues after = device.Settings();
        const SettingValues expected = ExpectedAfterUpdate(before, classIndex);
        for (const auto& [id, elements] : expected) {
            for (size_t e = 0; e < elements.size(); ++e)
                EXPECT_EQ(Hex(after.at(id)[e]), Hex(elements[e]))
                    << "class " << classIndex << " setting " << id << " element " << e;
        }

        // With one updatable device listed, a successful update closes the main window.
        EXPECT_TRUE(m_driver.WaitFrameDestroyed());
    }

    // Runs an update that is to fail from the main window: the error boxes shown, in order.
    std::vector<wxString> RunFailingUpdate()
    {
        wxButton* select = m_driver.OpenMainWindow();
        EXPECT_NE(select, nullptr) << "the device's row is not offered for an update";
        if (!select) return {};
        m_driver.RunUpdate(select);
        EXPECT_TRUE(m_driver.begun);
        EXPECT_FALSE(m_driver.timedOut);
        std::vector<wxString> errors;
        for (const DialogAnswerer::Seen& s : m_driver.seen) {
            EXPECT_NE(s.message, "Update Ok!");
            if (s.title == "Error!") errors.push_back(s.message);
        }
        // The main window comes back and scans again.
        EXPECT_NE(m_driver.Frame(), nullptr);
        return errors;
    }

    sim::ShortWaits m_waits;
    bool m_savedStandIn = false;
    wxThreadError (*m_savedRunBurner)(BurnerThread*) = oxr_device::RunBurnerThread;
    UpdateDriver m_driver;
};

class UpdateCarryEveryClass : public UpdateCarryTest, public testing::WithParamInterface<ClassCase> {};

TEST_P(UpdateCarryEveryClass, SettingsComeBackByteForByteOnTheNewFirmware)
{
    auto device = Plug(GetParam());
    UpdateAndCompare(GetParam(), *device);
}

std::string ClassName(const testing::TestParamInfo<ClassCase>& info)
{
    return "product" + std::to_string(info.param.productId);
}

INSTANTIATE_TEST_SUITE_P(EveryClass, UpdateCarryEveryClass, testing::ValuesIn(CLASSES), ClassName);

// A protected device takes a wrong password, then the right one, and asks again after
// its restart; the settings come back all the same.
TEST_F(UpdateCarryTest, PasswordProtectedDeviceAsksAgainAfterItsRestart)
{
    const ClassCase c = CLASSES[3];
    auto device = Plug(c);
    device->SetPassword("open sesame");
    m_driver.passwords = {"open sesamE", "open sesame", "open sesame"};
    UpdateAndCompare(c, *device);
    int queries = 0;
    for (const DialogAnswerer::Seen& s : m_driver.seen) queries += s.title == "Enter password";
    EXPECT_EQ(queries, 3);
    EXPECT_TRUE(m_driver.passwords.empty());
    EXPECT_EQ(device->CommandsStartingWith({0x2C, 0x55}).size(), 3u);
}

// Devices that acknowledge late or lose frames on the way. Every request waits for the
// acknowledgement of its own frame, the link sending it again meanwhile: a slow device
// keeps every setting, and one whose request never gets through stops the update where
// nothing has been lost yet, or reports exactly what was not written back.
TEST_F(UpdateCarryTest, SlowOrLossyDevicesKeepTheirSettingsOrHearWhyNot)
{
    enum Outcome { CARRIED, NOT_BURNED, WRITE_REFUSED, NO_BURNER };
    std::set<int> endOfReads;
    for (int id = 190; id <= 203; ++id) endOfReads.insert(id);
    const struct {
        const char* name;
        std::function<void(SimSettingsDevice&)> fault;
        Outcome outcome;
    } cases[] = {
        {"acknowledgements later than a tick near the end of the read phase",
         [&](SimSettingsDevice& d) { d.SetLateAcknowledgements(endOfReads, 80); }, CARRIED},
        {"a read whose first three copies are lost",
         [](SimSettingsDevice& d) { d.SetLostReads({{150, 3}}); }, CARRIED},
        {"\"Begin Update\" pressed while the information steps still run",
         [&](SimSettingsDevice& d) {
             d.SetLateAcknowledgements({3, 4, 5}, 80);
             m_driver.infoSettleMs = 0;
         },
         CARRIED},
        {"a read that never gets through", [](SimSettingsDevice& d) { d.SetLostReads({{150, 1 << 30}}); },
         NOT_BURNED},
        {"a refused write behind late acknowledgements",
         [](SimSettingsDevice& d) {
             d.SetLateAcknowledgements({5, 6, 7, 8, 9}, 50);
             d.SetRefusedWrites({10});
         },
         WRITE_REFUSED},
        {"a burner that never starts", [](SimSettingsDevice&) {}, NO_BURNER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each request's own wait is meant to run out on a slow device: what follows it
        // is the point. The link sends an unacknowledged frame again every 60 to 90 ms.
        g_linkTimings.ackWaitMs = 20;
        g_linkTimings.resendSecondMs = 30;
        // A request that never gets through is given up after a second and a half; a
        // late one arrives long before.
        if (c.outcome != CARRIED) g_appTimings.lateAckWaitMs = 1500;
        if (c.outcome == NO_BURNER)
            oxr_device::RunBurnerThread = [](BurnerThread*) { return wxTHREAD_NO_RESOURCE; };

        const ClassCase& cls = CLASSES[0];
        auto device = Plug(cls);
        c.fault(*device);
        if (c.outcome == CARRIED) {
            UpdateAndCompare(cls, *device);
        } else {
            device->FillDistinct(1);
            const SettingValues before = device->Settings();
            const std::vector<wxString> errors = RunFailingUpdate();
            if (c.outcome == WRITE_REFUSED) {
                EXPECT_EQ(device->Restarts(), 1);
                // One box for the refused write, then the report that lists exactly the
                // settings not written back, the refused one first.
                wxString list = "10";
                for (const auto& [id, elements] : before)
                    if (id > 10 && id <= 202 && id != 127 && (id <= 60 || id >= 120)) list += wxString::Format(", %d", id);
                ASSERT_EQ(errors.size(), 2u);
                EXPECT_EQ(errors[0], "Write abort at index 10");
                EXPECT_EQ(errors[1], wxString::Format("Code (%d)\nThe firmware was updated, but not every setting "
                                                      "was written back.\nSettings not written back (ids): ",
                                                      ERR_SETTINGS_NOT_WRITTEN) + list);
                const SettingValues after = device->Settings();
                for (int id = 4; id < 10; ++id) EXPECT_EQ(after.at(id), before.at(id)) << id;
            } else {
                // Nothing reached the device that could change it.
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_EQ(errors[0], wxString::Format("Code (%d)", c.outcome == NOT_BURNED ? int{ERR_READ_NOT_ACKNOWLEDGED}
                                                                                           : int{ERR_NO_BURN_RESULT}));
                EXPECT_EQ(device->Restarts(), 0);
                EXPECT_EQ(device->Bootloader(), nullptr);
                EXPECT_TRUE(device->Writes().empty());
                EXPECT_EQ(device->Settings(), before);
            }
        }
        TearDown();
        SetUp();
    }
}

}  // namespace
