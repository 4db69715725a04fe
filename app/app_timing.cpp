/*
 * The single instance of the timings, holding the struct's defaults until something changes them.
 */
#include "app/app_timing.h"

AppTimings g_appTimings;
