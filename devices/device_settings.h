#pragma once
// The settings of one device object: its class's settings model, the change marks that
// remember what must be written back, and the encoders of the setting writes. The
// device classes forward their settings operations here; sending goes through the
// function the caller passes, so this code knows nothing of links.

#include <cstdint>
#include <functional>
#include <memory>

#include <wx/string.h>

#include "devices/device_kind.h"
#include "devices/settings_model.h"
#include "devices/settings_table.h"
#include "devices/settings_text.h"

// Sends one command packet and waits for its acknowledgement: 0 acknowledged, -1 not.
using SendFunction = std::function<int(const unsigned char* packet, int length)>;

// Setting ids with a mark entry: 0 to 254.
constexpr int SETTING_ID_COUNT = 255;
// Elements of one setting that can be marked: 0 to 31.
constexpr int MARK_ELEMENT_COUNT = 32;
// Command that sends setting 127 at once.
constexpr unsigned char CMD_SET_VALUE127 = 0x29;

class DeviceSettings {
public:
    explicit DeviceSettings(DeviceKind kind);
    ~DeviceSettings();
    DeviceSettings(const DeviceSettings&) = delete;
    DeviceSettings& operator=(const DeviceSettings&) = delete;

    // Allocates the mark tables (once) and clears them and the model.
    void Start();

    // Change marks; ids 0..254, element indexes 0..31. Until Start, and for ids or
    // indexes outside those ranges, Mark and Unmark change nothing and the tests
    // answer false.
    void Mark(int id, int index);
    void Unmark(int id, int index);
    bool IsMarked(int id, int index) const;
    bool IsIdMarked(int id) const;
    bool IsTouched(int id) const;
    uint8_t MarkedCount() const;
    bool AnyMarked() const;
    void ClearMarks();
    void MarkAllScalars();
    // Model and marks back to their state right after Start.
    void ResetModel();
    // Elements of an indexed setting of this class; 0 for every other id.
    int IndexedCount(int id) const;

    // Encodes and sends the scalar write of id. The send's result, or 0 without
    // sending for an id the class does not write as a scalar.
    int WriteScalar(int id, const SendFunction& send);
    // Encodes and sends the write of element index of id. The send's result, or 1
    // without sending for an id that is not an indexed setting of the class, or for an
    // element the model does not hold (an index outside the setting or, for setting
    // 181, outside the value array).
    int WriteIndexed(int id, int index, const SendFunction& send);
    // Writes the marked parts of one setting (count 0: the scalar). 0 on success, -1
    // at the first write that was not acknowledged (it and later elements stay marked).
    int WriteSetting(int id, int count, const SendFunction& send);

    // Setting 3 (a 16-byte text) and setting 127 (one byte; the first generation
    // keeps the device's raw byte and converts).
    wxString GetText3() const;
    void SetText3(const wxString& text);
    uint8_t GetValue127() const;
    void SetValue127(uint8_t value);
    // Sends command 0x29 with the value as the device takes it; the model is unchanged.
    int SendValue127(uint8_t value, const SendFunction& send);

    DeviceKind Kind() const { return m_kind; }
    // The class's rows and the model they describe, for the handling of the answers.
    const SettingsTable& Table() const { return m_model.Table(); }
    SettingsModel& Model() { return m_model; }
    const SettingsModel& Model() const { return m_model; }

private:
    DeviceKind m_kind;
    SettingsModel m_model;
    std::unique_ptr<uint32_t[]> m_markMasks;   // per id, bit i: element i still to be written back
    std::unique_ptr<uint8_t[]> m_markTouched;  // per id, 1 once marked or unmarked
    uint8_t m_markedCount = 0;                 // set bits in all masks
};
