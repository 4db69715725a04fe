// The change marks and WriteSetting, which writes the marked parts of one setting.

#include <gtest/gtest.h>

#include <chrono>

#include "devices/settings_timing.h"
#include "tests/settings/settings_test_support.h"

namespace {

// Each test gets its own KIND_OXR04 settings object, already started, because marks on an object
// that has not been started have no effect (see MarksBeforeStart).
class Marks : public ::testing::Test {
protected:
    void SetUp() override { s.Start(); }
    DeviceSettings s{KIND_OXR04};
};

}  // namespace

// Marking the same (id, element) pair twice still counts as one. Element 31 and id 254 are
// accepted, so the three distinct pairs give a count of 3.
TEST_F(Marks, MarkCountsEachPairOnceAndTouchesItsId)
{
    s.Mark(24, 3);
    s.Mark(24, 3);
    EXPECT_EQ(s.MarkedCount(), 1);
    EXPECT_TRUE(s.IsMarked(24, 3));
    EXPECT_TRUE(s.IsIdMarked(24));
    EXPECT_TRUE(s.IsTouched(24));
    EXPECT_TRUE(s.AnyMarked());

    s.Mark(24, 31);
    s.Mark(254, 0);
    EXPECT_EQ(s.MarkedCount(), 3);
    EXPECT_TRUE(s.IsMarked(24, 31));
    EXPECT_TRUE(s.IsMarked(254, 0));
}

// Unmarking a pair that was never marked adds nothing to the count but still marks id 24 as
// touched, while id 25 stays untouched. With elements 0 and 1 of id 30 marked, unmarking element 0
// leaves the id marked through element 1.
TEST_F(Marks, UnmarkTouchesAlwaysAndCountsOnlyMarkedPairs)
{
    s.Unmark(24, 3);
    EXPECT_EQ(s.MarkedCount(), 0);
    EXPECT_TRUE(s.IsTouched(24));
    EXPECT_FALSE(s.IsTouched(25));

    s.Mark(30, 0);
    s.Mark(30, 1);
    s.Unmark(30, 0);
    EXPECT_EQ(s.MarkedCount(), 1);
    EXPECT_FALSE(s.IsMarked(30, 0));
    EXPECT_TRUE(s.IsIdMarked(30));
}

// Every query and every mutator rejects ids of 255 or more, negative ids, and elements of 32 or
// more or below 0. None of these calls touches id 24 either.
TEST_F(Marks, OutOfRangeArgumentsAreFalseAndChangeNothing)
{
    EXPECT_FALSE(s.IsMarked(255, 0));
    EXPECT_FALSE(s.IsMarked(24, 32));
    EXPECT_FALSE(s.IsMarked(-1, 0));
    EXPECT_FALSE(s.IsIdMarked(300));
    EXPECT_FALSE(s.IsTouched(255));
    s.Mark(255, 0);
    s.Mark(24, 32);
    s.Mark(24, -1);
    s.Unmark(300, 0);
    EXPECT_EQ(s.MarkedCount(), 0);
    EXPECT_FALSE(s.IsTouched(24));
}

// ClearMarks drops only the marks: the touched flags and the value 9 held in setting 7 survive.
// ResetModel also clears the touched flags and zeroes that value.
TEST_F(Marks, ClearMarksKeepsTouchedBytesResetModelClearsThem)
{
    s.Mark(24, 3);
    s.Mark(7, 0);
    ASSERT_TRUE(s.Model().SetValue(7, 0, 0, 9));
    s.ClearMarks();
    EXPECT_EQ(s.MarkedCount(), 0);
    EXPECT_FALSE(s.AnyMarked());
    EXPECT_FALSE(s.IsMarked(24, 3));
    EXPECT_TRUE(s.IsTouched(24));
    EXPECT_EQ(s.Model().Value(7, 0, 0), 9u);

    s.Mark(24, 3);
    s.ResetModel();
    EXPECT_EQ(s.MarkedCount(), 0);
    EXPECT_FALSE(s.IsMarked(24, 3));
    EXPECT_FALSE(s.IsTouched(24));
    EXPECT_EQ(s.Model().Value(7, 0, 0), 0u);
}

TEST(MarksBeforeStart, OperationsAreInert)
{
    DeviceSettings s(KIND_OXR03);
    s.Mark(24, 3);
    s.MarkAllScalars();
    s.ClearMarks();
    s.ResetModel();
    EXPECT_FALSE(s.IsMarked(24, 3));
    EXPECT_FALSE(s.IsTouched(24));
    EXPECT_EQ(s.MarkedCount(), 0);
}

// The probed edges match ids 4 to 59 and 120 to 202, one element each: 56 + 83 = 139. Calling
// MarkAllScalars a second time adds no duplicates.
TEST(MarkAllScalars, Marks139PairsInEveryClass)
{
    for (DeviceKind kind : {KIND_OXR01, KIND_OXR03, KIND_OXR04, KIND_OXR04_92, KIND_OXR04_93,
                            KIND_OXR05_94, KIND_OXR05_D2}) {
        DeviceSettings s(kind);
        s.Start();
        s.MarkAllScalars();
        EXPECT_EQ(s.MarkedCount(), 139) << kind;
        EXPECT_TRUE(s.IsMarked(4, 0));
        EXPECT_TRUE(s.IsMarked(59, 0));
        EXPECT_FALSE(s.IsMarked(60, 0));
        EXPECT_FALSE(s.IsMarked(119, 0));
        EXPECT_TRUE(s.IsMarked(120, 0));
        EXPECT_TRUE(s.IsMarked(202, 0));
        EXPECT_FALSE(s.IsMarked(203, 0));
        EXPECT_FALSE(s.IsMarked(3, 0));
        s.MarkAllScalars();
        EXPECT_EQ(s.MarkedCount(), 139) << kind;
    }
}

// Both packets begin 02 18 <element>, where 0x18 is id 24, and each is 43 bytes long. With a 20 ms
// pause before each of the two elements, the call takes at least 40 ms.
TEST_F(Marks, WriteSettingWritesMarkedElementsAndUnmarksAll)
{
    ShortPause pause(20);
    s.Mark(24, 2);
    s.Mark(24, 5);
    SendRecorder rec;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.WriteSetting(24, 10, rec.Function()), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(rec.packets.size(), 2u);
    EXPECT_EQ(Bytes(rec.packets[0].begin(), rec.packets[0].begin() + 3), Hex("02 18 02"));
    EXPECT_EQ(Bytes(rec.packets[1].begin(), rec.packets[1].begin() + 3), Hex("02 18 05"));
    EXPECT_EQ(rec.packets[0].size(), 43u);
    EXPECT_FALSE(s.IsIdMarked(24));
    EXPECT_EQ(s.MarkedCount(), 0);
    // The fourth generation pauses before each of the two writes.
    EXPECT_GE(elapsed, std::chrono::milliseconds(40));
}

// With failFrom 1 the second send, which is element 5, returns -1. WriteSetting then stops:
// elements below 5 are unmarked, while 5 and 7 stay marked. The retry sends element 5 again
// (packet 2 equals packet 1) and then element 7, for four packets in all.
TEST_F(Marks, WriteSettingStopsAtTheFirstUnacknowledgedElement)
{
    ShortPause pause(0);
    for (int i : {2, 5, 7})
        s.Mark(24, i);
    SendRecorder rec;
    rec.failFrom = 1;  // the write of element 5 is not acknowledged
    EXPECT_EQ(s.WriteSetting(24, 10, rec.Function()), -1);
    EXPECT_EQ(rec.packets.size(), 2u);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(s.IsMarked(24, i)) << i;
    EXPECT_TRUE(s.IsMarked(24, 5));
    EXPECT_FALSE(s.IsMarked(24, 6));
    EXPECT_TRUE(s.IsMarked(24, 7));
    EXPECT_EQ(s.MarkedCount(), 2);

    // Written again once the device answers, the rest goes out and nothing stays marked.
    rec.failFrom = -1;
    EXPECT_EQ(s.WriteSetting(24, 10, rec.Function()), 0);
    EXPECT_EQ(rec.packets.size(), 4u);
    EXPECT_EQ(rec.packets[1], rec.packets[2]);
    EXPECT_EQ(s.MarkedCount(), 0);
}

// In KIND_OXR01, setting 200 sends no packet, yet it returns 0 and is unmarked. Setting 7 stays
// marked while its send fails and is unmarked after a successful retry, so two packets are sent in
// all.
TEST(WriteSettingScalar, UnmarksOnlyWhenWrittenOrNotWritable)
{
    DeviceSettings s(KIND_OXR01);
    s.Start();
    s.Mark(200, 0);
    s.Mark(7, 0);
    SendRecorder rec;
    EXPECT_EQ(s.WriteSetting(200, 0, rec.Function()), 0);
    EXPECT_TRUE(rec.packets.empty());
    EXPECT_FALSE(s.IsMarked(200, 0));

    rec.failFrom = 0;
    EXPECT_EQ(s.WriteSetting(7, 0, rec.Function()), -1);
    EXPECT_TRUE(s.IsMarked(7, 0));
    rec.failFrom = -1;
    EXPECT_EQ(s.WriteSetting(7, 0, rec.Function()), 0);
    EXPECT_FALSE(s.IsMarked(7, 0));
    EXPECT_EQ(rec.packets.size(), 2u);
}
