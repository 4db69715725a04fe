/*
 * Checks the capability table and the functions built on it. LookupCapability maps a module letter
 * to a flag byte. FeatureAnswer and TestCapability combine those flags with option bytes of a
 * ModuleInfo, for each kind and generation. HasFeature of a device object answers from its module
 * information while the object has a link. Module builds the ModuleInfo that each case feeds in.
 */
#include <gtest/gtest.h>

#include "devices/capability_table.h"
#include "devices/device_classes.h"
#include "tests/devices/device_test_support.h"

namespace {

// Puts the letter in byte 5 and sets bytes 4, 6 and 10 from the arguments. Bytes 7 and 11 start as
// '0' and byte 13 as '1', so a case changes only the byte it is about.
ModuleInfo Module(char letter, char byte6 = '0', char byte10 = '0', char codeHigh = '0')
{
    ModuleInfo info{};
    info.bytes[4] = static_cast<uint8_t>(codeHigh);
    info.bytes[5] = static_cast<uint8_t>(letter);
    info.bytes[6] = static_cast<uint8_t>(byte6);
    info.bytes[7] = '0';
    info.bytes[10] = static_cast<uint8_t>(byte10);
    info.bytes[11] = '0';
    info.bytes[13] = '1';
    return info;
}

}  // namespace

TEST(CapabilityTable, LookupByModuleLetterAlone)
{
    // Entry 0 carries code 0xFF; the radio test below skips it by that code.
    EXPECT_EQ(CapabilityTable[0].code, 0xFF);
    const struct {
        uint8_t high, letter, flags;
    } cases[] = {
        {'0', '1', 0x15}, {'0', 'Q', 0x07}, {'0', 'R', 0x0F}, {'0', 'S', 0x1E}, {'0', '6', 0x1F},
        {'X', 'N', 0x1D},  // byte 4 plays no part
        {'7', 0xFF, 0x1F}, {'0', 'T', 0x00}, {'0', 0x00, 0x00}, {'0', 'a', 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        // LookupCapability is given two bytes, but the 'X' case shows that only the second one
        // chooses the flags: {'0', 'Q'} gives 0x07, and so does any first byte.
        const uint8_t code[2] = {c.high, c.letter};
        EXPECT_EQ(LookupCapability(code), c.flags);
    }
}

TEST(CapabilityTable, RadioLettersAreThoseWithBit3)
{
    std::string radio;
    // Collects, in table order, the letter of every entry whose flags have bit 3 (0x08), skipping
    // the 0xFF entry.
    for (const CapabilityEntry& e : CapabilityTable)
        if ((e.flags & 0x08) && e.code != 0xFF) radio += static_cast<char>(e.code);
    EXPECT_EQ(radio, "689BCJKMNRS");
}

TEST(CapabilityTable, FeatureAnswers)
{
    struct Case {
        const char* name;
        ModuleInfo info;
        int kind;
        bool early;  // first to fourth generation
        bool fifth;
    };
    ModuleInfo withOptions = Module('2', '1');
    withOptions.bytes[7] = 'A';
    withOptions.bytes[11] = '1';
    const Case cases[] = {
        {"Q with byte 6 '1': kind 0", Module('Q', '1'), 0, true, true},
        {"Q: kind 3", Module('Q', '1'), 3, false, false},
        {"Q: kind 4", Module('Q', '1', '3'), 4, false, false},
        {"N with byte 10 '3': kind 4", Module('N', '0', '3'), 4, true, true},
        {"N with byte 10 '2': kind 4", Module('N', '0', '2'), 4, true, true},
        {"N with byte 10 '1': kind 4", Module('N', '0', '1'), 4, false, false},
        {"bit 0 set but byte 6 '0': kind 0", Module('1', '0'), 0, false, false},
        {"kind 1 is bit 2", Module('3'), 1, true, true},
        {"kind 1 without bit 2", Module('T'), 1, false, false},
        {"kind 2 needs bit 1 and byte 7 'A'", withOptions, 2, true, true},
        {"kind 2 with byte 7 '0'", Module('2', '1'), 2, false, false},
        {"kind 3 needs bit 3 and byte 11 '1'", Module('6'), 3, false, false},
        {"kind 3 of a module without bit 3", withOptions, 3, false, false},
        {"kind 5 always", Module('T'), 5, true, true},
        {"kind 6: no entry sets bit 7", Module('6'), 6, false, false},
        {"unknown kind", Module('6', '1'), 7, false, false},
        {"unknown letter", Module('Z', '1'), 0, false, false},
        {"all zero", ModuleInfo{}, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case expects the same answer with the generation argument false and true. The
        // generations differ only in TestCapability, below.
        EXPECT_EQ(FeatureAnswer(c.kind, c.info, false), c.early);
        EXPECT_EQ(FeatureAnswer(c.kind, c.info, true), c.fifth);
    }
    // The fifth generation's flag test of kind 0 already asks for option byte 6.
    EXPECT_TRUE(TestCapability(0, Module('1', '0'), false));
    EXPECT_FALSE(TestCapability(0, Module('1', '0'), true));
}

TEST(CapabilityTable, HasFeatureIsTrueForEveryKindWithoutLink)
{
    devtest::ShortWaits waits;
    // Both records are absent, so neither link ever connects. HasFeature still reads the flags
    // while the link object exists.
    devtest::Inspectable<oxr05_94> fifth(devtest::AbsentRecord(11));
    devtest::Inspectable<oxr03> third(devtest::AbsentRecord(7));
    fifth.SetModuleInfo(Module('Q', '1'));
    third.SetModuleInfo(Module('Q', '1'));
    EXPECT_TRUE(third.HasFeature(0));
    EXPECT_FALSE(third.HasFeature(3));
    EXPECT_FALSE(third.HasFeature(6));
    EXPECT_FALSE(fifth.HasFeature(6));
    // Once DropLink has cleared the link pointer, HasFeature answers true for any kind, the
    // unknown 99 included.
    third.DropLink();
    fifth.DropLink();
    for (int kind : {0, 3, 6, 99}) {
        EXPECT_TRUE(third.HasFeature(kind));
        EXPECT_TRUE(fifth.HasFeature(kind));
    }
}
