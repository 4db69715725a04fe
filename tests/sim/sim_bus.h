#pragma once
// The simulated HID bus. Test executables link this in place of hidapi: the hid_*
// functions of hidapi.h are defined over the devices plugged into SimBus. It copies the
// manners of Debian's hidapi 0.13 (hidraw backend): hid_error() is never null, reads
// "Success" after a call that succeeded and is reset at the start of every read and
// write; a read or write on a device that has gone away fails with -1.
//
// That library also keeps one process-wide error text that hid_init, hid_exit,
// hid_enumerate and hid_open each free and replace without a lock: two of them on
// different threads at once can free it twice. The bus records every such overlap
// (hid_enumerate and hid_open are widened by a short pause so that a real one shows),
// and the test mains fail the test in which one happened.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class SimBus;

// One simulated HID device. Subclasses model what a device does with the reports it is
// written (OnReport) and queue what it sends with PushInput.
class SimDevice : public std::enable_shared_from_this<SimDevice> {
public:
    SimDevice(uint16_t vendorId, uint16_t productId, std::wstring serial, std::wstring product);
    virtual ~SimDevice();

    uint16_t vendorId;
    uint16_t productId;
    std::wstring serial;
    bool hasSerial = true;       // false: enumerates without a serial number text
    std::wstring product;
    bool hasProduct = true;      // false: enumerates without a product string

    // Called on the writing thread with each report written to an open handle of this
    // device (byte 0 is the report id). No bus lock is held during the call.
    virtual void OnReport(const unsigned char* report, size_t length);
    // Called when a handle to the device is opened / closed (no bus lock held).
    virtual void OnOpened() {}
    virtual void OnClosed() {}
    // Called when the device is plugged in (again), before it can be opened.
    virtual void OnPlugged() {}

    // Queues one input report (without report id, at most 64 bytes) on every open handle.
    void PushInput(const unsigned char* data, size_t length);
    // Number of reports written to this device so far.
    size_t ReportsWritten() const;
    // Every report written so far, in order.
    std::vector<std::vector<unsigned char>> WrittenReports() const;
    // Number of successful opens so far.
    int OpenCount() const;
    // Number of hid_read_timeout calls on handles of this device so far; a test that
    // sees it grow by two knows that a whole pass of the reader came in between.
    int ReadCalls() const;
    // Number of hid_write calls on handles of this device that failed because it had gone.
    int FailedWrites() const;
    bool Plugged() const;
    // While on, every write to an open handle of the device fails (-1), as on a stalled
    // endpoint: the device stays listed and opens, and takes no report.
    void SetWritesFail(bool on);
    // Picks the writes to an open handle of the device that fail that way: called on the
    // writing thread with each report (report id first), true refuses it. Takes the place
    // of SetWritesFail's setting; null refuses none.
    using WriteRefusal = std::function<bool(const unsigned char* report, size_t length)>;
    void SetWriteRefusal(WriteRefusal refuse);
    // Writes refused so far, by either of the two.
    int RefusedWrites() const;

private:
    friend class SimBus;
    friend struct SimHandleAccess;
    mutable std::mutex m_mutex;
    std::vector<std::vector<unsigned char>> m_written;
    int m_openCount = 0;
    int m_readCalls = 0;
    int m_failedWrites = 0;
    int m_refusedWrites = 0;
    bool m_plugged = false;
    WriteRefusal m_refuse;
};

class SimBus {
public:
    static SimBus& Instance();

    // Adds a device to the bus; enumeration lists devices in plug order.
    void Plug(std::shared_ptr<SimDevice> device);
    // Removes a device: its open handles fail from now on, reads wake at once.
    void Unplug(const std::shared_ptr<SimDevice>& device);
    // Unplugs every device.
    void Reset();
    // Whether hid_open may open devices at all (false simulates missing permissions).
    void SetOpenAllowed(bool allowed);
    // Number of handles currently open, over all devices.
    int OpenHandles() const;
    // Number of calls of hid_exit so far.
    int ExitCalls() const;
    // Input reports of the device waiting on its open handles, not yet read.
    size_t PendingInput(const SimDevice& device) const;
    // Called at the end of every hid_enumerate, once its list has been taken, with the
    // ids it was asked for; no bus lock is held. The enumeration still counts as in
    // progress during the call: a call of the library from another thread meanwhile is
    // an overlap. Reset clears it.
    using EnumerateHook = std::function<void(uint16_t vendorId, uint16_t productId)>;
    void SetAfterEnumerate(EnumerateHook hook);
    // Number of hid_open calls so far, failed ones included; counted once the call is
    // in progress.
    int OpenCalls() const;
    // An end-of-enumeration step that keeps the enumeration in progress until another
    // hid_open call has started, or for limitMs when none does: a link that retries its
    // open meanwhile overlaps the enumeration unless both run under one lock.
    EnumerateHook HoldUntilAnotherOpen(int limitMs);
    // The calls that replace the library's error text and started while another thread
    // was inside one, as "hid_open during hid_enumerate", oldest first; clears them.
    // Reset keeps them, so that the test in which they happened sees them.
    std::vector<std::string> TakeOverlaps();

    // Marks one of hid_init, hid_exit, hid_enumerate and hid_open as in progress on this
    // thread for its lifetime, and records an overlap when another thread is in one.
    class LibraryCall {
    public:
        explicit LibraryCall(const char* name);
        ~LibraryCall();
        LibraryCall(const LibraryCall&) = delete;
        LibraryCall& operator=(const LibraryCall&) = delete;

    private:
        const char* m_name;
    };

    // Used by the hid_* functions.
    struct Handle;
    Handle* Open(uint16_t vendorId, uint16_t productId, const wchar_t* serial);
    void Close(Handle* handle);
    std::vector<std::shared_ptr<SimDevice>> Devices(uint16_t vendorId, uint16_t productId) const;
    void CountExit();
    void AfterEnumerate(uint16_t vendorId, uint16_t productId);
    void Deliver(SimDevice* device, const unsigned char* data, size_t length);

private:
    SimBus() = default;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<SimDevice>> m_devices;
    std::vector<Handle*> m_handles;
    bool m_openAllowed = true;
    int m_exitCalls = 0;
    int m_openCalls = 0;
    EnumerateHook m_afterEnumerate;

    struct CallInProgress {
        std::thread::id thread;
        const char* name;
    };
    void EnterCall(const char* name);
    void LeaveCall(const char* name);
    // Apart from m_mutex: a hook that runs inside an enumeration may use the bus.
    std::mutex m_callMutex;
    std::vector<CallInProgress> m_callsInProgress;
    std::vector<std::string> m_overlaps;
};

struct SimBus::Handle {
    std::shared_ptr<SimDevice> device;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::vector<unsigned char>> input;
    bool gone = false;             // device unplugged
    std::wstring error = L"Success";
};

}  // namespace sim
