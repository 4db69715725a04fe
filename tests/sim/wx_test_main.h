#pragma once
// The main of a test folder whose code starts wx threads (links, burners).

// Initialises wx, starts and joins one thread so that the library's lazily made locks
// exist before any test starts a thread, runs every test, and waits before wx's
// clean-up until the threads the tests started have left the process: a detached wx
// thread finishes its own exit after the owner that deleted it has moved on, and the
// library's clean-up at process exit must not meet it half-way. Returns the tests'
// result (1 when wx or that thread fails to start).
int RunTestsWithWx(int argc, char** argv);
