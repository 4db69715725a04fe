/*
 * Builds the device object whose class matches a record's product id, either as an ownerless probe
 * or for the update dialog.
 */
#include "devices/device_classes.h"

namespace {

oxr_device* Create(DeviceKind kind, DeviceOwner* owner, const DeviceRecord& record, bool inBootloader)
{
    // Each object is allocated with new and handed to the caller. A value outside the seven kinds
    // falls through to null.
    switch (kind) {
    case KIND_OXR01: return new oxr01(owner, 0, record, inBootloader);
    case KIND_OXR03: return new oxr03(owner, 0, record, inBootloader);
    case KIND_OXR04: return new oxr04(owner, 0, record, inBootloader);
    case KIND_OXR04_92: return new oxr04_92(owner, 0, record, inBootloader);
    case KIND_OXR04_93: return new oxr04_93(owner, 0, record, inBootloader);
    case KIND_OXR05_94: return new oxr05_94(owner, 0, record, inBootloader);
    case KIND_OXR05_D2: return new oxr05_D2(owner, 0, record, inBootloader);
    }
    return nullptr;
}

}  // namespace

oxr_device* CreateProbeDevice(const DeviceRecord& record)
{
    const DeviceClassInfo* info = ClassInfoForProduct(record.productId);
    // An unknown product id still gets an oxr03 object, so probing always has an object to work
    // with.
    return Create(info ? info->kind : KIND_OXR03, nullptr, record, false);
}

oxr_device* CreateDialogDevice(DeviceOwner* owner, const DeviceRecord& record, bool inBootloader)
{
    const DeviceClassInfo* info = ClassInfoForProduct(record.productId);
    return info ? Create(info->kind, owner, record, inBootloader) : nullptr;
}
