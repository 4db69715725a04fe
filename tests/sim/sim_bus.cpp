/*
 * Stands in for the HID library: the extern "C" functions at the end implement the hidapi calls on
 * one process-wide SimBus that holds the plugged SimDevices and the open handles. Opening ties a
 * Handle to the first matching device, writes go to the device's record and its OnReport, and
 * input a device pushes is queued on each of its open handles for hid_read. Unplugging marks
 * handles gone and wakes their readers, but a handle lives until hid_close. The bus also counts
 * open and exit calls, runs a test hook after each enumeration, and records library calls that ran
 * at once on different threads, which the overlap listener turns into failures.
 */
#include "tests/sim/sim_bus.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <thread>
#include <utility>

#include <hidapi.h>

namespace sim {

SimDevice::SimDevice(uint16_t vid, uint16_t pid, std::wstring serialText, std::wstring productText)
    : vendorId(vid), productId(pid), serial(std::move(serialText)), product(std::move(productText))
{
}

SimDevice::~SimDevice() = default;

void SimDevice::OnReport(const unsigned char*, size_t) {}

void SimDevice::PushInput(const unsigned char* data, size_t length)
{
    // Reports longer than 64 bytes are cut to 64 before they reach the handles.
    SimBus::Instance().Deliver(this, data, std::min<size_t>(length, 64));
}

size_t SimDevice::ReportsWritten() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written.size();
}

std::vector<std::vector<unsigned char>> SimDevice::WrittenReports() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

int SimDevice::OpenCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openCount;
}

int SimDevice::ReadCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readCalls;
}

int SimDevice::FailedWrites() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failedWrites;
}

bool SimDevice::Plugged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugged;
}

void SimDevice::SetWritesFail(bool on)
{
    // A refusal predicate that refuses every write; turning it off removes any predicate,
    // including one set with SetWriteRefusal.
    SetWriteRefusal(on ? WriteRefusal([](const unsigned char*, size_t) { return true; }) : nullptr);
}

void SimDevice::SetWriteRefusal(WriteRefusal refuse)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuse = std::move(refuse);
}

int SimDevice::RefusedWrites() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refusedWrites;
}

SimBus& SimBus::Instance()
{
    // A function-local static, so there is one bus for the process, built on first use.
    static SimBus bus;
    return bus;
}

void SimBus::Plug(std::shared_ptr<SimDevice> device)
{
    // OnPlugged runs before the device is marked plugged and listed, so no enumeration or open can
    // reach it until it has finished.
    device->OnPlugged();
    {
        std::lock_guard<std::mutex> lock(device->m_mutex);
        device->m_plugged = true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.push_back(std::move(device));
}

void SimBus::Unplug(const std::shared_ptr<SimDevice>& device)
{
    // Locks the bus, then each device or handle in turn, the same order Open, Deliver and
    // PendingInput use. Handles stay in m_handles for hid_close to remove; only their gone flag
    // changes, and the notify wakes a blocked read, which then returns -1.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
    {
        std::lock_guard<std::mutex> deviceLock(device->m_mutex);
        device->m_plugged = false;
    }
    for (Handle* h : m_handles) {
        if (h->device != device) continue;
        std::lock_guard<std::mutex> handleLock(h->mutex);
        h->gone = true;
        h->arrived.notify_all();
    }
}

void SimBus::Reset()
{
    // The device list is copied first because Unplug takes the bus lock itself, and this
    // std::mutex cannot be taken twice. Open handles are not closed, only marked gone.
    std::vector<std::shared_ptr<SimDevice>> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        devices = m_devices;
        m_openAllowed = true;
        m_afterEnumerate = nullptr;
    }
    for (auto& d : devices) Unplug(d);
}

void SimBus::SetOpenAllowed(bool allowed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_openAllowed = allowed;
}

int SimBus::OpenHandles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_handles.size());
}

int SimBus::ExitCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_exitCalls;
}

size_t SimBus::PendingInput(const SimDevice& device) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Sums the queued reports over every open handle of the device.
    size_t pending = 0;
    for (Handle* h : m_handles) {
        if (h->device.get() != &device) continue;
        std::lock_guard<std::mutex> handleLock(h->mutex);
        pending += h->input.size();
    }
    return pending;
}

void SimBus::SetAfterEnumerate(EnumerateHook hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_afterEnumerate = std::move(hook);
}

void SimBus::AfterEnumerate(uint16_t vendorId, uint16_t productId)
{
    // The hook is copied and run without the bus lock, so it can call OpenCalls and other bus
    // methods that lock.
    EnumerateHook hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hook = m_afterEnumerate;
    }
    if (hook) hook(vendorId, productId);
}

int SimBus::OpenCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openCalls;
}

SimBus::EnumerateHook SimBus::HoldUntilAnotherOpen(int limitMs)
{
    // After an enumeration, the hook waits in 1 ms steps until another hid_open has been counted
    // or limitMs has passed; with 200 it returns at most about 200 ms later. Opens refused by
    // SetOpenAllowed(false) also count, since Open counts before it checks.
    return [this, limitMs](uint16_t, uint16_t) {
        const int seen = OpenCalls();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (OpenCalls() == seen && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
}

std::vector<std::string> SimBus::TakeOverlaps()
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    // Returns the overlaps recorded so far and leaves the list empty.
    return std::exchange(m_overlaps, {});
}

void SimBus::EnterCall(const char* name)
{
    // Runs at the start of each library call. Every call of another thread still in progress adds
    // one text, such as "hid_open during hid_enumerate", and then this call is recorded as in
    // progress.
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m_callMutex);
    // A hook inside an enumeration may call the library on the same thread; only
    // another thread's call shares the error text at the same moment.
    for (const CallInProgress& other : m_callsInProgress)
        if (other.thread != self) m_overlaps.push_back(std::string(name) + " during " + other.name);
    m_callsInProgress.push_back({self, name});
}

void SimBus::LeaveCall(const char* name)
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m_callMutex);
    // Searches from the back for the latest entry of this thread with this name, so of nested
    // calls of one name the innermost goes first.
    const auto it = std::find_if(m_callsInProgress.rbegin(), m_callsInProgress.rend(),
                                 [&](const CallInProgress& c) { return c.thread == self && c.name == name; });
    // std::next(it).base() is the forward iterator to the element the reverse iterator points at;
    // with no match nothing is removed.
    if (it != m_callsInProgress.rend()) m_callsInProgress.erase(std::next(it).base());
}

// A scoped guard: the call counts as in progress from its construction until the enclosing
// function returns.
SimBus::LibraryCall::LibraryCall(const char* name) : m_name(name)
{
    SimBus::Instance().EnterCall(name);
}

SimBus::LibraryCall::~LibraryCall()
{
    SimBus::Instance().LeaveCall(m_name);
}

void SimBus::CountExit()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_exitCalls;
}

SimBus::Handle* SimBus::Open(uint16_t vendorId, uint16_t productId, const wchar_t* serial)
{
    Handle* handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Every call is counted, even a refused one. The first device in plug order with both ids
        // wins, and a serial, when given, must equal one the device has.
        ++m_openCalls;
        if (!m_openAllowed) return nullptr;
        for (auto& d : m_devices) {
            if (d->vendorId != vendorId || d->productId != productId) continue;
            if (serial && (!d->hasSerial || d->serial != serial)) continue;
            handle = new Handle;
            handle->device = d;
            m_handles.push_back(handle);
            std::lock_guard<std::mutex> deviceLock(d->m_mutex);
            ++d->m_openCount;
            break;
        }
    }
    // OnOpened runs after the bus lock is released, so the device may send input or call the bus
    // from it.
    if (handle) handle->device->OnOpened();
    return handle;
}

void SimBus::Close(Handle* handle)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The handle leaves the list before OnClosed, which runs unlocked because it may unplug
        // the device; the Handle is freed last.
        m_handles.erase(std::remove(m_handles.begin(), m_handles.end(), handle), m_handles.end());
    }
    handle->device->OnClosed();
    delete handle;
}

std::vector<std::shared_ptr<SimDevice>> SimBus::Devices(uint16_t vendorId, uint16_t productId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::shared_ptr<SimDevice>> out;
    // A 0 in either id matches any value, as hid_enumerate passes it through.
    for (auto& d : m_devices)
        if ((vendorId == 0 || d->vendorId == vendorId) && (productId == 0 || d->productId == productId))
            out.push_back(d);
    return out;
}

void SimBus::Deliver(SimDevice* device, const unsigned char* data, size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each open handle of the device gets its own copy and a wake-up; with no handle open the
    // report is dropped.
    for (Handle* h : m_handles) {
        if (h->device.get() != device) continue;
        std::lock_guard<std::mutex> handleLock(h->mutex);
        h->input.emplace_back(data, data + length);
        h->arrived.notify_all();
    }
}

// Reaches the private record of written reports for hid_write.
struct SimHandleAccess {
    static void Record(SimDevice& d, const unsigned char* data, size_t length)
    {
        std::lock_guard<std::mutex> lock(d.m_mutex);
        d.m_written.emplace_back(data, data + length);
    }
    static void CountRead(SimDevice& d)
    {
        std::lock_guard<std::mutex> lock(d.m_mutex);
        ++d.m_readCalls;
    }
    static void CountFailedWrite(SimDevice& d)
    {
        std::lock_guard<std::mutex> lock(d.m_mutex);
        ++d.m_failedWrites;
    }
    // Whether the device refuses this write; counts it when it does. The test's
    // predicate runs without the device's lock, so that it may look at the device.
    static bool RefusesWrite(SimDevice& d, const unsigned char* report, size_t length)
    {
        SimDevice::WriteRefusal refuse;
        {
            std::lock_guard<std::mutex> lock(d.m_mutex);
            // Copied under the lock and called outside it.
            refuse = d.m_refuse;
        }
        if (!refuse || !refuse(report, length)) return false;
        std::lock_guard<std::mutex> lock(d.m_mutex);
        ++d.m_refusedWrites;
        return true;
    }
};

}  // namespace sim

using sim::SimBus;

// One per successful hid_open, holding the bus handle that hid_close gives back.
struct hid_device_ {
    SimBus::Handle* handle;
};

namespace {

// How long hid_enumerate and hid_open stay in progress at least: long enough that a call
// from another thread at about the same moment meets them, short enough for a fast suite.
constexpr std::chrono::microseconds LIBRARY_CALL_WIDTH(150);

wchar_t* CopyWide(const std::wstring& text)
{
    // calloc pairs with the free in hid_free_enumeration, and the zeroed extra element terminates
    // the text.
    auto* out = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
    std::wmemcpy(out, text.c_str(), text.size());
    return out;
}
}  // namespace

extern "C" {

int hid_init(void)
{
    // Tracked only for overlaps; it always succeeds.
    SimBus::LibraryCall call("hid_init");
    return 0;
}

int hid_exit(void)
{
    SimBus::LibraryCall call("hid_exit");
    // Counted for ExitCalls.
    SimBus::Instance().CountExit();
    return 0;
}

struct hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    SimBus::LibraryCall call("hid_enumerate");
    // The sleep keeps the call in progress long enough for a call on another thread to be caught
    // as overlapping.
    std::this_thread::sleep_for(LIBRARY_CALL_WIDTH);
    hid_device_info* head = nullptr;
    hid_device_info** tail = &head;
    // Entries follow plug order, appended through tail.
    for (auto& d : SimBus::Instance().Devices(vendor_id, product_id)) {
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        // An empty path is allocated so that every string field can be passed to free.
        info->path = static_cast<char*>(std::calloc(1, 1));
        info->vendor_id = d->vendorId;
        info->product_id = d->productId;
        info->serial_number = d->hasSerial ? CopyWide(d->serial) : nullptr;
        info->product_string = d->hasProduct ? CopyWide(d->product) : nullptr;
        info->manufacturer_string = nullptr;
        info->interface_number = -1;
        *tail = info;
        tail = &info->next;
    }
    // The hook runs while this call is still in progress, so a hook that waits keeps it open for
    // overlaps.
    SimBus::Instance().AfterEnumerate(vendor_id, product_id);
    return head;
}

void hid_free_enumeration(struct hid_device_info* devs)
{
    while (devs) {
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->product_string);
        std::free(devs->manufacturer_string);
        std::free(devs);
        devs = next;
    }
}

hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t* serial_number)
{
    SimBus::LibraryCall call("hid_open");
    std::this_thread::sleep_for(LIBRARY_CALL_WIDTH);
    SimBus::Handle* handle = SimBus::Instance().Open(vendor_id, product_id, serial_number);
    // Null when opening is refused or no plugged device matches.
    if (!handle) return nullptr;
    return new hid_device_{handle};
}

int hid_write(hid_device* dev, const unsigned char* data, size_t length)
{
    SimBus::Handle* h = dev->handle;
    bool gone = false;
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        // Each write starts from "Success", so hid_error reports only this call's outcome.
        h->error = L"Success";
        gone = h->gone;
        if (gone) h->error = L"device disconnected";
    }
    // A write to an unplugged device fails and is counted as failed, not recorded.
    if (gone) {
        sim::SimHandleAccess::CountFailedWrite(*h->device);
        return -1;
    }
    // A refused write is counted by RefusesWrite, gets an I/O error text and never reaches the
    // device.
    if (sim::SimHandleAccess::RefusesWrite(*h->device, data, length)) {
        std::lock_guard<std::mutex> lock(h->mutex);
        h->error = L"Input/output error";
        return -1;
    }
    // Recorded first, then handed to the device.
    sim::SimHandleAccess::Record(*h->device, data, length);
    h->device->OnReport(data, length);
    return static_cast<int>(length);
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds)
{
    SimBus::Handle* h = dev->handle;
    sim::SimHandleAccess::CountRead(*h->device);
    std::unique_lock<std::mutex> lock(h->mutex);
    h->error = L"Success";
    auto ready = [h] { return h->gone || !h->input.empty(); };
    // A negative timeout waits without limit; 0 or more waits at most that long.
    if (milliseconds < 0)
        h->arrived.wait(lock, ready);
    else
        h->arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
    // gone is checked before the queue, so input still queued when the device left is never read.
    if (h->gone) {
        h->error = L"device disconnected";
        return -1;
    }
    // A timeout with nothing queued returns 0.
    if (h->input.empty()) return 0;
    std::vector<unsigned char> report = std::move(h->input.front());
    h->input.pop_front();
    // A buffer shorter than the report gets its first bytes; the rest of that report is discarded.
    const size_t n = std::min(length, report.size());
    std::memcpy(data, report.data(), n);
    return static_cast<int>(n);
}

int hid_read(hid_device* dev, unsigned char* data, size_t length)
{
    return hid_read_timeout(dev, data, length, -1);
}

const wchar_t* hid_error(hid_device* dev)
{
    // With a null device the text is "Success". Otherwise the pointer refers to the handle's own
    // text, which the next read or write on that handle replaces.
    if (!dev) return L"Success";
    std::lock_guard<std::mutex> lock(dev->handle->mutex);
    return dev->handle->error.c_str();
}

void hid_close(hid_device* dev)
{
    if (!dev) return;
    // Close removes and deletes the bus handle, and then the wrapper is deleted.
    SimBus::Instance().Close(dev->handle);
    delete dev;
}

}  // extern "C"
