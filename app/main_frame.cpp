/*
 * The main window: a device list, Select, Refresh and Close buttons, and File and Help menus. A
 * one-shot timer drives ScanDevices, which reruns DeviceScan into m_scan on the GUI thread,
 * refills the list and preselects the first updatable row. A scan that finds nothing rearms the
 * timer at the idle period, so scanning repeats until a device appears; a scan that finds devices
 * leaves the next one to Refresh list or to the end of an update. The list's item data and
 * selectedRow are indexes into m_scan.devices, which are valid only until the next scan.
 */
#include "app/main_frame.h"

#include <hidapi.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "app/about_dialog.h"
#include "app/app_icon.h"
#include "app/app_timing.h"
#include "app/firmware_match.h"
#include "app/settings_dialog.h"
#include "firmware/firmware_catalogue.h"
#include "link/link_thread.h"

const wxWindowID oxr03_configureFrame::ID_LISTCTRL1 = wxNewId();
const wxWindowID oxr03_configureFrame::ID_BUTTON1 = wxNewId();
const wxWindowID oxr03_configureFrame::ID_BUTTON3 = wxNewId();
const wxWindowID oxr03_configureFrame::ID_BUTTON2 = wxNewId();
const wxWindowID oxr03_configureFrame::ID_PANEL1 = wxNewId();
const wxWindowID oxr03_configureFrame::ID_MENU_QUIT = wxNewId();
const wxWindowID oxr03_configureFrame::ID_MENU_FIRMWARES = wxNewId();
const wxWindowID oxr03_configureFrame::ID_MENU_ABOUT = wxNewId();
const wxWindowID oxr03_configureFrame::ID_SCAN_TIMER = wxNewId();
const wxWindowID oxr03_configureFrame::ID_SETTINGS_DIALOG = wxNewId();

namespace {

constexpr int CLIENT_WIDTH = 637;
constexpr int CLIENT_HEIGHT = 271;
constexpr int BORDER = 5;

}  // namespace

oxr03_configureFrame::oxr03_configureFrame(wxWindow* parent, wxWindowID id)
    : wxFrame(parent, id, _("Kestranel FW Updater"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
              "id"),
      ScanTimer(this, ID_SCAN_TIMER)
{
    SetClientSize(wxSize(CLIENT_WIDTH, CLIENT_HEIGHT));
    Move(wxDefaultPosition);
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(app_icon_xpm));
    SetIcon(icon);

    Panel1 = new wxPanel(this, ID_PANEL1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL1");
    auto* panelSizer = new wxBoxSizer(wxHORIZONTAL);
    // One column, with column 0 and row 0 growable, so the device box takes all extra space while
    // the button row keeps its natural height.
    auto* grid = new wxFlexGridSizer(1, 0, 0);
    grid->AddGrowableCol(0);
    grid->AddGrowableRow(0);

    auto* listBox = new wxStaticBoxSizer(wxHORIZONTAL, Panel1, _("Found Devices "));
    DeviceList = new wxListCtrl(listBox->GetStaticBox(), ID_LISTCTRL1, wxDefaultPosition, wxDefaultSize,
                                wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_VRULES | wxVSCROLL | wxFULL_REPAINT_ON_RESIZE,
                                wxDefaultValidator, "ID_LISTCTRL1");
    // A zero minimum lets the sizer shrink the list below its best size when the frame is made
    // smaller.
    DeviceList->SetMinSize(wxSize(0, 0));
    listBox->Add(DeviceList, 1, wxALL | wxEXPAND, BORDER);
    grid->Add(listBox, 0, wxALL | wxEXPAND, BORDER);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    SelectButton = new wxButton(Panel1, ID_BUTTON1, _("Select"), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "ID_BUTTON1");
    buttons->Add(SelectButton, 1, wxALL | wxALIGN_CENTER, BORDER);
    RefreshButton = new wxButton(Panel1, ID_BUTTON3, _("Refresh list"), wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "ID_BUTTON3");
    buttons->Add(RefreshButton, 1, wxALL | wxALIGN_CENTER, BORDER);
    CloseButton = new wxButton(Panel1, ID_BUTTON2, _("Close"), wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "ID_BUTTON2");
    buttons->Add(CloseButton, 1, wxALL | wxALIGN_CENTER, BORDER);
    grid->Add(buttons, 0, wxALL | wxEXPAND, BORDER);

    panelSizer->Add(grid, 1, wxALL | wxEXPAND, BORDER);
    Panel1->SetSizer(panelSizer);
    panelSizer->Fit(Panel1);
    panelSizer->SetSizeHints(Panel1);

    auto* menuBar = new wxMenuBar();
    auto* fileMenu = new wxMenu();
    fileMenu->Append(new wxMenuItem(fileMenu, ID_MENU_QUIT, _("Quit\tAlt-F4"), _("Quit the application"),
                                    wxITEM_NORMAL));
    menuBar->Append(fileMenu, _("&File"));
    auto* helpMenu = new wxMenu();
    FirmwaresMenuItem = new wxMenuItem(helpMenu, ID_MENU_FIRMWARES, _("Firmwares"), _("List included firmwares "),
                                       wxITEM_NORMAL);
    helpMenu->Append(FirmwaresMenuItem);
    helpMenu->Append(new wxMenuItem(helpMenu, ID_MENU_ABOUT, _("About\tF1"),
                                    _("Show info about this application"), wxITEM_NORMAL));
    menuBar->Append(helpMenu, _("Help"));
    SetMenuBar(menuBar);

    // The first scan is armed for 200 ms from now. OnInit shows the frame right after
    // construction, so the window appears before the first scan blocks the event loop.
    ScanTimer.StartOnce(static_cast<int>(g_appTimings.scanSoonMs));

    DeviceList->Bind(wxEVT_LIST_ITEM_SELECTED, &oxr03_configureFrame::OnListItemSelected, this);
    DeviceList->Bind(wxEVT_LIST_ITEM_ACTIVATED, &oxr03_configureFrame::OnListItemActivated, this);
    DeviceList->Bind(wxEVT_LIST_COL_CLICK, &oxr03_configureFrame::OnListColumnClick, this);
    // A right click on a header goes to the same handler as a left click.
    DeviceList->Bind(wxEVT_LIST_COL_RIGHT_CLICK, &oxr03_configureFrame::OnListColumnClick, this);
    SelectButton->Bind(wxEVT_BUTTON, &oxr03_configureFrame::OnSelectClick, this);
    RefreshButton->Bind(wxEVT_BUTTON, &oxr03_configureFrame::OnRefreshClick, this);
    CloseButton->Bind(wxEVT_BUTTON, &oxr03_configureFrame::OnCloseClick, this);
    Bind(wxEVT_MENU, &oxr03_configureFrame::OnQuit, this, ID_MENU_QUIT);
    Bind(wxEVT_MENU, &oxr03_configureFrame::OnListFirmwares, this, ID_MENU_FIRMWARES);
    Bind(wxEVT_MENU, &oxr03_configureFrame::OnAbout, this, ID_MENU_ABOUT);
    Bind(wxEVT_TIMER, &oxr03_configureFrame::ScanDevices, this, ID_SCAN_TIMER);

    SetTitle(wxTheApp->GetAppName());
    // Both buttons stay disabled until a scan has filled the list.
    RefreshButton->Disable();
    SelectButton->Disable();

    DeviceList->InsertColumn(COLUMN_NAME, _("Name"), wxLIST_FORMAT_LEFT);
    DeviceList->InsertColumn(COLUMN_SERIAL, _("Serial number"), wxLIST_FORMAT_LEFT);
    DeviceList->InsertColumn(COLUMN_DEVICE, _("Device"), wxLIST_FORMAT_LEFT);
    DeviceList->InsertColumn(COLUMN_DEVICE_FW, _("Device Firmware"), wxLIST_FORMAT_LEFT);
    DeviceList->InsertColumn(COLUMN_PACKAGE_FW, _("Fw. Aval. From Package"), wxLIST_FORMAT_LEFT);
    // The list is empty until a device is found, often for a long while: the headers
    // must be readable meanwhile, not cut to the toolkit's default column width.
    FitColumns();
}

oxr03_configureFrame::~oxr03_configureFrame()
{
    // The exit replaces the library's error text, as a link's open may at this moment.
    wxCriticalSectionLocker lock(LinkLock);
    hid_exit();
}

void oxr03_configureFrame::OpenUpdateDialog(uint32_t row)
{
    // Rejects a row the last scan did not fill, such as a selection left over from a longer list,
    // and rows that cannot be updated.
    if (row >= m_scan.deviceCount || m_scan.devices[row].notUpdatable != 0) return;
    DeviceRecord& record = m_scan.devices[row];
    // No scan may run in the modal loops from here on: it would refill the records, and
    // the image chosen for one device could land in the row of another.
    const bool scanArmed = ScanTimer.IsRunning();
    ScanTimer.Stop();
    // A catalogueIndex of -1 marks a boot loader row from the scan, and its image must be chosen
    // by the user. If no candidate exists or the user cancels, the function returns without
    // opening the update dialog.
    if (record.catalogueIndex == -1 && !ChooseFirmware(record, this)) {
        if (scanArmed) ScanTimer.StartOnce(static_cast<int>(g_appTimings.scanSoonMs));
        return;
    }
    // The frame stays hidden while the modal dialog runs. The dialog is destroyed at the end of
    // the block, before the frame closes or shows again.
    Hide();
    int result = wxID_NONE;
    {
        SettingsDialog dialog(this, record, ID_SETTINGS_DIALOG);
        result = dialog.ShowModal();
    }
    // Only an update that ended well ends the program, and only when no other device is
    // waiting for one.
    if (result == wxID_OK && m_scan.updatableCount < 2) {
        Close();
        return;
    }
    // Any other outcome rescans soon, so the list shows the devices as they are after the dialog.
    // With two updatable rows and a successful update, the window comes back for the other device.
    ScanTimer.StartOnce(static_cast<int>(g_appTimings.scanSoonMs));
    Show();
}

void oxr03_configureFrame::OnListItemSelected(wxListEvent& event)
{
    // The index is kept even when it lies past the last scan's rows. In that case the button state
    // is left as it was; otherwise Select is enabled only for an updatable row.
    selectedRow = static_cast<uint32_t>(event.GetIndex());
    if (selectedRow < m_scan.deviceCount) SelectButton->Enable(m_scan.devices[selectedRow].notUpdatable == 0);
}

void oxr03_configureFrame::OnListItemActivated(wxListEvent&)
{
    OpenUpdateDialog(selectedRow);
}

void oxr03_configureFrame::OnListColumnClick(wxListEvent&) {}

void oxr03_configureFrame::OnSelectClick(wxCommandEvent&)
{
    OpenUpdateDialog(selectedRow);
}

void oxr03_configureFrame::OnRefreshClick(wxCommandEvent&)
{
    // Refresh only rearms the timer. ScanDevices disables the buttons itself when it runs.
    ScanTimer.StartOnce(static_cast<int>(g_appTimings.scanSoonMs));
}

void oxr03_configureFrame::OnCloseClick(wxCommandEvent&)
{
    Close();
}

void oxr03_configureFrame::OnQuit(wxCommandEvent&)
{
    Close();
}

void oxr03_configureFrame::OnListFirmwares(wxCommandEvent&)
{
    wxString text = _("\n\nFirmwares included in package:\n");
    // Each catalogue identifier goes on its own tab-indented line after the heading.
    for (const FirmwareCatalogEntry& entry : firmwareCatalogue) text += wxString::Format("\n\t%s", entry.id);
    wxMessageBox(text, _("Firmwares"), wxOK | wxCENTRE);
}

void oxr03_configureFrame::OnAbout(wxCommandEvent&)
{
    AboutDialog dialog(this, wxID_ANY);
    dialog.ShowModal();
}

void oxr03_configureFrame::ScanDevices(wxTimerEvent&)
{
    // An empty scan returns below before the re-enable at the end, so both buttons stay disabled
    // through the idle rescans until a device appears.
    RefreshButton->Disable();
    SelectButton->Disable();
    // Run overwrites every record, so the old rows and selection no longer match; the list is
    // cleared right after.
    m_scan.Run(USB_VENDOR_ID);
    DeviceList->DeleteAllItems();
    if (m_scan.deviceCount == 0) {
        ScanTimer.StartOnce(static_cast<int>(g_appTimings.scanIdleMs));
        return;
    }
    for (uint32_t row = 0; row < m_scan.deviceCount; ++row) FillDeviceRow(row);
    // Preselects the first updatable row only. If no row is updatable, Select stays disabled.
    for (uint32_t row = 0; row < m_scan.deviceCount; ++row) {
        if (m_scan.devices[row].notUpdatable != 0) continue;
        DeviceList->SetItemState(static_cast<long>(row), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        // The selection event has set the row already where the list raises one for a
        // selection made by the program; not every platform's list does.
        selectedRow = row;
        SelectButton->Enable();
        break;
    }
    RefreshButton->Enable();
}

void oxr03_configureFrame::FillDeviceRow(uint32_t row)
{
    const DeviceRecord& record = m_scan.devices[row];
    const long item = DeviceList->InsertItem(static_cast<long>(row), DeviceColumnText(record, COLUMN_NAME));
    // The item data holds the row's index into m_scan.devices.
    DeviceList->SetItemData(item, static_cast<long>(row));
    for (int column = COLUMN_SERIAL; column < COLUMN_COUNT; ++column)
        DeviceList->SetItem(item, column, DeviceColumnText(record, static_cast<DeviceColumn>(column)));
    // Columns are refitted after each row, so their widths follow the widest text so far.
    FitColumns();
}

void oxr03_configureFrame::FitColumns()
{
    for (int column = 0; column < COLUMN_COUNT; ++column) DeviceList->SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
    // GTK's list draws its header as a window of its own, which a change of the column
    // widths alone does not always repaint: until the window was resized, the header kept
    // its old widths over the new rows. The list's own repaint covers the header too.
    DeviceList->Refresh();
}

// Returns the library's version string, and the long form appends the platform and a Unicode
// marker. A long form on a Unicode Windows build ends in "-Windows-Unicode build". The platform
// tests stop at the first match, and a platform that matches none gets no platform suffix.
wxString BuildInfo(BuildInfoFormat format)
{
    wxString info = wxVERSION_STRING;
    if (format == BUILD_INFO_LONG) {
#if defined(__WXMSW__)
        info << "-Windows";
#elif defined(__WXMAC__)
        info << "-Mac";
#elif defined(__UNIX__)
        info << "-Linux";
#endif
#if wxUSE_UNICODE
        info << "-Unicode build";
#endif
    }
    return info;
}
