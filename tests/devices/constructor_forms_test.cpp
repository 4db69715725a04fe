// The constructor forms that nothing in the program calls: the third form of every
// class and the fifth generation's small form.
#include <gtest/gtest.h>

#include <memory>

#include "devices/device_classes.h"
#include "tests/devices/device_test_support.h"

using devtest::DeviceSetup;
using devtest::PlugFamilyDevice;
using devtest::RecordFor;
using devtest::WaitFor;

TEST(ConstructorForms, ThirdFormOfTheFirstToFourthGenerationIsAProbeObject)
{
    devtest::ShortWaits waits;
    auto device = PlugFamilyDevice(DeviceSetup(8));
    // Built from a null owner, a zero and the record of a plugged simulated device, the object
    // opens its link by itself; WaitFor polls until it is connected.
    oxr04 object(nullptr, 0, RecordFor(*device));
    ASSERT_TRUE(WaitFor([&] { return object.IsConnected(); }));
    EXPECT_FALSE(object.InBootloader());
    EXPECT_EQ(object.ReadSetting(4), 0);
    // Started: the marks exist.
    object.Mark(4, 0);
    // Marking takes effect on this form. On the fifth generation's third form below, the same call
    // leaves nothing marked.
    EXPECT_TRUE(object.IsMarked(4, 0));
}

TEST(ConstructorForms, ThirdFormOfTheFifthGenerationRunsALinkButNoMarks)
{
    devtest::ShortWaits waits;
    auto device = PlugFamilyDevice(DeviceSetup(12));
    oxr05_D2 object(nullptr, 0, RecordFor(*device));
    ASSERT_TRUE(WaitFor([&] { return object.IsConnected(); }));
    // The object is connected, yet the maintenance state still reads -1.
    EXPECT_EQ(object.GetMaintenanceState(), -1);
    // Never started: marking changes nothing, and nothing is counted.
    object.Mark(4, 0);
    EXPECT_FALSE(object.IsMarked(4, 0));
    EXPECT_EQ(object.MarkedCount(), 0);
}

TEST(ConstructorForms, ThirdFormOfTheFifthGenerationWithoutIdsHasNoLink)
{
    DeviceRecord record{};
    // An all-zero record carries no ids, so no link is made and a read returns -1.
    oxr05_94 object(nullptr, 0, record);
    EXPECT_FALSE(object.HasLink());
    EXPECT_FALSE(object.IsConnected());
    EXPECT_EQ(object.ReadSetting(4), -1);
}

TEST(ConstructorForms, SmallFormHasNoLinkAndSendsNothing)
{
    // The one-argument form builds no link, so every request fails with -1 and nothing is ever
    // counted as marked.
    oxr05_94 small94(0);
    oxr05_D2 smallD2(0);
    for (oxr_device* object : {static_cast<oxr_device*>(&small94), static_cast<oxr_device*>(&smallD2)}) {
        EXPECT_FALSE(object->HasLink());
        EXPECT_FALSE(object->IsConnected());
        EXPECT_EQ(object->RequestId(), -1);
        EXPECT_EQ(object->MarkedCount(), 0);
    }
}
