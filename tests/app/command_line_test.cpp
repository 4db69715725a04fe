#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/file.h>
#include <wx/log.h>
#include <wx/msgout.h>

#include "app/command_line.h"
#include "tests/app/dialog_answerer.h"

namespace fs = std::filesystem;

namespace {

class CapturedOutput : public wxMessageOutput {
public:
    void Output(const wxString& text) override { captured += text; }
    wxString captured;
};

class CommandLineTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_previousOutput = wxMessageOutput::Set(&output);
        dir = fs::temp_directory_path() / ("oxr_command_line_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }

    void TearDown() override
    {
        wxMessageOutput::Set(m_previousOutput);
        fs::remove_all(dir);
    }

    // Runs the start-up check with the program name and these arguments.
    bool Accept(const std::vector<std::wstring>& args)
    {
        std::vector<std::wstring> all{L"oxr03_configure"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<wxChar*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        return AcceptCommandLine(static_cast<int>(all.size()), argv.data());
    }

    static void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

    CapturedOutput output;
    DialogAnswerer boxes;
    fs::path dir;

private:
    wxMessageOutput* m_previousOutput = nullptr;
};

}  // namespace

TEST_F(CommandLineTest, HelpInEitherFormShowsTheUsageAndEndsStartUp)
{
    for (const wchar_t* help : {L"-h", L"--help"}) {
        output.captured.clear();
        EXPECT_FALSE(Accept({help}));
        EXPECT_TRUE(output.captured.Contains("displays help on the command line parameters")) << output.captured;
        EXPECT_TRUE(output.captured.Contains("input file"));
    }
    EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(CommandLineTest, NothingOrAnythingThatExistsLetsStartUpGoOn)
{
    Touch(dir / "settings.xml");
    EXPECT_TRUE(Accept({}));
    EXPECT_TRUE(Accept({(dir / "settings.xml").wstring()}));
    EXPECT_TRUE(Accept({dir.wstring()}));
    EXPECT_TRUE(Accept({(dir / "sub" / ".." / "settings.xml").wstring()}));
    EXPECT_TRUE(Accept({L"-x"}));  // an unknown option is not complained about
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_TRUE(output.captured.empty()) << output.captured;
}

TEST_F(CommandLineTest, AMissingFileEndsStartUpWithItsNameOnly)
{
    EXPECT_FALSE(Accept({(dir / "data" / "settings.xml").wstring()}));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Error!");
    EXPECT_EQ(boxes.seen[0].message, "File <settings.xml> not found!");
}

// Only the first 99 characters of the name are tested.
TEST_F(CommandLineTest, OnlyANinetyNineCharacterPrefixIsTested)
{
    const std::wstring folder = dir.wstring() + L"/";
    ASSERT_LT(folder.size(), 60u);
    const std::wstring full = folder + std::wstring(120 - folder.size(), L'a');
    const std::wstring prefix = full.substr(0, 99);

    Touch(full);  // exists in full, its prefix does not
    EXPECT_FALSE(Accept({full}));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].message,
              "File <" + wxString(prefix.substr(folder.size())) + "> not found!");

    fs::remove(fs::path(full));
    Touch(prefix);  // the prefix exists, the full name does not
    EXPECT_TRUE(Accept({full}));
    EXPECT_EQ(boxes.seen.size(), 1u);
}

// The name is tested in its ISO-8859-1 form: Latin-1 letters survive the round trip, and
// a name that has no such form counts as empty, which names the working directory.
TEST_F(CommandLineTest, NamesAreTestedInTheirLatin1Form)
{
    const std::wstring folder = dir.wstring() + L"/";
    EXPECT_FALSE(Accept({folder + L"caf\u00e9.xml"}));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].message, wxString(L"File <caf\u00e9.xml> not found!"));

    const wxString existing = folder + L"r\u00e9sum\u00e9.txt";
    bool created = false;
    {
        wxLogNull quiet;  // a file system without a form for the name is not this test's concern
        created = wxFile().Create(existing);
    }
    if (created) {
        EXPECT_TRUE(Accept({existing.ToStdWstring()}));
    }

    EXPECT_TRUE(Accept({folder + L"\u0444\u0430\u0439\u043b.xml"}));
    EXPECT_EQ(boxes.seen.size(), 1u);
}
