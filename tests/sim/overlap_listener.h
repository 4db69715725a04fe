#pragma once
// Fails the test in which two calls of the HID library that replace its one error text
// (hid_init, hid_exit, hid_enumerate, hid_open) ran at once on different threads. The
// simulated bus records such overlaps; it does not link GoogleTest, so test mains add
// this check.

// Appends a listener that, as each test ends, takes the bus's overlaps and adds a
// failure to that test for each. Call after GoogleTest is initialised; listeners
// appended later end their tests before this one checks.
void FailTestsOnOverlappingLibraryCalls();
