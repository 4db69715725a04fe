#pragma once
// The tool's main window: the list of found devices, the scan timer that fills it, and
// the way from a selected row to its update.

#include <cstdint>

#include <wx/frame.h>
#include <wx/timer.h>

#include "app/device_scan.h"

class wxButton;
class wxListCtrl;
class wxListEvent;
class wxMenuItem;
class wxPanel;

// The GUI library's version text, such as "wxWidgets 3.2.9"; the long form adds the
// platform ("-Windows" on Windows) and "-Unicode build". Nothing in the program shows it.
enum BuildInfoFormat { BUILD_INFO_SHORT, BUILD_INFO_LONG };
wxString BuildInfo(BuildInfoFormat format);

class oxr03_configureFrame : public wxFrame {
public:
    // Builds the window and arms the first scan. The caption is the application's name.
    oxr03_configureFrame(wxWindow* parent, wxWindowID id = wxID_ANY);
    // Releases the HID library.
    ~oxr03_configureFrame() override;

    // Runs the update of one row: nothing for a row that is out of range or not
    // updatable; for a boot loader without a chosen image, the image choice first
    // (a cancelled choice ends it). No result.
    void OpenUpdateDialog(uint32_t row);

    // Control ids, drawn from the library's id generator when the program starts. Each
    // control bears its id's name as its window name.
    static const wxWindowID ID_LISTCTRL1;
    static const wxWindowID ID_BUTTON1;
    static const wxWindowID ID_BUTTON3;
    static const wxWindowID ID_BUTTON2;
    static const wxWindowID ID_PANEL1;
    static const wxWindowID ID_MENU_QUIT;
    static const wxWindowID ID_MENU_FIRMWARES;
    static const wxWindowID ID_MENU_ABOUT;
    static const wxWindowID ID_SCAN_TIMER;
    static const wxWindowID ID_SETTINGS_DIALOG;

    // The records and counts of the last scan.
    const DeviceScan& Scan() const { return m_scan; }
    // Returns the row that the list last reported selected (0 at start).
    uint32_t SelectedRow() const { return selectedRow; }

private:
    void OnListItemSelected(wxListEvent& event);
    void OnListItemActivated(wxListEvent& event);
    void OnListColumnClick(wxListEvent& event);
    void OnSelectClick(wxCommandEvent& event);
    void OnRefreshClick(wxCommandEvent& event);
    void OnCloseClick(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnListFirmwares(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void ScanDevices(wxTimerEvent& event);

    // Inserts the list row of one record.
    void FillDeviceRow(uint32_t row);
    // Widens every column to fit its header and its contents.
    void FitColumns();

    wxButton* SelectButton;
    wxButton* CloseButton;
    wxButton* RefreshButton;
    wxListCtrl* DeviceList;
    wxMenuItem* FirmwaresMenuItem;
    wxPanel* Panel1;
    wxTimer ScanTimer;

    DeviceScan m_scan;
    uint32_t selectedRow = 0;
};
