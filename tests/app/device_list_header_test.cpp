// The device list's header shows the widths that the first scan with devices gives the
// columns, without waiting for the window to be resized.
#include <gtest/gtest.h>

#include <memory>

#include <wx/app.h>
#include <wx/listctrl.h>

#include "app/app_timing.h"
#include "app/main_frame.h"
#include "tests/app/dialog_answerer.h"
#include "tests/sim/sim_bus.h"

namespace {

using sim::SimBus;
using sim::SimDevice;

// The list's header: a child window of the list control where the toolkit draws the
// list itself (GTK's generic list); none where the header is part of a native control.
wxWindow* HeaderOf(wxListCtrl* list)
{
    for (wxWindow* child : list->GetChildren())
        if (child->GetName() == "wxlistctrlcolumntitles") return child;
    return nullptr;
}

class DeviceListHeaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        SimBus::Instance().Reset();
        SimBus::Instance().SetOpenAllowed(false);
        m_saved = g_appTimings;
        g_appTimings.scanSoonMs = 20;
        g_appTimings.scanIdleMs = 40;
    }

    void TearDown() override
    {
        if (frame) {
            frame->Destroy();
            wxTheApp->ProcessIdle();
        }
        g_appTimings = m_saved;
        SimBus::Instance().Reset();
    }

    oxr03_configureFrame* frame = nullptr;

private:
    AppTimings m_saved;
};

}  // namespace

TEST_F(DeviceListHeaderTest, IsRepaintedWithTheWidthsOfTheFirstScanThatFindsDevices)
{
    frame = new oxr03_configureFrame(nullptr);
    frame->Show();
    auto* list = dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("ID_LISTCTRL1", frame));
    ASSERT_NE(list, nullptr);
    wxWindow* header = HeaderOf(list);
    if (!header) GTEST_SKIP() << "this toolkit's list has no header window of its own";

    // Empty scans first, until the header has been drawn with the widths of the headers.
    RunEventsFor(200);
    ASSERT_EQ(list->GetItemCount(), 0);
    const int emptyWidth = list->GetColumnWidth(COLUMN_NAME);
    int paintedWidth = -1;
    header->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        paintedWidth = list->GetColumnWidth(COLUMN_NAME);
        event.Skip();
    });

    // A product name wider than the column's header widens the column.
    SimBus::Instance().Plug(std::make_shared<SimDevice>(USB_VENDOR_ID, 7, L"00000031",
                                                        L"Tracker Seven with a product name wider than its header"));
    ASSERT_TRUE(RunEventsUntil([&] { return list->GetItemCount() == 1; }));
    const int fittedWidth = list->GetColumnWidth(COLUMN_NAME);
    ASSERT_GT(fittedWidth, emptyWidth);
    EXPECT_TRUE(RunEventsUntil([&] { return paintedWidth == fittedWidth; }, 3000))
        << "the header was last painted with the width " << paintedWidth << ", the column has " << fittedWidth;
}
