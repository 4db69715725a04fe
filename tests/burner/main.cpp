// The burner and its links are wx threads and post wx events: the library must be
// initialised before any test runs.
#include <gtest/gtest.h>
#include <wx/init.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer initializer;
    if (!initializer.IsOk()) return 1;
    return RUN_ALL_TESTS();
}
