#pragma once
// The program-wide values through which a probe object's link thread hands the answers
// it receives to the probe on the GUI thread, and the identifier text of the last
// identification message. A receive callback carries no object, so these belong to no
// object: only one probe object may exist at a time.

#include <wx/thread.h>

#include "devices/module_info.h"

constexpr int ID_TEXT_SIZE = 200;
constexpr int SERIAL_ID_SIZE = 9;  // eight characters and a NUL that nothing overwrites

// Guards ProbeModuleInfo, ProbeSerialId and IdTextBuffer.
extern wxCriticalSection ProbeLock;
// The firmware identifier of the last identification message, NUL-terminated.
extern char IdTextBuffer[ID_TEXT_SIZE];
// The module-information block last received by a probe object; byte 23 not zero
// counts as arrival.
extern ModuleInfo ProbeModuleInfo;
// The model code of the last serial-id reply.
extern char ProbeSerialId[SERIAL_ID_SIZE];

// Sets IdTextBuffer to the empty text (takes ProbeLock).
void ClearIdTextBuffer();
