// The .exe's resources, read back out of it as Windows reads them: the icon GLFW
// gives its window and Explorer shows, and the version Explorer and Task Manager show

#include "icon.h"
#include "checks.h"
#include "windows_artefacts.h"
#include "wine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace e2e
{
namespace
{

class WindowsExeResources : public testing::Test
{
  protected:
    std::string exe = WindowsExePath();
    std::string workDir;

    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::is_regular_file(exe)) << "no Windows build at " << exe << " (make windows)";
        workDir = (std::filesystem::temp_directory_path() / ("halvernook-exe-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(workDir);
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(workDir, ignored);
    }
};

// GLFW 3.4 registers its window class with LoadImageW(GetModuleHandleW(NULL), L"GLFW_ICON", ...)
// (src/win32_window.c) and falls back to Windows' blank program icon; Explorer, the taskbar
// and shortcuts show the first icon group in the .exe. One group by that name serves both
TEST_F(WindowsExeResources, OneIconGroupNamedAsGlfwLoadsIt)
{
    std::string error;
    std::vector<std::string> names = IconGroupNames(exe, error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(names, std::vector<std::string>{ "GLFW_ICON" });
}

// Exact wherever a pixel can be seen: the build draws each size with the same
// rsvg-convert from the same SVG as the test does here, and an .ico keeps 8-bit RGBA
// as it is (32-bit bitmaps, PNG for 256). So one visible pixel off means another
// drawing, a copy scaled from another size, or a lossy format, and fails
TEST_F(WindowsExeResources, IconHoldsEverySizeDrawnFromTheSvg)
{
    std::string ico = workDir + "/GLFW_ICON.ico";
    std::string error;
    ASSERT_TRUE(ExtractIconGroup(exe, "GLFW_ICON", ico, error)) << error;
    std::map<int, RgbaPicture> pictures;
    ASSERT_TRUE(IcoPictures(ico, workDir, pictures, error)) << error;

    std::vector<int> wanted = Numbers(EnvironmentText("HALVERNOOK_ICON_SIZES"), ',');
    ASSERT_FALSE(wanted.empty()) << "HALVERNOOK_ICON_SIZES names no sizes";
    // What Windows reads at 100 % scale: small and large icon, Explorer's medium and extra large views
    for (int size : { 16, 32, 48, 256 })
    {
        EXPECT_NE(std::find(wanted.begin(), wanted.end(), size), wanted.end()) << "the build leaves out " << size;
    }
    std::vector<int> held;
    for (const auto &entry : pictures) held.push_back(entry.first);
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(held, wanted) << "sizes in the .exe's icon";

    std::vector<RgbaPicture> icons;
    for (const auto &entry : pictures) icons.push_back(entry.second);
    ExpectPicturesDrawnFromTheSvg(icons, "exe-icon", workDir);
}

TEST_F(WindowsExeResources, VersionNamesTheProductAndTheProjectVersion)
{
    // The project's version, as project() in CMakeLists.txt has it
    std::string version = EnvironmentText("HALVERNOOK_VERSION");
    std::vector<int> parts = Numbers(version, '.');
    ASSERT_GE(parts.size(), 1u) << "HALVERNOOK_VERSION is '" << version << "'";
    parts.resize(4, 0);

    VersionInfo info;
    std::string error;
    ASSERT_TRUE(ReadVersionInfo(exe, info, error)) << error;
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(info.fileVersion[i], parts[i]) << "file version field " << i;
        EXPECT_EQ(info.productVersion[i], parts[i]) << "product version field " << i;
    }
    const uint32_t application = 1;  // VFT_APP
    EXPECT_EQ(info.fileType, application);

    EXPECT_EQ(info.strings["ProductName"], "Halvernook");
    EXPECT_EQ(info.strings["ProductVersion"], version);
    EXPECT_EQ(info.strings["FileVersion"], version);
    // What Task Manager and the Open-with list call the program
    EXPECT_EQ(info.strings["FileDescription"], "Halvernook");
    EXPECT_EQ(info.strings["OriginalFilename"], std::filesystem::path(exe).filename().string());
    EXPECT_FALSE(info.strings["CompanyName"].empty()) << "no publisher";
    EXPECT_NE(info.strings["LegalCopyright"].find("Copyright"), std::string::npos) << info.strings["LegalCopyright"];

    // Explorer reads the string table that the translation list names: US English, Unicode
    ASSERT_EQ(info.translations.size(), 1u);
    char table[16];
    std::snprintf(table, sizeof(table), "%04X%04X", info.translations[0] & 0xFFFF, info.translations[0] >> 16);
    EXPECT_EQ(LowerAscii(info.stringTable), LowerAscii(table));
    EXPECT_EQ(LowerAscii(info.stringTable), "040904b0");
}

}  // namespace
}  // namespace e2e
