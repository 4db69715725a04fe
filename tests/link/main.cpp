// The link tests start wx threads: the library is initialised before any test runs.
#include <gmock/gmock.h>
#include <wx/init.h>

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    wxInitializer wx;
    if (!wx.IsOk()) return 2;
    return RUN_ALL_TESTS();
}
