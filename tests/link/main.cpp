// The link tests start wx threads: the library is initialised before any test runs.
#include "tests/sim/wx_test_main.h"

int main(int argc, char** argv)
{
    return RunTestsWithWx(argc, argv);
}
