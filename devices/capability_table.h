#pragma once
// The module capability table: which features each hardware module letter offers, and
// the feature answers that combine a flag with the option characters of the module
// information.

#include <cstdint>

#include "devices/module_info.h"

constexpr int CAPABILITY_ENTRIES = 29;

struct CapabilityEntry {
    uint8_t code;        // the module letter
    uint8_t secondCode;  // not compared
    uint8_t flags;
    uint8_t zero;
};

extern const CapabilityEntry CapabilityTable[CAPABILITY_ENTRIES];

// The flags of the module letter code[1] (code points at module-information byte 4;
// code[0] plays no part). 0 when no entry has the letter.
uint8_t LookupCapability(const uint8_t* code);
// The flag test of one kind for the module (fifth generation: kind 0 also needs option
// byte 6 '1', kind 6 tests flag bit 7 and option byte 13). False for unknown kinds.
bool TestCapability(int kind, const ModuleInfo& info, bool fifthGeneration);
// The feature answer of one kind (kind 6 only in the fifth generation); kind 5 is
// always true, unknown kinds false. The caller answers true itself when it has no link.
bool FeatureAnswer(int kind, const ModuleInfo& info, bool fifthGeneration);
