#pragma once
// oxr_device: the abstract device of the family. It holds what every device class
// shares (the device lock, the link thread and its command queue, a copy of the
// device's record, the module information, the selected image and the burner), the one
// send path of the family, the short requests, the receive function and polling
// requests of probe objects, and the start of a burn. The classes implement the 33
// virtual operations in slot order.

#include <array>
#include <cstddef>
#include <cstdint>

#include <wx/string.h>
#include <wx/thread.h>

#include "devices/device_owner.h"
#include "devices/module_info.h"
#include "devices/probe_data.h"
#include "link/burner.h"
#include "link/device_record.h"
#include "link/firmware_catalog_entry.h"
#include "link/link_thread.h"

// The model code of a serial-id reply: up to eight characters and a NUL.
using SerialIdText = std::array<char, SERIAL_ID_SIZE>;

class oxr_device {
public:
    // Slots 0 and 1. Ends the burner and the link (waiting for both) and frees the
    // packets still queued.
    virtual ~oxr_device();
    oxr_device(const oxr_device&) = delete;
    oxr_device& operator=(const oxr_device&) = delete;

    virtual void MarkAllScalars() = 0;                                       // 2
    // Applies one received payload. Always 0.
    virtual int HandleMessage(const unsigned char* payload, int length) = 0;  // 3
    virtual void Mark(int id, int index) = 0;                                // 4
    // The answer for one feature kind; true for every kind without a link.
    virtual bool HasFeature(int kind) = 0;                                   // 5
    virtual int WriteIndexed(int id, int index) = 0;                         // 6
    virtual int WriteScalar(int id) = 0;                                     // 7
    // 0 when a password-state message arrived during the send, else -1.
    virtual int ChangePassword(const wxString& oldPassword, const wxString& newPassword) = 0;  // 8
    // Whether the entry's firmware belongs to the class; selects it or empties the selection.
    virtual bool SelectFirmware(const FirmwareCatalogEntry* entry) = 0;      // 9
    // The result of SendAndWait: 0 acknowledged, -1 not.
    virtual int SendPassword(const wxString& password) = 0;                  // 10
    virtual int SendSubcommand(int sub) = 0;                                 // 11
    virtual wxString GetText3() = 0;                                         // 12
    virtual void SetText3(const wxString& text) = 0;                         // 13
    virtual uint8_t GetValue127() = 0;                                       // 14
    virtual void SetValue127(uint8_t value) = 0;                             // 15
    virtual int SendValue127(uint8_t value) = 0;                             // 16
    virtual void SetPasswordState(uint8_t state) = 0;                        // 17
    virtual int EndSession() = 0;                                            // 18
    virtual uint8_t GetPasswordState() = 0;                                  // 19
    virtual uint8_t MarkedCount() = 0;                                       // 20
    virtual bool IsIdMarked(int id) = 0;                                     // 21
    virtual bool IsMarked(int id, int index) = 0;                            // 22
    // True while the link has the HID device open; false without a link.
    virtual bool IsConnected() = 0;                                          // 23
    virtual void ClearMarks() = 0;                                           // 24
    virtual int QueryPasswordState() = 0;                                    // 25
    virtual bool AnyMarked() = 0;                                            // 26
    virtual int WriteSetting(int id, int count) = 0;                         // 27
    virtual void Unmark(int id, int index) = 0;                              // 28
    // Model and marks back to their state after Start; the base keeps no model.
    virtual void ResetModel();                                               // 29
    // The maintenance state the device reported; -1 (none) in the base.
    virtual int GetMaintenanceState();                                       // 30
    // The extra information request of the class; the base sends nothing and returns 0.
    virtual int RequestExtraInfo();                                          // 31
    // Elements of an indexed setting; 0 in the base.
    virtual int IndexedCount(int id);                                        // 32

    // Queues a copy of the bytes for the link, numbered when the link will frame it.
    // Always 0.
    int PostPacket(const unsigned char* data, int length);
    // Queues the packet once and waits up to three acknowledgement times for the
    // acknowledgement of its own frame; the link sends the frame again meanwhile. 0 when
    // acknowledged, -1 when not, when the link cannot carry it or when there is no link.
    int SendAndWait(const unsigned char* data, int length);
    // Waits up to timeoutMs until every packet queued so far has been acknowledged (the
    // frames of requests that gave up go on being sent by the link). 0 when they all
    // have been, also when none was queued; -1 when not, or when there is no link left to
    // carry them.
    int WaitAllAcknowledged(uint32_t timeoutMs);

    // Requests; each returns the result of SendAndWait.
    int ReadSetting(uint8_t id);
    int RequestId();
    int RequestInfo0E();
    int SendRequestModuleInfo();
    int RequestInfo0F();
    int RequestInfo10();
    int RequestInfo2B();
    int Send15();
    int Send16();
    int SendSubcommand00();
    // Sets the last result to -1, then sends the result query.
    int QueryResult();
    int SendSerialIdQuery();
    int SendAccessWrite(uint8_t a, uint8_t v);
    int SendAccessWrite81();
    // Queues 03 id without waiting. Always 0.
    int PostReadSetting(uint8_t id);

    // Probe requests (for an object whose link delivers to HeadlessReceive). Each sends
    // its query and polls for the answer; the result is empty or zero when none came.
    SerialIdText RequestSerialId();
    ModuleInfo RequestModuleInfo();
    // Waits for an identifier text in IdTextBuffer and copies it (NUL-terminated, cut
    // to size) to out. True when one came, false after the last try.
    static bool WaitIdText(char* out, size_t size);

    // The receive callback of probe objects, on their link thread: takes the module
    // information, the serial-id reply and the identifier text. Always -1.
    static int HeadlessReceive(unsigned char* data, int length);
    // Takes a serial-id reply (a P message from its byte 1 on, length bytes) into
    // ProbeSerialId; any other form changes nothing. The caller holds ProbeLock.
    static void ParsePReply(const unsigned char* body, int length);

    // Starts the burner with the selected image: -1 when the burn has started (a second
    // call starts nothing), ERR_NO_BURN_RESULT when its thread could not be run. A
    // device already in its boot loader has lost its own link when this returns.
    // ERR_BURN_TARGET_AMBIGUOUS, with nothing started, sent or stopped, when the burner's
    // link could open another device of the product id.
    int StartBurn();
    // Runs a burner's thread; replaceable so that a test can refuse the thread.
    static wxThreadError (*RunBurnerThread)(BurnerThread* burner);
    // The last progress percent of the burner; 0 before StartBurn.
    int GetBurnPercent();
    // The steps the burner has taken so far (BurnerThread::Steps); 0 before StartBurn.
    uint32_t GetBurnSteps();
    // Whether the device was seen to leave since StartBurn told it to restart: its own
    // link tried to open it again and it was not there, or the burner's link reached a
    // boot loader that passed the burner's look. A link that only closed and opened the
    // device again is no sign of it. False before StartBurn.
    bool LeftSinceBurn();

    // Character 3 of IdTextBuffer (the variant letter) is N, E or A.
    static bool IsVariantN();
    static bool IsVariantE();
    static bool IsVariantA();
    // The last result word, read under the device lock.
    int GetLastResult();
    PacketQueue* GetQueue() { return &m_queue; }
    // Bit 7 set gives 2, 2 gives 3, any other value itself.
    static uint8_t DecodeStateByte(uint8_t b);
    // 2 gives 0x81, 3 gives 2, any other value itself.
    static uint8_t EncodeStateByte(uint8_t b);

    // The information texts that need the object (device_info_text.cpp).
    // Shows the module text of message 131 (m: its bytes from 1 on) as SRD FW; a text
    // of fewer than six bytes is ignored.
    void ModuleText(const unsigned char* m, int length);
    // The radio module's firmware identifier from the module information and record
    // into out (18 bytes). False ("No module") when the module letter has no radio.
    bool FirmwareIdText(char* out);
    // Shows the GPS version (message 65 from byte 2 on, length bytes) as GPS FW, or "-"
    // when it starts with 0xFF, is empty or the module has no GPS.
    void ShowGpsText(const unsigned char* text, int length);

    const DeviceRecord& Record() const { return m_record; }
    const ModuleInfo& GetModuleInfo() const { return m_moduleInfo; }
    const FirmwareCatalogEntry* SelectedFirmware() const { return m_selectedFirmware; }
    const char* BootloaderGreeting() const { return m_bootloaderGreeting; }
    const wchar_t* BootloaderSerial() const { return m_bootloaderSerial; }
    bool InBootloader() const { return m_inBootloader; }
    bool HasLink() const { return m_link != nullptr; }

protected:
    // Builds the shared part; the class constructor makes and starts the link after it.
    oxr_device(DeviceOwner* owner, const DeviceRecord& record, const char* greeting,
               const wchar_t* serial);
    // The minimal part: the device lock and the command queue, nothing else (the
    // integer is not read; the probe globals are left alone).
    explicit oxr_device(int);

    wxCriticalSection m_lock;
    bool m_inBootloader = false;
    DeviceOwner* m_owner;
    const FirmwareCatalogEntry* m_selectedFirmware = nullptr;
    DeviceRecord m_record;
    PacketQueue m_queue;
    CommunicationThread* m_link = nullptr;
    int32_t m_lastResult = 0;
    ModuleInfo m_moduleInfo = {};
    ModuleRecord m_moduleRecord = {};
    BurnerThread* m_burner = nullptr;
    uint32_t m_linkMissedOpensAtBurn = 0;  // the own link's missed opens when the burner started
    uint32_t m_lastSequence = 0;  // number of the last packet queued for the link
    const char* m_bootloaderGreeting;
    const wchar_t* m_bootloaderSerial;

private:
    int SendBytes(std::initializer_list<unsigned char> bytes);
};
