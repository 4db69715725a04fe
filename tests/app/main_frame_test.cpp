/*
 * Tests the main window end to end on the simulated bus: the labels and menus of its design, the
 * list filled by scans, the selection rules for updatable rows, rescans while nothing is listed,
 * the image choice behind "Select", and closing. The fixture shortens the app's scan timers,
 * saving and restoring the global timings, and forbids opens so that normal-mode devices are
 * listed as not updatable. Open finds the controls by their names; tests then drive them by
 * sending events straight to their handlers and wait on the timers with RunEventsUntil, while
 * DialogAnswerer answers every modal dialog.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choicdlg.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/statbox.h>

#include "app/app_timing.h"
#include "app/main_frame.h"
#include "firmware/firmware_catalogue.h"
#include "tests/app/dialog_answerer.h"
#include "tests/app/named_controls.h"
#include "tests/sim/sim_bus.h"

namespace {

using sim::SimBus;
using sim::SimDevice;

// The delay of a scan armed soon, for example by "Refresh list", and the interval of the rescans
// while nothing is listed; the waits below are sized from them.
constexpr uint32_t TEST_SCAN_SOON_MS = 20;
constexpr uint32_t TEST_SCAN_IDLE_MS = 40;

class MainFrameTest : public testing::Test {
protected:
    // Devices in normal mode cannot be opened here, so that their probe gives up at once
    // and they are listed as not updatable.
    void SetUp() override
    {
        UnplugAll();
        // g_appTimings is global and read by every window, so its values are restored in TearDown
        // for the tests that follow.
        m_saved = g_appTimings;
        g_appTimings.scanSoonMs = TEST_SCAN_SOON_MS;
        g_appTimings.scanIdleMs = TEST_SCAN_IDLE_MS;
    }

    void TearDown() override
    {
        if (frame) {
            frame->Destroy();
            // Destroy only schedules the deletion; idle processing carries it out now, so the
            // window's timers are gone before the bus is reset.
            wxTheApp->ProcessIdle();
        }
        g_appTimings = m_saved;
        SimBus::Instance().Reset();
    }

    static void UnplugAll()
    {
        SimBus::Instance().Reset();
        SimBus::Instance().SetOpenAllowed(false);
    }

    std::shared_ptr<SimDevice> Plug(uint16_t productId, const std::wstring& serial,
                                    const std::wstring& product = L"Tracker")
    {
        auto device = std::make_shared<SimDevice>(USB_VENDOR_ID, productId, serial, product);
        SimBus::Instance().Plug(device);
        return device;
    }

    // Opens the main window and waits until its first scan has listed rows devices.
    void Open(int rows)
    {
        frame = new oxr03_configureFrame(nullptr);
        frame->Show();
        // Found by the names given in the design, so a renamed control fails the assertion below
        // instead of crashing later.
        list = dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("ID_LISTCTRL1", frame));
        select = dynamic_cast<wxButton*>(wxWindow::FindWindowByName("ID_BUTTON1", frame));
        close = dynamic_cast<wxButton*>(wxWindow::FindWindowByName("ID_BUTTON2", frame));
        refresh = dynamic_cast<wxButton*>(wxWindow::FindWindowByName("ID_BUTTON3", frame));
        ASSERT_TRUE(list && select && close && refresh);
        // With 0 no wait happens, and the first scan may not have run yet.
        if (rows > 0) {
            ASSERT_TRUE(WaitForRows(rows));
        }
    }

    bool WaitForRows(int rows)
    {
        // The refresh button must be enabled too, as it is once a scan has listed devices, so the
        // window has finished its update and not just inserted the rows.
        return RunEventsUntil([&] { return list->GetItemCount() == rows && refresh->IsEnabled(); });
    }

    void Click(wxButton* button)
    {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        // ProcessEvent runs the handler synchronously, so a modal dialog it opens has been
        // answered before Click returns.
        button->GetEventHandler()->ProcessEvent(event);
    }

    void Menu(wxWindowID id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }

    void SendListEvent(wxEventType type, long row)
    {
        wxListEvent event(type, list->GetId());
        event.SetEventObject(list);
        // Set directly because the event is built by hand rather than raised by the control.
        event.m_itemIndex = row;
        list->GetEventHandler()->ProcessEvent(event);
    }

    wxString Cell(long row, int column) const
    {
        wxListItem item;
        item.SetId(row);
        item.SetColumn(column);
        item.SetMask(wxLIST_MASK_TEXT);
        list->GetItem(item);
        return item.GetText();
    }

    // Returns -1 when no row is selected.
    long SelectedItem() const { return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

    oxr03_configureFrame* frame = nullptr;
    wxListCtrl* list = nullptr;
    wxButton* select = nullptr;
    wxButton* close = nullptr;
    wxButton* refresh = nullptr;

private:
    AppTimings m_saved;
};

}  // namespace

TEST_F(MainFrameTest, ShowsTheLabelsOfTheDesign)
{
    Open(0);
    // The title comes from the application's name, not from the fixed title text.
    EXPECT_EQ(frame->GetTitle(), wxTheApp->GetAppName());
    EXPECT_NE(frame->GetTitle(), "Kestranel FW Updater");
    ASSERT_EQ(frame->GetIcons().GetIconCount(), 1u);
    const wxIcon icon = frame->GetIcons().GetIconByIndex(0);
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), 48);
    EXPECT_EQ(icon.GetHeight(), 48);
    EXPECT_EQ(frame->GetName(), "id");
    ExpectNamedControls(frame, {{"ID_LISTCTRL1", oxr03_configureFrame::ID_LISTCTRL1},
                            {"ID_BUTTON1", oxr03_configureFrame::ID_BUTTON1},
                            {"ID_BUTTON2", oxr03_configureFrame::ID_BUTTON2},
                            {"ID_BUTTON3", oxr03_configureFrame::ID_BUTTON3},
                            {"ID_PANEL1", oxr03_configureFrame::ID_PANEL1}});
    EXPECT_EQ(select->GetLabel(), "Select");
    EXPECT_EQ(refresh->GetLabel(), "Refresh list");
    EXPECT_EQ(close->GetLabel(), "Close");
    auto* box = dynamic_cast<wxStaticBox*>(list->GetParent());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetLabel(), "Found Devices ");

    const char* headers[] = {"Name", "Serial number", "Device", "Device Firmware", "Fw. Aval. From Package"};
    ASSERT_EQ(list->GetColumnCount(), 5);
    for (int c = 0; c < 5; ++c) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_FORMAT);
        list->GetColumn(c, column);
        EXPECT_EQ(column.GetText(), headers[c]);
        EXPECT_EQ(column.GetAlign(), wxLIST_FORMAT_LEFT);
        // Readable before the first device is found, not cut to a default width.
        EXPECT_GE(list->GetColumnWidth(c), list->GetTextExtent(headers[c]).GetWidth()) << headers[c];
    }

    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "Help");
    const struct {
        wxWindowID id;
        const char* label;
        const char* help;
        int accelFlags;
        int accelKey;  // 0: no accelerator
    } items[] = {
        {oxr03_configureFrame::ID_MENU_QUIT, "Quit\tAlt-F4", "Quit the application", wxACCEL_ALT, WXK_F4},
        {oxr03_configureFrame::ID_MENU_FIRMWARES, "Firmwares", "List included firmwares ", 0, 0},
        {oxr03_configureFrame::ID_MENU_ABOUT, "About\tF1", "Show info about this application", wxACCEL_NORMAL,
         WXK_F1},
    };
    for (const auto& i : items) {
        wxMenuItem* item = bar->FindItem(i.id);
        ASSERT_NE(item, nullptr) << i.label;
        EXPECT_EQ(item->GetItemLabel(), i.label);
        EXPECT_EQ(item->GetHelp(), i.help);
        EXPECT_EQ(item->GetKind(), wxITEM_NORMAL);
        // GetAccel hands over a newly allocated entry, so the unique_ptr deletes it.
        const std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        if (i.accelKey == 0) {
            EXPECT_EQ(accel, nullptr) << i.label;
            continue;
        }
        ASSERT_NE(accel, nullptr) << i.label;
        EXPECT_EQ(accel->GetKeyCode(), i.accelKey) << i.label;
        EXPECT_EQ(accel->GetFlags(), i.accelFlags) << i.label;
    }
    EXPECT_EQ(frame->GetStatusBar(), nullptr);
}

// With nothing connected the list stays empty, both buttons stay disabled and the
// window keeps scanning, so that a device plugged in later appears by itself.
TEST_F(MainFrameTest, RescansWhileNothingIsConnected)
{
    Open(0);
    // Long enough for the first scan and three idle rescans.
    RunEventsFor(static_cast<int>(TEST_SCAN_SOON_MS + 3 * TEST_SCAN_IDLE_MS));
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_FALSE(select->IsEnabled());
    EXPECT_FALSE(refresh->IsEnabled());
    EXPECT_TRUE(close->IsEnabled());
    // Appears without "Refresh list", because the window keeps rescanning while its list is empty.
    Plug(10, L"12345678");
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_EQ(Cell(0, 2), "RQM93EU");
}

TEST_F(MainFrameTest, FillsTheRowsAndSelectsTheFirstUpdatable)
{
    Plug(12, L"12345678");
    Plug(4, L"1.0.0.0.0.0.A");
    Plug(7, L"00000031", L"Tracker Seven");
    Plug(9, L"12345678");
    Open(4);
    const char* expected[4][5] = {
        {"Tracker Seven", "00000031", "RQM90EU", "--.---", "--.---"},
        {"KESTRANEL", "00000001", "RXD90EU", "--.---", "??.???"},
        {"KESTRANEL", "12345678", "RQM92EU", "--.---", "??.???"},
        {"KESTRANEL", "12345678", "RWN52EU", "--.---", "??.???"},
    };
    for (long row = 0; row < 4; ++row) {
        for (int c = 0; c < 5; ++c) EXPECT_EQ(Cell(row, c), expected[row][c]) << row << "," << c;
        EXPECT_EQ(list->GetItemData(row), static_cast<wxUIntPtr>(row));
    }
    // Row 0 is the id-7 device in normal mode, which cannot be updated, so the first updatable
    // row, row 1, is selected.
    EXPECT_EQ(SelectedItem(), 1);
    EXPECT_EQ(frame->SelectedRow(), 1u);
    EXPECT_TRUE(select->IsEnabled());
    EXPECT_TRUE(refresh->IsEnabled());
    EXPECT_EQ(frame->Scan().updatableCount, 3u);
}

TEST_F(MainFrameTest, NothingIsSelectedWhenNoRowIsUpdatable)
{
    Plug(7, L"00000001");
    Plug(8, L"00000002");
    Open(2);
    EXPECT_EQ(SelectedItem(), -1);
    // SelectedRow reads 0 even with no selection, so it alone does not tell whether a row is
    // selected.
    EXPECT_EQ(frame->SelectedRow(), 0u);
    EXPECT_FALSE(select->IsEnabled());
    EXPECT_TRUE(refresh->IsEnabled());
}

TEST_F(MainFrameTest, SelectingARowEnablesSelectOnlyForUpdatableRows)
{
    Plug(7, L"00000001");
    Plug(11, L"12345678");
    Open(2);
    SendListEvent(wxEVT_LIST_ITEM_SELECTED, 0);
    EXPECT_EQ(frame->SelectedRow(), 0u);
    EXPECT_FALSE(select->IsEnabled());
    SendListEvent(wxEVT_LIST_ITEM_SELECTED, 1);
    EXPECT_EQ(frame->SelectedRow(), 1u);
    EXPECT_TRUE(select->IsEnabled());
    SendListEvent(wxEVT_LIST_ITEM_SELECTED, 5);  // beyond the rows: the button keeps its state
    // The index is stored as given, even though no such row exists.
    EXPECT_EQ(frame->SelectedRow(), 5u);
    EXPECT_TRUE(select->IsEnabled());
}

TEST_F(MainFrameTest, ListsTwentyRowsAtMost)
{
    for (int i = 0; i < 15; ++i) Plug(8, L"12345678");
    for (int i = 0; i < 10; ++i) Plug(7, L"1.0.0.0.0.0.A");
    Open(20);
    // Of 25 plugged devices the 10 with id 7 come first in scan order, followed by 10 of the 15
    // with id 8.
    for (long row = 0; row < 10; ++row) EXPECT_EQ(Cell(row, 2), "RQM90EU") << row;
    for (long row = 10; row < 20; ++row) EXPECT_EQ(Cell(row, 2), "RQM91EU") << row;
    RunEventsFor(static_cast<int>(2 * TEST_SCAN_IDLE_MS));
    EXPECT_EQ(list->GetItemCount(), 20) << "no rescan while devices are listed";
}

TEST_F(MainFrameTest, SelectOnABootLoaderRunsTheImageChoice)
{
    Plug(9, L"12345678");
    Open(1);
    int choices = 0;
    wxArrayString offered;
    DialogAnswerer answerer([&](wxDialog* dialog) {
        auto* choice = dynamic_cast<wxSingleChoiceDialog*>(dialog);
        if (!choice) return static_cast<int>(wxID_CANCEL);
        ++choices;
        // The first choice is cancelled; the second selects index 1, catalogue entry 18.
        if (choices == 1) return static_cast<int>(wxID_CANCEL);
        choice->SetSelection(1);
        return static_cast<int>(wxID_OK);
    });
    Click(select);
    EXPECT_EQ(choices, 1);
    EXPECT_EQ(frame->Scan().devices[0].catalogueIndex, -1) << "a cancelled choice changes nothing";
    SendListEvent(wxEVT_LIST_ITEM_ACTIVATED, 0);  // a double click acts as "Select"
    EXPECT_EQ(choices, 2);
    EXPECT_EQ(frame->Scan().devices[0].catalogueIndex, 18);
    EXPECT_STREQ(frame->Scan().devices[0].packageFwId, L"GN4P.01.075.0000");
    // Choosing an image keeps the version text the scan gave this column.
    EXPECT_EQ(Cell(0, 4), "??.???");
    EXPECT_TRUE(frame->IsShown());
}

// A scan armed by "Refresh list" must not refill the records while the user chooses an
// image: the choice would be stored into whatever device the row then holds.
TEST_F(MainFrameTest, NoScanRunsWhileTheImageIsChosen)
{
    Plug(9, L"12345678");
    Open(1);
    Plug(7, L"1.0.0.0.0.0.A");
    DialogAnswerer answerer([&](wxDialog* dialog) {
        // Runs events for four times the delay of an armed scan, so a scan that was not held back
        // would have run during the dialog.
        RunEventsFor(static_cast<int>(4 * TEST_SCAN_SOON_MS));  // the user takes a while
        static_cast<wxSingleChoiceDialog*>(dialog)->SetSelection(0);
        return static_cast<int>(wxID_OK);
    });
    Click(refresh);
    Click(select);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(frame->Scan().devices[0].productId, 9);
    // Selection 0 among the candidates for product id 9 is catalogue entry 17, stored into the
    // same device the row held before.
    EXPECT_EQ(frame->Scan().devices[0].catalogueIndex, 17);
}

TEST_F(MainFrameTest, ACancelledChoiceKeepsARefreshThatWasAsked)
{
    Plug(9, L"12345678");
    Open(1);
    Plug(7, L"1.0.0.0.0.0.A");
    DialogAnswerer answerer([](wxDialog*) { return static_cast<int>(wxID_CANCEL); });
    Click(refresh);
    Click(select);
    ASSERT_EQ(answerer.seen.size(), 1u);
    // The refresh asked for before the cancelled choice still runs afterwards and finds both
    // devices.
    ASSERT_TRUE(WaitForRows(2));
}

TEST_F(MainFrameTest, SelectDoesNothingForARowThatCannotBeUpdated)
{
    Plug(7, L"00000001");
    Open(1);
    DialogAnswerer answerer;
    // A row that cannot be updated, an empty row and an index beyond MAX_DEVICES must all open
    // nothing.
    frame->OpenUpdateDialog(0);
    frame->OpenUpdateDialog(1);
    frame->OpenUpdateDialog(MAX_DEVICES + 3);
    EXPECT_TRUE(answerer.seen.empty());
}

TEST_F(MainFrameTest, RefreshListScansAgain)
{
    auto device = Plug(8, L"1.0.0.0.0.0.A");
    Open(1);
    SimBus::Instance().Unplug(device);
    Plug(11, L"12345678");
    Plug(12, L"1.0.0.0.0.0.A");
    Click(refresh);
    ASSERT_TRUE(WaitForRows(2));
    EXPECT_EQ(Cell(0, 2), "RWN50/51EU");
    EXPECT_EQ(Cell(1, 2), "RWN52EU");
    // Both new devices are boot loaders, so the first row is selected.
    EXPECT_EQ(frame->SelectedRow(), 0u);

    UnplugAll();
    Click(refresh);
    // Scanning an empty bus clears the list and disables both buttons, and the window goes on
    // rescanning until a device is plugged.
    ASSERT_TRUE(RunEventsUntil([&] { return list->GetItemCount() == 0; }));
    EXPECT_FALSE(refresh->IsEnabled());
    EXPECT_FALSE(select->IsEnabled());
    Plug(4, L"1.0.0.0.0.0.A");
    ASSERT_TRUE(WaitForRows(1));
}

TEST_F(MainFrameTest, FirmwaresBoxListsThePackage)
{
    Open(0);
    DialogAnswerer answerer;
    Menu(oxr03_configureFrame::ID_MENU_FIRMWARES);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Firmwares");
    // Each catalogue id follows a newline and a tab, in table order, after two empty lines and a
    // header line.
    wxString expected = "\n\nFirmwares included in package:\n";
    for (const FirmwareCatalogEntry& entry : firmwareCatalogue) expected += "\n\t" + wxString(entry.id);
    EXPECT_EQ(answerer.seen[0].message, expected);
    // The last entry is shown with its whole id, branch suffix included.
    EXPECT_TRUE(answerer.seen[0].message.EndsWith("\n\tGN5P.02.036.0000-20260523-182612-5be07c13-master"));
}

TEST_F(MainFrameTest, AboutOpensTheNotices)
{
    Open(0);
    DialogAnswerer answerer;
    Menu(oxr03_configureFrame::ID_MENU_ABOUT);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Notices for open source software");
}

TEST_F(MainFrameTest, CloseAndQuitEndTheWindowAndReleaseTheHidLibrary)
{
    for (bool byMenu : {false, true}) {
        SCOPED_TRACE(byMenu ? "Quit" : "Close");
        Open(0);
        // The library's exit count is read before each close, so each of the two ways must add
        // exactly one exit.
        const int exits = SimBus::Instance().ExitCalls();
        bool destroyed = false;
        frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
            if (e.GetEventObject() == frame) destroyed = true;
            e.Skip();
        });
        if (byMenu)
            Menu(oxr03_configureFrame::ID_MENU_QUIT);
        else
            Click(close);
        ASSERT_TRUE(RunEventsUntil([&] {
            // Idle processing is needed each pass, since the frame is destroyed only as a pending
            // deletion.
            wxTheApp->ProcessIdle();
            return SimBus::Instance().ExitCalls() == exits + 1;
        }));
        EXPECT_TRUE(destroyed);
        // Already destroyed, so TearDown must not destroy it again and the next iteration opens a
        // new frame.
        frame = nullptr;
    }
}

// GTK's list draws its header as a child window of its own (none where the header is part
// of a native control): it must be painted with the widths that the first scan with
// devices gives the columns, not keep those of the empty list until a resize.
TEST_F(MainFrameTest, HeaderIsRepaintedWithTheWidthsOfTheFirstScanThatFindsDevices)
{
    Open(0);
    wxWindow* header = nullptr;
    // The header window is found by its name among the list's children.
    for (wxWindow* child : list->GetChildren())
        if (child->GetName() == "wxlistctrlcolumntitles") header = child;
    if (!header) GTEST_SKIP() << "this toolkit's list has no header window of its own";

    // Empty scans first, until the header has been drawn for the empty list.
    RunEventsFor(static_cast<int>(TEST_SCAN_SOON_MS + 3 * TEST_SCAN_IDLE_MS));
    ASSERT_EQ(list->GetItemCount(), 0);
    const int emptyWidth = list->GetColumnWidth(COLUMN_NAME);
    int paintedWidth = -1;
    // Records the column width in force at each paint of the header.
    header->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        paintedWidth = list->GetColumnWidth(COLUMN_NAME);
        event.Skip();
    });

    // A product name wider than its column's header widens the column.
    Plug(7, L"00000031", L"Tracker Seven with a product name wider than its header");
    ASSERT_TRUE(WaitForRows(1));
    const int fittedWidth = list->GetColumnWidth(COLUMN_NAME);
    ASSERT_GT(fittedWidth, emptyWidth);
    // Waits until a paint of the header has used the widened column width.
    EXPECT_TRUE(RunEventsUntil([&] { return paintedWidth == fittedWidth; }, 3000))
        << "the header was last painted with the width " << paintedWidth << ", the column has " << fittedWidth;
}
