#pragma once
// FamilyDevice: the code that all seven device classes share. The classes differ only
// in the data of their class-table row and in their settings (DeviceSettings, built for
// the class's kind), so each of them is this class with its kind fixed.

#include <cstdint>
#include <string_view>

#include "devices/device_class_table.h"
#include "devices/device_commands.h"
#include "devices/device_settings.h"
#include "devices/oxr_device.h"

struct MessageTable;

class FamilyDevice : public oxr_device {
public:
    ~FamilyDevice() override;

    void MarkAllScalars() override;
    // Applies one message of the device: an id outside the class's set, or a message
    // shorter than the bytes its handling reads, changes nothing. Information messages
    // fill the module fields, the password and maintenance states, the last result and
    // (with an owner) its value labels; setting answers go into the settings model and
    // its marks. Always 0.
    int HandleMessage(const unsigned char* payload, int length) override;
    void Mark(int id, int index) override;
    bool HasFeature(int kind) override;
    int WriteIndexed(int id, int index) override;
    int WriteScalar(int id) override;
    int ChangePassword(const wxString& oldPassword, const wxString& newPassword) override;
    bool SelectFirmware(const FirmwareCatalogEntry* entry) override;
    int SendPassword(const wxString& password) override;
    int SendSubcommand(int sub) override;
    wxString GetText3() override;
    void SetText3(const wxString& text) override;
    uint8_t GetValue127() override;
    void SetValue127(uint8_t value) override;
    int SendValue127(uint8_t value) override;
    void SetPasswordState(uint8_t state) override;
    int EndSession() override;
    uint8_t GetPasswordState() override;
    uint8_t MarkedCount() override;
    bool IsIdMarked(int id) override;
    bool IsMarked(int id, int index) override;
    bool IsConnected() override;
    void ClearMarks() override;
    int QueryPasswordState() override;
    bool AnyMarked() override;
    int WriteSetting(int id, int count) override;
    void Unmark(int id, int index) override;
    void ResetModel() override;
    // The fifth generation's maintenance state (-1 until reported); -1 for the others.
    int GetMaintenanceState() override;
    // The fifth generation sends 1B 01 and returns the result of SendAndWait; the others
    // send nothing and return 0.
    int RequestExtraInfo() override;
    int IndexedCount(int id) override;

    // The touched flag of the id's marks.
    bool IsTouched(uint8_t id);
    // Writes one frame at once through the link, without queue or acknowledgement.
    // 0, also when there is no link.
    int SendRaw(const unsigned char* data, int length);
    // Sends 20 05 a v; the result of SendAndWait.
    int SendSubcommand05(uint8_t a, uint8_t v);

    // Whether at most three elements of setting 24 have byte 0 equal to 2 and byte 1 not
    // zero.
    bool CheckSetting24Limit();

    // The host file service of the fifth generation (message 79): files the device has
    // the computer create, write and close inside the device-files folder. Open, write
    // and close are answered with CMD_FILE_REPLY; other operations get no answer.
    void HandleFileService(const unsigned char* payload, int length);
    // Opens a file of the device-files folder into a free entry of the class's table; the
    // new handle (never 0, never one an entry holds), 0 when nothing was opened: no free
    // entry, a refused name or mode (see device_files.h), or a failed open.
    uint32_t HostFileOpen(std::string_view path, std::string_view mode);
    // Writes length bytes to the file of handle; the count written, 0 when the handle is
    // 0 or no entry holds it.
    int HostFileWrite(unsigned handle, const void* data, int length);
    // Closes the file of handle and frees its entry; 0, or -1 when fclose failed, the
    // handle is 0 or no entry holds it.
    int HostFileClose(unsigned handle);

    const DeviceClassInfo& Class() const { return m_class; }
    DeviceSettings& Settings() { return m_settings; }
    // The settings model of the object; never null.
    SettingsModel* GetModel() { return &m_settings.Model(); }

protected:
    // Builds the shared part, makes the link (posting to the owner's event sink, or to
    // HeadlessReceive without owner) and starts it.
    FamilyDevice(DeviceKind kind, DeviceOwner* owner, const DeviceRecord& record, bool inBootloader);
    // The third form. The first to fourth generations build as above, not in the boot
    // loader. The fifth makes a link only for a record with vendor and product id, always
    // posting to the owner's sink (none without owner) with the data-only checksum, runs
    // it, clears the model and the module information, and does not Start: no marks.
    FamilyDevice(DeviceKind kind, DeviceOwner* owner, int, const DeviceRecord& record);
    // The small form: the minimal shared part and the class's (unstarted) settings; no
    // link, no marks.
    FamilyDevice(DeviceKind kind, int);

private:
    // Runs the link and clears the marks, the model and IdTextBuffer; without a running
    // link nothing is cleared.
    void Start(bool inBootloader);
    // Makes the link: posting to the owner's event sink, or to HeadlessReceive without
    // owner.
    void MakeLink(DeviceOwner* owner, bool headerChecksum);
    // Creates and runs the link's thread; on failure deletes the link. True when it runs.
    bool RunLink();
    int SendBytes(std::initializer_list<unsigned char> bytes);

    // The information messages, each given a message at least as long as it reads
    // (message_handling.cpp).
    void TakeIdentification(const unsigned char* payload, int length, const MessageTable& forms);
    void TakeModuleInfo(const unsigned char* payload, const MessageTable& forms);
    void TakeGsmVersion(const unsigned char* payload, const MessageTable& forms);
    void TakeGpsVersion(const unsigned char* payload, const MessageTable& forms);
    void TakeModuleRecord(const unsigned char* payload);
    // Sets a value label of the owner; nothing without owner.
    void ShowInfo(DeviceInfoField field, const wxString& text);

    const DeviceClassInfo& m_class;
    DeviceSettings m_settings;
    SendFunction m_send{[this](const unsigned char* packet, int length) { return SendAndWait(packet, length); }};
    uint8_t m_passwordState = PASSWORD_STATE_PENDING;  // each user sets it before reading
    int32_t m_maintenanceState = -1;

protected:
    // The host file handle given out last. The probe and dialog forms start at 0, so
    // their first handle is 1.
    uint32_t m_lastFileHandle = 0;
};

// A device class: FamilyDevice with its kind fixed.
template <DeviceKind KIND>
class FamilyClass : public FamilyDevice {
public:
    // Probe form (no owner, flag false) and the dialog's form without the unread integer.
    FamilyClass(DeviceOwner* owner, const DeviceRecord& record, bool inBootloader)
        : FamilyDevice(KIND, owner, record, inBootloader) {}
    // Dialog form: the integer is not read.
    FamilyClass(DeviceOwner* owner, int, const DeviceRecord& record, bool inBootloader)
        : FamilyDevice(KIND, owner, record, inBootloader) {}
    // Third form (see FamilyDevice): nothing calls it.
    FamilyClass(DeviceOwner* owner, int unused, const DeviceRecord& record)
        : FamilyDevice(KIND, owner, unused, record) {}
    // Small form of the fifth generation: nothing calls it.
    explicit FamilyClass(int unused)
        requires(KIND == KIND_OXR05_94 || KIND == KIND_OXR05_D2)
        : FamilyDevice(KIND, unused) {}
};
