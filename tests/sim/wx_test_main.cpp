#include "tests/sim/wx_test_main.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <wx/init.h>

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

}  // namespace

int RunTestsWithWx(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    wxInitializer initializer;
    if (!initializer.IsOk()) return 1;
    const int before = ThreadCount();
    const int result = RUN_ALL_TESTS();
    WaitForTestThreads(before);
    return result;
}
