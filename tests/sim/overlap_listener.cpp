#include "tests/sim/overlap_listener.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/sim/sim_bus.h"

namespace {

// GoogleTest calls the end of a test on its listeners in reverse order: appended after
// the result printer, this one adds its failures before the printer reports the test.
class OverlapListener : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override
    {
        for (const std::string& overlap : sim::SimBus::Instance().TakeOverlaps())
            ADD_FAILURE() << "HID library calls overlapped on two threads: " << overlap;
    }
};

}  // namespace

void FailTestsOnOverlappingLibraryCalls()
{
    testing::UnitTest::GetInstance()->listeners().Append(new OverlapListener);
}
