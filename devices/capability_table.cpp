/*
 * Looks up a module's flag byte in a fixed table by the module letter of its module information,
 * and turns it into yes/no answers for numbered feature kinds together with option characters of
 * the same block and the generation. FeatureAnswer builds on TestCapability, which builds on
 * LookupCapability.
 */
#include "devices/capability_table.h"

const CapabilityEntry CapabilityTable[CAPABILITY_ENTRIES] = {
    {0xFF, 0xFF, 0x1F, 0}, {'1', '0', 0x15, 0}, {'2', '0', 0x17, 0}, {'3', '0', 0x14, 0},
    {'4', '0', 0x16, 0},   {'5', '0', 0x17, 0}, {'6', '0', 0x1F, 0}, {'7', '0', 0x17, 0},
    {'8', '0', 0x1F, 0},   {'9', '0', 0x1D, 0}, {'A', '0', 0x14, 0}, {'B', '0', 0x1C, 0},
    {'C', '0', 0x1D, 0},   {'D', '0', 0x15, 0}, {'E', '0', 0x15, 0}, {'F', '0', 0x17, 0},
    {'G', '0', 0x14, 0},   {'H', '0', 0x16, 0}, {'I', '0', 0x17, 0}, {'J', '0', 0x1F, 0},
    {'K', '0', 0x1D, 0},   {'L', '0', 0x14, 0}, {'M', '0', 0x1C, 0}, {'N', '0', 0x1D, 0},
    {'O', '0', 0x15, 0},   {'P', '0', 0x15, 0}, {'Q', '0', 0x07, 0}, {'R', '0', 0x0F, 0},
    {'S', '0', 0x1E, 0},
};

namespace {

constexpr uint8_t FLAG_BIT0 = 0x01;
constexpr uint8_t FLAG_BIT1 = 0x02;
constexpr uint8_t FLAG_BIT2 = 0x04;
constexpr uint8_t FLAG_BIT3 = 0x08;
constexpr uint8_t FLAG_BIT7 = 0x80;

}  // namespace

uint8_t LookupCapability(const uint8_t* code)
{
    // Only the low byte of key, code[1], is compared, so code[0] never changes the result. The
    // first entry whose letter matches wins, and an unlisted letter gives 0.
    const uint16_t key = static_cast<uint16_t>((code[0] << 8) | code[1]);
    for (const CapabilityEntry& entry : CapabilityTable)
        if (entry.code == (key & 0xFF)) return entry.flags;
    return 0;
}

bool TestCapability(int kind, const ModuleInfo& info, bool fifthGeneration)
{
    const uint8_t flags = LookupCapability(info.bytes + 4);
    switch (kind) {
    case 0: return (flags & FLAG_BIT0) && (!fifthGeneration || info.bytes[6] == '1');
    case 1: return flags & FLAG_BIT2;
    case 2: return flags & FLAG_BIT1;
    case 3:
    case 4: return flags & FLAG_BIT3;
    case 5: return true;
    case 6: return fifthGeneration && (flags & FLAG_BIT7) && info.bytes[13] != '0';
    default: return false;
    }
}

bool FeatureAnswer(int kind, const ModuleInfo& info, bool fifthGeneration)
{
    const uint8_t* b = info.bytes;
    switch (kind) {
    // Kind 0 here needs option byte 6 to be '1' in every generation, while TestCapability asks for
    // it only in the fifth.
    case 0: return TestCapability(0, info, fifthGeneration) && b[6] == '1';
    case 1: return LookupCapability(b + 4) & FLAG_BIT2;
    case 2: return TestCapability(2, info, fifthGeneration) && b[7] == 'A';
    // Kinds 3 and 4 share one flag test and differ only in the option character read afterwards:
    // byte 11 for kind 3, byte 10 for kind 4.
    case 3: return TestCapability(3, info, fifthGeneration) && b[11] == '1';
    case 4: return TestCapability(3, info, fifthGeneration) && (b[10] == '2' || b[10] == '3');
    case 5: return true;
    case 6: return fifthGeneration && TestCapability(6, info, true) && b[13] != '0';
    default: return false;
    }
}
