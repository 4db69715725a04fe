/*
 * Holds one fixed row per device class, indexed by kind and searchable by product id, and checks
 * firmware identifiers against a row's per-character rules.
 */
#include "devices/device_class_table.h"

#include <cstring>

namespace {

const char GREETING_OXR01[] = "_OXR01";
const char GREETING_OXR03[] = "_OXR03";
const char GREETING_OXR04[] = "_OXR04";
const char GREETING_OXR05[] = "_J5_BOOT_V";
const wchar_t SERIAL_EARLY[] = L"1.0.0.0.0.0.A";
const wchar_t SERIAL_LATE[] = L"12345678";

// In kind order.
const DeviceClassInfo CLASSES[] = {
    {KIND_OXR01, "oxr01", 4, 1, GREETING_OXR01, SERIAL_EARLY, {{2, "1"}, {3, "ADENP"}}, 2},
    {KIND_OXR03, "oxr03", 7, 3, GREETING_OXR03, SERIAL_EARLY, {{2, "3"}, {3, "AENPS"}}, 2},
    {KIND_OXR04, "oxr04", 8, 4, GREETING_OXR04, SERIAL_LATE, {{1, "N"}, {2, "4"}, {3, "W"}}, 3},
    {KIND_OXR04_92, "oxr04_92", 9, 4, GREETING_OXR04, SERIAL_LATE, {{1, "N"}, {2, "4"}, {3, "NPE"}}, 3},
    {KIND_OXR04_93, "oxr04_93", 10, 4, GREETING_OXR04, SERIAL_LATE, {{1, "N"}, {2, "4"}, {3, "B"}}, 3},
    {KIND_OXR05_94, "oxr05_94", 11, 5, GREETING_OXR05, SERIAL_LATE, {{1, "N"}, {2, "5"}, {3, "P"}}, 3},
    {KIND_OXR05_D2, "oxr05_D2", 12, 5, GREETING_OXR05, SERIAL_LATE, {{1, "N"}, {2, "5"}, {3, "P"}}, 3},
};

}  // namespace

const DeviceClassInfo& ClassInfo(DeviceKind kind)
{
    // The kind is used directly as the row index, so it must be one of the seven enumerators and
    // the rows must stay in enumerator order.
    return CLASSES[kind];
}

const DeviceClassInfo* ClassInfoForProduct(uint16_t productId)
{
    for (const DeviceClassInfo& info : CLASSES)
        if (info.productId == productId) return &info;
    return nullptr;
}

bool FirmwareFits(const DeviceClassInfo& info, const FirmwareCatalogEntry* entry)
{
    if (!entry) return false;
    for (int i = 0; i < info.ruleCount; ++i) {
        const char c = entry->id[info.rules[i].position];
        // The NUL test is needed because strchr also finds the terminator of accepted. For oxr04,
        // an identifier with 'N', '4' and 'W' at positions 1 to 3 fits, while a 'P' at position 3
        // does not.
        if (c == '\0' || !std::strchr(info.rules[i].accepted, c)) return false;
    }
    return true;
}
