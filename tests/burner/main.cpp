// The burner and its links are wx threads and post wx events: the library must be
// initialised before any test runs.
#include "tests/sim/wx_test_main.h"

int main(int argc, char** argv)
{
    return RunTestsWithWx(argc, argv);
}
