/*
 * Defines the single settings-write timings object, holding its default waits.
 */
#include "devices/settings_timing.h"

SettingsTimings g_settingsTimings;
