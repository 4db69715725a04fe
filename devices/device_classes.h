#pragma once
// The seven device classes, one per product, and the choice of class by product id.

#include "devices/family_device.h"

class oxr01 : public FamilyClass<KIND_OXR01> { using FamilyClass::FamilyClass; };
class oxr03 : public FamilyClass<KIND_OXR03> { using FamilyClass::FamilyClass; };
class oxr04 : public FamilyClass<KIND_OXR04> { using FamilyClass::FamilyClass; };
class oxr04_92 : public FamilyClass<KIND_OXR04_92> { using FamilyClass::FamilyClass; };
class oxr04_93 : public FamilyClass<KIND_OXR04_93> { using FamilyClass::FamilyClass; };
class oxr05_94 : public FamilyClass<KIND_OXR05_94> { using FamilyClass::FamilyClass; };
class oxr05_D2 : public FamilyClass<KIND_OXR05_D2> { using FamilyClass::FamilyClass; };

// A probe object (no owner, not in the boot loader) of the record's class; oxr03 for a
// product id outside the family. Never null.
oxr_device* CreateProbeDevice(const DeviceRecord& record);
// The update dialog's object of the record's class; null for a product id outside the
// family.
oxr_device* CreateDialogDevice(DeviceOwner* owner, const DeviceRecord& record, bool inBootloader);
