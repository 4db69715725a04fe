// The simulated boot loader's own S-record check: the burner tests rely on it to notice
// a line that the burner garbled.

#include <gtest/gtest.h>

#include "tests/sim/sim_bootloader.h"

namespace {

TEST(SimBootloaderCheck, TellsWellFormedRecordsFromBrokenOnes)
{
    struct Case {
        const char* line;
        bool valid;
    };
    const Case cases[] = {
        {"S00600004844521B", true},              // header "HDR"
        {"S1130000285F245F2212226A000424290008237C2A", true},
        {"S2080100000102030AE6", true},
        {"S30900001000A5A5A5A552", true},
        {"S5030003F9", true},
        {"S70500001000EA", true},
        {"S804010000FA", true},
        {"S9030000FC", true},
        {"s9030000FC", false},                   // lower-case record mark
        {"S9030000FD", false},                   // checksum
        {"S9040000FC", false},                   // count longer than the line
        {"S9020000FC", false},                   // count shorter than the line
        {"S403000FC", false},                    // reserved type, odd length
        {"S4030000FC", false},                   // reserved type
        {"S9030G00FC", false},                   // not hex
        {"S90300FC", false},                     // no room for the address
        {"S9", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(sim::IsValidSRecord(c.line), c.valid) << c.line;
}

TEST(SimBootloaderCheck, BuildsRecordsThatCheckOut)
{
    EXPECT_EQ(sim::MakeSRecord('9', 0, {}), "S9030000FC");
    EXPECT_EQ(sim::MakeSRecord('8', 0x10000, {}), "S804010000FA");
    for (const std::string& line : sim::SplitLines(sim::MakeSRecordImage('2', 20, 101))) {
        ASSERT_GE(line.size(), 2u);
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
        EXPECT_TRUE(sim::IsValidSRecord(line.substr(0, line.size() - 2))) << line;
    }
}

}  // namespace
