#pragma once
// The main of a test folder whose code starts wx threads (links, burners).

// Initialises wx, runs every test, and waits before wx's clean-up until the threads the
// tests started have left the process: a detached wx thread finishes its own exit after
// the owner that deleted it has moved on, and the library's clean-up at process exit
// must not meet it half-way. Returns the tests' result (1 when wx fails to start).
int RunTestsWithWx(int argc, char** argv);
