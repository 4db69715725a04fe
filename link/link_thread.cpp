// Placeholder until the link lands: links never open and send nothing.
#include "link/link_thread.h"

wxCriticalSection LinkLock;

CommunicationThread::CommunicationThread(BurnerThread* burner, wxEvtHandler* sink, PacketQueue* queue,
                                         DeviceRecord record, bool headerChecksum)
    : wxThread(wxTHREAD_DETACHED), m_sink(sink), m_record(record), m_queue(queue),
      m_headerChecksum(headerChecksum), m_burner(burner) {}
CommunicationThread::CommunicationThread(wxEvtHandler* sink, void* device, PacketQueue* queue,
                                         DeviceRecord record, bool headerChecksum)
    : wxThread(wxTHREAD_DETACHED), m_sink(sink), m_record(record), m_queue(queue),
      m_headerChecksum(headerChecksum), m_device(device) {}
CommunicationThread::CommunicationThread(ReceiveCallback callback, void* device, PacketQueue* queue,
                                         DeviceRecord record, bool headerChecksum)
    : wxThread(wxTHREAD_DETACHED), m_record(record), m_queue(queue),
      m_headerChecksum(headerChecksum), m_device(device), m_callback(callback) {}
CommunicationThread::~CommunicationThread() = default;
void CommunicationThread::Stop() { if (IsAlive()) Delete(); }
bool CommunicationThread::IsOpen() { return false; }
void CommunicationThread::ResetAck() { m_ackEvent.Reset(); }
int CommunicationThread::WaitAck() { return -1; }
int CommunicationThread::BuildAndSendFrame(const unsigned char*, int) { return -1; }
int CommunicationThread::SendFrameAndWait(const unsigned char*, int) { return -1; }
int CommunicationThread::WriteReports(const unsigned char*, int) { return 0; }
int CommunicationThread::WriteReportsUnlocked(const unsigned char*, int) { return 0; }
wxThread::ExitCode CommunicationThread::Entry()
{
    while (!TestDestroy()) wxMilliSleep(10);
    return 0;
}
void CommunicationThread::OnExit() {}
