/*
 * Defines the single device timings object, holding its default waits.
 */
#include "devices/timing.h"

DeviceTimings g_deviceTimings;
