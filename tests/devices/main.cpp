// Device tests start link threads, which need the library initialised.
#include "tests/sim/wx_test_main.h"

int main(int argc, char** argv)
{
    return RunTestsWithWx(argc, argv);
}
