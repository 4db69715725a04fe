/*
 * Defines the shared probe values and the lock that guards them; ClearIdTextBuffer zeroes all 200
 * bytes while holding that lock.
 */
#include "devices/probe_data.h"

#include <cstring>

wxCriticalSection ProbeLock;
char IdTextBuffer[ID_TEXT_SIZE];
ModuleInfo ProbeModuleInfo;
char ProbeSerialId[SERIAL_ID_SIZE];

void ClearIdTextBuffer()
{
    wxCriticalSectionLocker lock(ProbeLock);
    std::memset(IdTextBuffer, 0, sizeof IdTextBuffer);
}
