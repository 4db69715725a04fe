#pragma once
// The main of a benchmark whose code starts wx threads: the library is initialised
// before the benchmarks run.

#include <benchmark/benchmark.h>
#include <wx/init.h>

// Runs the benchmarks named on the command line. 0, or 1 when wx could not be
// initialised or an argument was not understood.
inline int RunWxBenchmarks(int argc, char** argv)
{
    wxInitializer initializer;
    if (!initializer.IsOk()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
