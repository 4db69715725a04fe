/*
 * Holds the one instance of the timings, starting at the struct's defaults.
 */
#include "link/timing.h"

LinkTimings g_linkTimings;
