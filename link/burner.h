#pragma once
// BurnerThread: brings one device into its boot loader, opens a link of its own to the
// boot loader, handshakes until it greets, streams the image one S-record line per
// frame and posts exactly one EVT_LINK_RESULT (unless asked to stop first).

#include <cstdint>

#include <wx/event.h>
#include <wx/thread.h>

#include "link/device_record.h"
#include "link/firmware_catalog_entry.h"
#include "link/link_thread.h"
#include "link/platform.h"

// Results of a burn (the integer of EVT_LINK_RESULT).
enum {
    BURN_OK = -1,
    ERR_BOOTLOADER = 1,
    ERR_REPLY_TIMEOUT = 2,
    ERR_LINE_TOO_LONG = 6,
    ERR_NO_GREETING = 20,
};

class BurnerThread : public wxThread {
public:
    BurnerThread(wxEvtHandler* sink, DeviceRecord record, CommunicationThread** deviceLink,
                 bool inBootloader, const FirmwareCatalogEntry* image, const char* greeting,
                 const wchar_t* bootSerial);
    ~BurnerThread() override;

    // Called by the boot-loader link's receiver on that link's thread for every
    // header-inclusive frame; only sets events. Returns 0.
    int OnBootloaderReply(const unsigned char* payload, int length);
    // Last percent posted.
    uint32_t GetPercent() const;
    // Deletes the thread if it is alive.
    void StopIfAlive();

protected:
    ExitCode Entry() override;
};
