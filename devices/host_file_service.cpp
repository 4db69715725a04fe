#include "devices/family_device.h"

// The host file service. Until it is built, every request goes unanswered and nothing is
// opened.

void FamilyDevice::HandleFileService(const unsigned char*, int) {}

uint32_t FamilyDevice::HostFileOpen(const char*, const char*) { return 0; }

int FamilyDevice::HostFileWrite(unsigned, const void*, int) { return 0; }

int FamilyDevice::HostFileClose(unsigned) { return -1; }
