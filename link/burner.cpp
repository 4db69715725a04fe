// Placeholder until the burner lands: it idles and posts nothing.
#include "link/burner.h"

BurnerThread::BurnerThread(wxEvtHandler*, DeviceRecord, CommunicationThread**, bool,
                           const FirmwareCatalogEntry*, const char*, const wchar_t*)
    : wxThread(wxTHREAD_DETACHED) {}
BurnerThread::~BurnerThread() = default;
int BurnerThread::OnBootloaderReply(const unsigned char*, int) { return 0; }
uint32_t BurnerThread::GetPercent() const { return 0; }
void BurnerThread::StopIfAlive() { if (IsAlive()) Delete(); }
wxThread::ExitCode BurnerThread::Entry()
{
    while (!TestDestroy()) wxMilliSleep(100);
    return 0;
}
