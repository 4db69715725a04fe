// Placeholder until the settings model lands: every operation is inert.
#include "devices/device_settings.h"

DeviceSettings::DeviceSettings(DeviceKind kind) : m_kind(kind) {}
DeviceSettings::~DeviceSettings() = default;
void DeviceSettings::Start() {}
void DeviceSettings::Mark(int, int) {}
void DeviceSettings::Unmark(int, int) {}
bool DeviceSettings::IsMarked(int, int) const { return false; }
bool DeviceSettings::IsIdMarked(int) const { return false; }
bool DeviceSettings::IsTouched(int) const { return false; }
uint8_t DeviceSettings::MarkedCount() const { return 0; }
bool DeviceSettings::AnyMarked() const { return false; }
void DeviceSettings::ClearMarks() {}
void DeviceSettings::MarkAllScalars() {}
void DeviceSettings::ResetModel() {}
int DeviceSettings::IndexedCount(int) const { return 0; }
int DeviceSettings::WriteScalar(int, const SendFunction&) { return 0; }
int DeviceSettings::WriteIndexed(int, int, const SendFunction&) { return 1; }
int DeviceSettings::WriteSetting(int, int, const SendFunction&) { return 0; }
wxString DeviceSettings::GetText3() const { return wxString(); }
void DeviceSettings::SetText3(const wxString&) {}
uint8_t DeviceSettings::GetValue127() const { return 0; }
void DeviceSettings::SetValue127(uint8_t) {}
int DeviceSettings::SendValue127(uint8_t, const SendFunction&) { return -1; }
