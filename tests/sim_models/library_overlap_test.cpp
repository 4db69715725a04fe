// The simulated bus notices two calls of the HID library that replace its one error text
// running at once on different threads, and nothing when they follow one another.

#include <gmock/gmock.h>

#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <hidapi.h>

#include "tests/sim/sim_bus.h"

namespace {

using sim::SimBus;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr unsigned short VENDOR = 0x1234;
constexpr unsigned short ABSENT = 0x0099;  // no device on the bus has this product id
constexpr unsigned short HELD = 0x0098;    // the product id of the enumeration held open

class LibraryOverlapTest : public testing::Test {
protected:
    void SetUp() override
    {
        SimBus::Instance().Reset();
        SimBus::Instance().TakeOverlaps();
    }
    void TearDown() override
    {
        SimBus::Instance().Reset();
        SimBus::Instance().TakeOverlaps();
    }

    // Runs call on this thread while another thread's enumeration is held in progress by
    // its end-of-enumeration step, then lets that enumeration end.
    static void DuringAnEnumeration(const std::function<void()>& call)
    {
        std::latch inside(1);
        std::latch release(1);
        SimBus::Instance().SetAfterEnumerate([&](uint16_t, uint16_t productId) {
            if (productId != HELD) return;
            inside.count_down();
            release.wait();
        });
        std::thread enumerating([] { hid_free_enumeration(hid_enumerate(VENDOR, HELD)); });
        inside.wait();
        call();
        release.count_down();
        enumerating.join();
        SimBus::Instance().SetAfterEnumerate(nullptr);
    }
};

TEST_F(LibraryOverlapTest, CallDuringAnotherThreadsEnumerationIsRecordedUntilTaken)
{
    const struct {
        const char* expected;
        std::function<void()> call;
    } cases[] = {
        {"hid_open during hid_enumerate", [] { EXPECT_EQ(hid_open(VENDOR, ABSENT, nullptr), nullptr); }},
        {"hid_enumerate during hid_enumerate", [] { hid_free_enumeration(hid_enumerate(VENDOR, ABSENT)); }},
        {"hid_init during hid_enumerate", [] { hid_init(); }},
        {"hid_exit during hid_enumerate", [] { hid_exit(); }},
    };
    for (const auto& c : cases) {
        DuringAnEnumeration(c.call);
        // A test's clean bus keeps them: the test in which they happened must see them.
        SimBus::Instance().Reset();
        EXPECT_THAT(SimBus::Instance().TakeOverlaps(), ElementsAre(c.expected));
        EXPECT_THAT(SimBus::Instance().TakeOverlaps(), IsEmpty());
    }
}

TEST_F(LibraryOverlapTest, CallsThatFollowOneAnotherOrStayOnOneThreadAreNoOverlap)
{
    std::thread([] { hid_free_enumeration(hid_enumerate(VENDOR, ABSENT)); }).join();
    EXPECT_EQ(hid_open(VENDOR, ABSENT, nullptr), nullptr);
    std::thread([] { EXPECT_EQ(hid_open(VENDOR, ABSENT, nullptr), nullptr); }).join();
    hid_init();
    hid_exit();
    // A test's step at the end of an enumeration may use the library on that thread.
    SimBus::Instance().SetAfterEnumerate([](uint16_t, uint16_t) { EXPECT_EQ(hid_open(VENDOR, ABSENT, nullptr), nullptr); });
    hid_free_enumeration(hid_enumerate(VENDOR, ABSENT));
    EXPECT_THAT(SimBus::Instance().TakeOverlaps(), IsEmpty());
}

}  // namespace
