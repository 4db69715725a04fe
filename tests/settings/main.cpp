// The settings tests also write through a device object's link thread, which needs the
// library initialised.
#include "tests/sim/wx_test_main.h"

int main(int argc, char** argv)
{
    return RunTestsWithWx(argc, argv);
}
