// The probe as the user meets it: the main window scans simulated devices in normal
// mode and lists what their probes learnt.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/utils.h>

#include "app/device_scan.h"
#include "app/main_frame.h"
#include "tests/sim/short_waits.h"
#include "tests/sim/sim_family_device.h"

namespace {

// Each test starts and ends with an empty simulated bus, plugs devices into it, then opens the
// main window and lets the window's own scan run.
class ProbeScanTest : public testing::Test {
protected:
    // Devices plugged by an earlier test would otherwise show up as extra rows.
    void SetUp() override { sim::SimBus::Instance().Reset(); }
    void TearDown() override
    {
        // The frame is destroyed and pending events are handled before the bus is reset, so
        // anything the test left queued is dealt with while its devices are still plugged.
        if (m_frame) m_frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        sim::SimBus::Instance().Reset();
    }

    void Plug(uint16_t productId, const char* firmwareId, sim::FamilyAnswers answers = sim::FamilyAnswers::ALL)
    {
        sim::FamilyDeviceSetup setup;
        setup.productId = productId;
        // The serial is derived from the product id, so 7 gives L"1007"; devices with different
        // ids never share a serial.
        setup.serial = std::to_wstring(1000 + productId);
        setup.firmwareId = firmwareId;
        setup.moduleInfo = sim::SampleModuleInfo();
        setup.answers = answers;
        sim::SimBus::Instance().Plug(std::make_shared<sim::SimFamilyDevice>(setup));
    }

    // Opens the main window and runs its event loop until its first scan has listed rows.
    wxListCtrl* ScanInWindow(uint32_t rows)
    {
        // A top-level wx window, ended with Destroy in TearDown rather than deleted.
        m_frame = new oxr03_configureFrame(nullptr);
        m_frame->Show();
        // If no such list exists, the loop runs until the deadline and null is returned.
        auto* list = dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("ID_LISTCTRL1", m_frame));
        // The deadline ends the wait when the scan lists too few rows, so the caller's count
        // assertion reports it instead of the test hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline &&
               (!list || list->GetItemCount() < static_cast<int>(rows))) {
            // Yield(true) handles pending events so the scan advances; the short sleep keeps the
            // loop from spinning.
            wxTheApp->Yield(true);
            wxMilliSleep(5);
        }
        return list;
    }

    sim::ShortWaits m_waits;
    oxr03_configureFrame* m_frame = nullptr;
};

}  // namespace

TEST_F(ProbeScanTest, RowsShowWhatTheProbeLearnt)
{
    Plug(7, "GN3A.01.051.0009");                       // answers; no image for its hardware code
    Plug(4, "GN1A.01.040.0000");                       // matched
    Plug(8, "GN4W.01.075.0000", sim::FamilyAnswers::NEVER);  // never answers
    wxListCtrl* list = ScanInWindow(3);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetItemCount(), 3);

    // Rows follow the plug order here; the device column takes the second and third fields of the
    // firmware id, so GN3A.01.051.0009 reads 01.051.
    EXPECT_EQ(list->GetItemText(0, COLUMN_DEVICE_FW), "01.051");
    // Dashes mean no version is known: product 7 answers, but the package holds no image for it.
    EXPECT_EQ(list->GetItemText(0, COLUMN_PACKAGE_FW), "--.---");
    EXPECT_EQ(list->GetItemText(1, COLUMN_DEVICE_FW), "01.040");
    EXPECT_EQ(list->GetItemText(1, COLUMN_PACKAGE_FW), "01.047");
    EXPECT_EQ(list->GetItemText(2, COLUMN_DEVICE_FW), "--.---");
    EXPECT_EQ(list->GetItemText(2, COLUMN_PACKAGE_FW), "--.---");

    // The matched row is the first updatable one: selected, and "Select" is enabled.
    EXPECT_EQ(list->GetItemState(1, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
    // Only the matched row is selected; row 0 is not, although it answered.
    EXPECT_EQ(list->GetItemState(0, wxLIST_STATE_SELECTED), 0);
    EXPECT_EQ(m_frame->SelectedRow(), 1u);
    // Only product 4 both answered and has an image, so one row is updatable.
    EXPECT_EQ(m_frame->Scan().updatableCount, 1u);
    // The silent device stays in the list, flagged not updatable.
    EXPECT_EQ(m_frame->Scan().devices[2].notUpdatable, 1);
    auto* select = dynamic_cast<wxButton*>(wxWindow::FindWindowByName("ID_BUTTON1", m_frame));
    ASSERT_NE(select, nullptr);
    EXPECT_TRUE(select->IsEnabled());
}

TEST_F(ProbeScanTest, NothingUpdatableLeavesSelectDisabled)
{
    Plug(7, "GN3A.01.051.0009");
    wxListCtrl* list = ScanInWindow(1);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, COLUMN_DEVICE_FW), "01.051");
    EXPECT_EQ(list->GetItemState(0, wxLIST_STATE_SELECTED), 0);
    EXPECT_EQ(m_frame->Scan().updatableCount, 0u);
}

TEST_F(ProbeScanTest, DeviceThatNeverConnectsIsListedNotUpdatable)
{
    // Set before the frame opens, so the frame's scan reads the lowered value.
    g_appTimings.probeConnectTests = 3;
    // Opening is refused while the scan runs and allowed again right after, so the device is seen
    // on the bus but never connects.
    sim::SimBus::Instance().SetOpenAllowed(false);
    Plug(4, "GN1A.01.040.0000");
    wxListCtrl* list = ScanInWindow(1);
    sim::SimBus::Instance().SetOpenAllowed(true);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, COLUMN_DEVICE_FW), "--.---");
    EXPECT_EQ(list->GetItemText(0, COLUMN_PACKAGE_FW), "--.---");
    EXPECT_EQ(m_frame->Scan().updatableCount, 0u);
    EXPECT_EQ(m_frame->Scan().devices[0].notUpdatable, 1);
}
