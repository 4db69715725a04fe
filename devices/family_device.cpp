/*
 * Builds the device object of one class, runs its communication thread and serves the shared
 * commands. Password and subcommand packets go out through SendAndWait, and the settings
 * operations forward to DeviceSettings with m_send, which also sends through SendAndWait. The
 * regular constructors make the link first and then Start it; Start runs the thread and only then
 * starts the settings. The fifth generation's third form runs a link without Start. Generation
 * checks choose between the fifth generation's own maintenance state and extra-info request and
 * the shared ones.
 */
#include "devices/family_device.h"

#include <cstring>

#include "devices/capability_table.h"
#include "devices/device_info_text.h"
#include "devices/host_file_service.h"
#include "devices/password_field.h"
#include "devices/probe_data.h"

FamilyDevice::FamilyDevice(DeviceKind kind, DeviceOwner* owner, const DeviceRecord& record,
                           bool inBootloader)
    : oxr_device(owner, record, ClassInfo(kind).greeting, ClassInfo(kind).bootSerial),
      m_class(ClassInfo(kind)),
      m_settings(kind)
{
    // MakeLink must come first: Start runs the link it makes and, when that fails, leaves the
    // settings unstarted.
    MakeLink(owner, inBootloader);
    Start(inBootloader);
}

FamilyDevice::FamilyDevice(DeviceKind kind, DeviceOwner* owner, int, const DeviceRecord& record)
    : oxr_device(owner, record, ClassInfo(kind).greeting, ClassInfo(kind).bootSerial),
      m_class(ClassInfo(kind)),
      m_settings(kind)
{
    if (m_class.generation != 5) {
        MakeLink(owner, false);
        Start(false);
        return;
    }
    // Handles this object gives out count up from this time-seeded number.
    m_lastFileHandle = SeededFileHandle();
    // Without both ids no link is made here and nothing runs.
    if (record.vendorId != 0 && record.productId != 0) {
        m_link = new CommunicationThread(owner ? owner->GetEventSink() : nullptr, this, &m_queue, m_record, false);
        RunLink();
    }
    // Start is not called, so the mark tables are never allocated and every Mark or Unmark of this
    // object changes nothing.
    m_settings.ResetModel();
    m_moduleInfo = {};
    m_maintenanceState = -1;
}

FamilyDevice::FamilyDevice(DeviceKind kind, int unused)
    : oxr_device(unused),
      m_class(ClassInfo(kind)),
      m_settings(kind)
{
}

void FamilyDevice::MakeLink(DeviceOwner* owner, bool headerChecksum)
{
    // The headerChecksum passed through is the caller's inBootloader flag.
    if (owner)
        m_link = new CommunicationThread(owner->GetEventSink(), this, &m_queue, m_record, headerChecksum);
    else
        m_link = new CommunicationThread(&oxr_device::HeadlessReceive, this, &m_queue, m_record, headerChecksum);
}

bool FamilyDevice::RunLink()
{
    if (!m_link) return false;
    // On a failed Create the link is deleted and cleared, so IsConnected answers false and
    // HasFeature reports every feature.
    if (m_link->Create() != wxTHREAD_NO_ERROR) {
        delete m_link;
        m_link = nullptr;
        return false;
    }
    m_link->Run();
    return true;
}

FamilyDevice::~FamilyDevice() = default;

void FamilyDevice::Start(bool inBootloader)
{
    // The flag is kept even when the link does not run.
    m_inBootloader = inBootloader;
    if (!RunLink()) return;
    m_settings.Start();
    ClearIdTextBuffer();
    m_maintenanceState = -1;
}

bool FamilyDevice::HasFeature(int kind)
{
    // Without a link every feature is reported present.
    if (!m_link) return true;
    return FeatureAnswer(kind, m_moduleInfo, m_class.generation == 5);
}

bool FamilyDevice::SelectFirmware(const FirmwareCatalogEntry* entry)
{
    // A rejected entry also drops any earlier selection.
    m_selectedFirmware = FirmwareFits(m_class, entry) ? entry : nullptr;
    return m_selectedFirmware != nullptr;
}

bool FamilyDevice::IsConnected()
{
    return m_link && m_link->IsOpen();
}

int FamilyDevice::SendBytes(std::initializer_list<unsigned char> bytes)
{
    return SendAndWait(bytes.begin(), static_cast<int>(bytes.size()));
}

int FamilyDevice::QueryPasswordState() { return SendBytes({CMD_PASSWORD, PW_QUERY_STATE}); }
int FamilyDevice::EndSession() { return SendBytes({CMD_PASSWORD, PW_END_SESSION}); }
int FamilyDevice::SendSubcommand(int sub) { return SendBytes({CMD_SUBCOMMAND, static_cast<unsigned char>(sub & 0xFF)}); }
int FamilyDevice::SendSubcommand05(uint8_t a, uint8_t v) { return SendBytes({CMD_SUBCOMMAND, SUB_05, a, v}); }

int FamilyDevice::SendPassword(const wxString& password)
{
    unsigned char packet[2 + PASSWORD_FIELD_SIZE] = {CMD_PASSWORD, PW_SEND};
    MakePasswordField(password, packet + 2);
    return SendAndWait(packet, sizeof packet);
}

int FamilyDevice::ChangePassword(const wxString& oldPassword, const wxString& newPassword)
{
    unsigned char packet[2 + 2 * PASSWORD_FIELD_SIZE] = {CMD_PASSWORD, PW_CHANGE};
    MakePasswordField(oldPassword, packet + 2);
    MakePasswordField(newPassword, packet + 2 + PASSWORD_FIELD_SIZE);
    // The state is set to CLEARED before sending, and only a password-state message handled during
    // the wait replaces it. If it is still CLEARED afterwards, the result is -1; the result of
    // SendAndWait itself is not used.
    m_passwordState = PASSWORD_STATE_CLEARED;
    SendAndWait(packet, sizeof packet);
    return m_passwordState == PASSWORD_STATE_CLEARED ? -1 : 0;
}

void FamilyDevice::SetPasswordState(uint8_t state) { m_passwordState = state; }
uint8_t FamilyDevice::GetPasswordState() { return m_passwordState; }

int FamilyDevice::GetMaintenanceState()
{
    // The fifth generation reports its state in a maintenance message, and the value stays -1
    // until one arrives.
    return m_class.generation == 5 ? m_maintenanceState : oxr_device::GetMaintenanceState();
}

int FamilyDevice::RequestExtraInfo()
{
    return m_class.generation == 5 ? SendBytes({CMD_EXTRA_INFO, 0x01}) : oxr_device::RequestExtraInfo();
}

int FamilyDevice::SendRaw(const unsigned char* data, int length)
{
    // Only the low byte of length is passed: a length of 300 becomes 44.
    if (m_link) m_link->BuildAndSendFrame(data, length & 0xFF);
    return 0;
}

bool FamilyDevice::CheckSetting24Limit()
{
    constexpr int SETTING_24 = 24;
    constexpr int SETTING_24_LIMIT = 3;
    int used = 0;
    // IndexedCount is 0 for a class without setting 24, so the loop does not run and the answer is
    // true.
    for (int index = 0; index < m_settings.IndexedCount(SETTING_24); ++index) {
        const unsigned char* element = m_settings.Model().Held(SETTING_24, 0, index);
        // Elements the model does not hold are skipped; with four matching elements the answer is
        // false.
        if (element && element[0] == 2 && element[1] != 0) ++used;
    }
    return used <= SETTING_24_LIMIT;
}

void FamilyDevice::MarkAllScalars() { m_settings.MarkAllScalars(); }
void FamilyDevice::Mark(int id, int index) { m_settings.Mark(id, index); }
void FamilyDevice::Unmark(int id, int index) { m_settings.Unmark(id, index); }
bool FamilyDevice::IsMarked(int id, int index) { return m_settings.IsMarked(id, index); }
bool FamilyDevice::IsIdMarked(int id) { return m_settings.IsIdMarked(id); }
bool FamilyDevice::IsTouched(uint8_t id) { return m_settings.IsTouched(id); }
uint8_t FamilyDevice::MarkedCount() { return m_settings.MarkedCount(); }
bool FamilyDevice::AnyMarked() { return m_settings.AnyMarked(); }
void FamilyDevice::ClearMarks() { m_settings.ClearMarks(); }
void FamilyDevice::ResetModel() { m_settings.ResetModel(); }
int FamilyDevice::IndexedCount(int id) { return m_settings.IndexedCount(id); }
// The writes send through m_send, that is through SendAndWait, so each write waits for its
// acknowledgement.
int FamilyDevice::WriteScalar(int id) { return m_settings.WriteScalar(id, m_send); }
int FamilyDevice::WriteIndexed(int id, int index) { return m_settings.WriteIndexed(id, index, m_send); }
int FamilyDevice::WriteSetting(int id, int count) { return m_settings.WriteSetting(id, count, m_send); }
wxString FamilyDevice::GetText3() { return m_settings.GetText3(); }
void FamilyDevice::SetText3(const wxString& text) { m_settings.SetText3(text); }
uint8_t FamilyDevice::GetValue127() { return m_settings.GetValue127(); }
void FamilyDevice::SetValue127(uint8_t value) { m_settings.SetValue127(value); }
int FamilyDevice::SendValue127(uint8_t value) { return m_settings.SendValue127(value, m_send); }
