#include "tests/sim/wx_test_main.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <wx/init.h>
#include <wx/thread.h>

#include "tests/sim/overlap_listener.h"

namespace {

// Threads of this process; 0 where the platform does not tell.
int ThreadCount()
{
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        ++count;
    return error ? 0 : count;
}

// Waits, within a generous bound, until no more threads run than before the tests.
void WaitForTestThreads(int before)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ThreadCount() > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A thread that does nothing, run once and joined before the tests: the library creates
// some of its own locks lazily when its first thread starts, and that creation must be
// ordered before every thread a test starts (the join and the later thread starts order
// it), or ThreadSanitizer reports it in whichever test starts threads first.
class WarmUpThread : public wxThread {
public:
    WarmUpThread() : wxThread(wxTHREAD_JOINABLE) {}

protected:
    ExitCode Entry() override { return nullptr; }
};

bool StartAndJoinOneThread()
{
    WarmUpThread thread;
    if (thread.Run() != wxTHREAD_NO_ERROR) return false;
    thread.Wait();
    return true;
}

}  // namespace

int RunTestsWithWx(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    FailTestsOnOverlappingLibraryCalls();
    wxInitializer initializer;
    if (!initializer.IsOk() || !StartAndJoinOneThread()) return 1;
    const int before = ThreadCount();
    const int result = RUN_ALL_TESTS();
    WaitForTestThreads(before);
    return result;
}
