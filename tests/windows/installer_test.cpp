// The Windows installer under Wine, in a prefix of its own: what it installs and
// where, the shortcut, the uninstall entry, uninstalling, and upgrading. CTest runs
// these in turn (tests/windows/CMakeLists.txt); the window tests run on the installed
// .exe in between

#include "icon.h"
#include "checks.h"
#include "msi_layout.h"
#include "windows_artefacts.h"
#include "wine.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace e2e
{
namespace
{

namespace fs = std::filesystem;

const char *const uninstallKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char *const uninstallKey32 = "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char *const machineProducts = "HKLM\\Software\\Classes\\Installer\\Products";
const char *const userProducts = "HKCU\\Software\\Microsoft\\Installer\\Products";

// Windows Installer writes its log in the ANSI code page, 1252 here: a logged path
// with letters beyond ASCII in UTF-8, as the rest of the test has it. A value that
// is no 1252 text stays as it was, and shows as such where it is compared
std::map<std::string, std::string> Utf8Logged(std::map<std::string, std::string> logged)
{
    for (auto &[name, value] : logged)
    {
        std::string text;
        if (Recode(value, "CP1252", "UTF-8", text)) value = text;
    }
    return logged;
}

// The next version after this one, as Windows Installer orders them
std::string VersionAbove(const std::string &version)
{
    std::vector<int> v = Numbers(version, '.');
    if (v.size() != 3) return "";
    if (v[2] < 65535) return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2] + 1);
    if (v[1] < 255) return std::to_string(v[0]) + "." + std::to_string(v[1] + 1) + ".0";
    if (v[0] < 255) return std::to_string(v[0] + 1) + ".0.0";
    return "";
}

// The highest version Windows Installer orders below this one: it compares
// major.minor.build, up to 255.255.65535
std::string VersionBelow(const std::string &version)
{
    std::vector<int> v = Numbers(version, '.');
    if (v.size() != 3) return "";
    if (v[2] > 0) return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2] - 1);
    if (v[1] > 0) return std::to_string(v[0]) + "." + std::to_string(v[1] - 1) + ".65535";
    if (v[0] > 0) return std::to_string(v[0] - 1) + ".255.65535";
    return "";
}

// Every file and folder under the prefix's drive C, by path, but for Wine's
// precompiled .inf files: its device set-up writes them in the background after
// wineboot, so under load one can first appear while a test installs
std::set<std::string> DriveContents(const std::string &prefix)
{
    std::set<std::string> paths;
    std::error_code ignored;
    fs::path root = fs::path(prefix) / "drive_c";
    const fs::path infFolder = "windows/inf";
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
    {
        fs::path path = fs::relative(it->path(), root);
        if ((LowerAscii(path.parent_path().string()) == infFolder) && (LowerAscii(path.extension().string()) == ".pnf"))
            continue;
        paths.insert(path.string());
    }
    return paths;
}

// What is in one of the two lists only
std::set<std::string> Changed(const std::set<std::string> &before, const std::set<std::string> &after)
{
    std::set<std::string> changed;
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::inserter(changed, changed.end()));
    return changed;
}

std::string Listed(const std::set<std::string> &paths)
{
    std::string text;
    for (const std::string &path : paths) text += "\n  " + path;
    return text;
}

class WindowsInstaller : public testing::Test
{
  protected:
    static XSession session;
    static bool sessionReady;
    static std::string sessionError;

    std::string prefix;
    std::string msi = EnvironmentText("HALVERNOOK_WINDOWS_MSI");
    std::string stateDir = EnvironmentText("HALVERNOOK_INSTALLER_STATE");
    std::string version = EnvironmentText("HALVERNOOK_VERSION");

    static void SetUpTestSuite()
    {
        sessionReady = StartSession(session, sessionError);
    }

    static void TearDownTestSuite()
    {
        StopSession(session);
        sessionReady = false;
    }

    void SetUp() override
    {
        ASSERT_TRUE(sessionReady) << sessionError;
        ASSERT_FALSE(WinePrefixPath().empty()) << "HALVERNOOK_WINEPREFIX names no prefix";
        prefix = fs::absolute(WinePrefixPath()).string();
        ASSERT_TRUE(fs::is_directory(prefix))
            << "no Wine prefix at " << prefix << " (the windows_installer_prefix test)";
        ASSERT_TRUE(fs::is_regular_file(msi)) << "no installer at " << msi << " (make package-windows builds it)";
        ASSERT_FALSE(stateDir.empty()) << "HALVERNOOK_INSTALLER_STATE is not set";
        fs::create_directories(stateDir);
        // One wineserver for the whole test, ended by TearDown. Debian's wineserver
        // ends as soon as no program of the prefix runs (-p0): it closes its socket,
        // but a program that connected just before goes on with it, and when the
        // server exits some seconds later such a program ends too, with status 0:
        // an msiexec so caught can leave the files installed and no uninstall entry
        std::vector<int> stuck = StopWine(session, prefix);
        ASSERT_TRUE(stuck.empty()) << stuck.size() << " Wine processes of an earlier test were left; killed";
        std::vector<std::string> server = { "wineserver", "--persistent" };
        ToolRun started = RunTool(&session, server, HeadlessWineEnvironment(prefix), 60.0);
        ASSERT_TRUE(started.Succeeded()) << ToolReport(server, started);
    }

    void TearDown() override
    {
        std::vector<int> stuck = StopWine(session, prefix);
        EXPECT_TRUE(stuck.empty()) << stuck.size() << " Wine processes outlived wineserver -k; killed";
    }

    // msiexec with no user interface and a verbose log, in the test's X session: any
    // window it opened would land there, not on a desktop
    // and properties (NAME=value) after the rest
    ToolRun Msiexec(const std::string &action, const std::string &package, const std::string &log,
                    const std::vector<std::string> &properties = {})
    {
        std::string error;
        std::string windowsPackage = WindowsPath(prefix, package, error);
        std::string windowsLog = WindowsPath(prefix, log, error);
        EXPECT_TRUE(error.empty()) << error;
        std::vector<std::string> command = { "wine", "msiexec", action, windowsPackage, "/qn", "/l*v", windowsLog };
        command.insert(command.end(), properties.begin(), properties.end());
        bool spaced = std::any_of(properties.begin(), properties.end(),
                                  [](const std::string &property) { return property.find(' ') != std::string::npos; });
        if (spaced) command = BatchCommand(command, log + ".bat");
        ToolRun run = RunTool(&session, command, WineEnvironment(prefix), 180.0);
        // A Wine program whose server went away ends with 0 wherever it was: the
        // log's last action, the whole installation's, tells it finished
        if (run.Succeeded() && !FileContains(log, ": INSTALL. Return value "))
        {
            run.status = -1;
            run.description = "exit status 0, but its log never records the end of the installation";
        }
        if (!run.Succeeded()) run.description.append("\n").append(ToolReport(command, run));
        return run;
    }

    // A value with spaces reaches msiexec only as a Command Prompt hands it over,
    // NAME="value": from Unix arguments Wine quotes the whole of each and writes a
    // quote in one as \", and Wine 10's msiexec keeps such a backslash and the outer
    // quotes in the value (Wine 8's took "NAME=value"). So the command line goes into a
    // batch file for cmd, written in the OEM code page that cmd reads it in
    std::vector<std::string> BatchCommand(const std::vector<std::string> &command, const std::string &batch)
    {
        std::string line = "@msiexec";
        for (size_t i = 2; i < command.size(); i++)
        {
            const std::string &word = command[i];
            size_t equals = word.find('=');
            line += ' ';
            if (word.find(' ') == std::string::npos)
                line += word;
            else if ((equals != std::string::npos) && (word[0] != '/'))
                line.append(word, 0, equals + 1).append("\"").append(word, equals + 1).append("\"");
            else
                line.append("\"").append(word).append("\"");
        }
        std::string error;
        RegistryKey codePages =
            ReadRegistryKey(prefix, "HKLM\\System\\CurrentControlSet\\Control\\Nls\\CodePage", error);
        std::string oem = codePages.values["OEMCP"];
        EXPECT_FALSE(oem.empty()) << "the prefix names no OEM code page: " << error;
        std::string encoded;
        EXPECT_TRUE(Recode(line + "\r\n@exit /b %ERRORLEVEL%\r\n", "UTF-8", "CP" + oem, encoded))
            << "the command line has letters that code page " << oem << " lacks: " << line;
        std::ofstream(batch, std::ios::binary) << encoded;
        return { "wine", "cmd", "/c", WindowsPath(prefix, batch, error) };
    }

    std::string Unix(const std::string &windowsPath)
    {
        std::string error;
        std::string path = UnixPath(prefix, windowsPath, error);
        EXPECT_FALSE(path.empty()) << error;
        return path;
    }

    RegistryKey Registry(const std::string &key)
    {
        std::string error;
        RegistryKey found = ReadRegistryKey(prefix, key, error);
        EXPECT_TRUE(error.empty()) << error;
        return found;
    }

    // Every uninstall entry, in the 64- and the 32-bit view, by key
    std::map<std::string, RegistryKey> UninstallEntries()
    {
        std::map<std::string, RegistryKey> entries;
        for (const char *view : { uninstallKey, uninstallKey32 })
        {
            for (const std::string &subkey : Registry(view).subkeys) entries[subkey] = Registry(subkey);
        }
        return entries;
    }

    // The ones that name this program
    std::map<std::string, RegistryKey> HalvernookEntries(const std::string &productName)
    {
        std::map<std::string, RegistryKey> named;
        for (auto &[key, entry] : UninstallEntries())
        {
            if (entry.values["DisplayName"] == productName) named[key] = entry;
        }
        return named;
    }

    // Every entry with the name it shows, for a failure's message
    std::string UninstallListing()
    {
        std::string listing;
        for (auto &[key, entry] : UninstallEntries())
            listing += "\n  " + key + ": \"" + entry.values["DisplayName"] + "\"";
        return listing.empty() ? " nothing" : listing;
    }

    // The icon pictures of an .ico file, or of the icon in an .exe
    std::map<int, RgbaPicture> Pictures(const std::string &file, bool fromExe)
    {
        std::string dir = stateDir + "/pictures-" + std::to_string(getpid());
        fs::create_directories(dir);
        std::string ico = file;
        std::string error;
        if (fromExe)
        {
            ico = dir + "/exe.ico";
            EXPECT_TRUE(ExtractIconGroup(file, "GLFW_ICON", ico, error)) << error;
        }
        std::map<int, RgbaPicture> pictures;
        EXPECT_TRUE(IcoPictures(ico, dir, pictures, error)) << error;
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        return pictures;
    }

    void ExpectSameIcon(const std::string &ico, const std::string &exe)
    {
        std::map<int, RgbaPicture> icon = Pictures(ico, false);
        std::map<int, RgbaPicture> exeIcon = Pictures(exe, true);
        ASSERT_FALSE(exeIcon.empty());
        EXPECT_EQ(icon.size(), exeIcon.size()) << ico << " and the .exe hold different sizes";
        for (const auto &[size, picture] : exeIcon)
        {
            EXPECT_EQ(VisibleDifferences(icon[size], picture), 0) << ico << " at " << size << " is not the .exe's icon";
        }
    }

    std::string StateFile(const std::string &name)
    {
        return stateDir + "/" + name;
    }

    // Another version of this package, from the same WiX source, with a program that
    // differs from this build's by a few bytes at its end: its .msi in work
    std::string BuildOtherVersion(const std::string &otherVersion, const std::string &work)
    {
        fs::create_directories(work);
        std::string exe = work + "/halvernook.exe";
        std::ofstream(exe, std::ios::binary) << ReadFile(WindowsExePath()) << "another build, " << otherVersion;
        std::string icon = work + "/halvernook.ico";
        std::string error;
        EXPECT_TRUE(ExtractIconGroup(WindowsExePath(), "GLFW_ICON", icon, error)) << error;
        std::string otherMsi = work + "/halvernook-" + otherVersion + ".msi";
        std::vector<std::string> build = { EnvironmentText("HALVERNOOK_CMAKE"),
                                           "-DVERSION=" + otherVersion,
                                           "-DEXE=" + exe,
                                           "-DICON=" + icon,
                                           "-DOUTPUT=" + otherMsi,
                                           "-P",
                                           EnvironmentText("HALVERNOOK_BUILD_MSI") };
        ToolRun built = RunTool(nullptr, build);
        EXPECT_TRUE(built.Succeeded()) << ToolReport(build, built);
        return otherMsi;
    }

    // Keeps the installers' logs of a failed test among its artefacts
    void KeepLogsOnFailure(const std::string &work, const std::string &name)
    {
        if (!HasFailure()) return;
        std::error_code ignored;
        std::string kept = ArtifactDir() + "/" + name;
        fs::create_directories(kept, ignored);
        for (const auto &entry : fs::directory_iterator(work, ignored))
        {
            if (entry.path().extension() == ".log")
                fs::copy(entry.path(), kept, fs::copy_options::overwrite_existing, ignored);
        }
        std::printf("the installers' logs are in %s\n", kept.c_str());
    }
};

XSession WindowsInstaller::session;
bool WindowsInstaller::sessionReady = false;
std::string WindowsInstaller::sessionError;

TEST_F(WindowsInstaller, InstallPutsTheProgramItsShortcutAndUninstallEntryInPlace)
{
    std::set<std::string> before = DriveContents(prefix);
    std::string log = stateDir + "/install.log";
    ToolRun install = Msiexec("/i", msi, log);
    ASSERT_TRUE(install.Succeeded()) << install.description;
    std::printf("installer %s: %ju bytes, installed in %.2f s (msiexec alone, Wine's server already running)\n",
                fs::path(msi).filename().c_str(), (uintmax_t)fs::file_size(msi), install.seconds);

    std::map<std::string, std::string> logged = LoggedProperties(log);
    Layout layout;
    std::string error;
    ASSERT_TRUE(ReadLayout(msi, logged, layout, error)) << error;
    EXPECT_EQ(layout.productName, "Halvernook");
    EXPECT_EQ(layout.version, version) << "the .msi's ProductVersion is not the project's version";

    // Per machine: for every user, in the 64-bit Program Files
    EXPECT_EQ(logged["ALLUSERS"], "1") << "not a per-machine installation";
    EXPECT_EQ(layout.exeDirectoryParent, "ProgramFiles64Folder");
    EXPECT_FALSE(SameWindowsPath(logged["ProgramFiles64Folder"], logged["ProgramFilesFolder"]));

    // The program, this build's own
    std::string exe = Unix(layout.exe);
    ASSERT_TRUE(fs::is_regular_file(exe)) << layout.exe << " is not there (" << exe << ")";
    EXPECT_TRUE(ReadFile(exe) == ReadFile(WindowsExePath())) << exe << " is not the .exe of this build";

    // The Start menu entry: a link to the installed .exe with the program's icon
    EXPECT_EQ(layout.shortcutDirectory, "ProgramMenuFolder");
    std::string shortcut = Unix(layout.shortcut);
    ASSERT_TRUE(fs::is_regular_file(shortcut)) << layout.shortcut << " is not there";
    ShellLink link = ReadShellLink(shortcut);
    ASSERT_TRUE(link.valid) << shortcut << " is no shell link";
    EXPECT_TRUE(SameWindowsPath(link.target, layout.exe)) << "the shortcut starts " << link.target;
    EXPECT_EQ(layout.shortcutWorkingDirectory, layout.exeDirectory);
    EXPECT_TRUE(SameWindowsPath(link.workingDir, layout.installDir)) << "the shortcut works in " << link.workingDir;
    EXPECT_EQ(link.description, layout.shortcutDescription);
    EXPECT_EQ(link.iconIndex, 0);
    ASSERT_FALSE(link.iconLocation.empty()) << "the shortcut names no icon";
    EXPECT_EQ(LowerAscii(fs::path(Unix(link.iconLocation)).filename().string()), LowerAscii(layout.shortcutIcon));
    std::string icon = Unix(link.iconLocation);
    ASSERT_TRUE(fs::is_regular_file(icon)) << "the shortcut's icon " << link.iconLocation << " is not there";
    ExpectSameIcon(icon, exe);

    // Settings' and the Control Panel's entry, and the product registered for the machine
    RegistryKey entry = Registry(std::string(uninstallKey) + "\\" + layout.productCode);
    ASSERT_TRUE(entry.exists) << "no uninstall entry for " << layout.productCode;
    EXPECT_EQ(entry.values["DisplayName"], "Halvernook");
    EXPECT_EQ(entry.values["DisplayVersion"], version);
    EXPECT_EQ(entry.values["Publisher"], layout.manufacturer);
    EXPECT_FALSE(entry.values["Publisher"].empty()) << "no publisher";
    EXPECT_NE(LowerAscii(entry.values["UninstallString"]).find(LowerAscii(layout.productCode)), std::string::npos)
        << entry.values["UninstallString"];
    std::string packed = PackedProductCode(layout.productCode);
    RegistryKey product = Registry(std::string(machineProducts) + "\\" + packed);
    ASSERT_TRUE(product.exists) << "the product is not registered for the machine";
    EXPECT_FALSE(Registry(std::string(userProducts) + "\\" + packed).exists) << "registered for the user too";
    // The entry's icon
    EXPECT_TRUE(SameWindowsPath(product.values["ProductIcon"], link.iconLocation))
        << "the entry's icon is " << product.values["ProductIcon"];
    EXPECT_EQ(HalvernookEntries(layout.productName).size(), 1u);

    // Started from the shortcut as from the Start menu: the installed program, in its folder
    ProgramRun started = StartProgram(&session, { "wine", "start", layout.shortcut }, WineEnvironment(prefix));
    ASSERT_TRUE(FindWindowByTitle(session, started, "Halvernook", 2.0 * defaultTimeout))
        << "no window from the shortcut: " << MissingWindowReport(session, started);
    int programPid = 0;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            for (int pid : WineProcesses(prefix))
            {
                std::string command = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
                if (SameWindowsPath(command.c_str(), layout.exe)) programPid = pid;
            }
            return programPid != 0;
        }))
        << "no process runs " << layout.exe;
    if (programPid != 0)
    {
        std::error_code ignored;
        EXPECT_TRUE(fs::equivalent(fs::read_symlink("/proc/" + std::to_string(programPid) + "/cwd", ignored),
                                   Unix(layout.installDir), ignored))
            << "started in another folder than the shortcut's";
    }
    SendCloseRequest(session, started.window);
    EXPECT_TRUE(WaitUntil([&] { return (programPid == 0) || (kill(programPid, 0) != 0); }))
        << "the program did not end on the close request";
    StopProgram(started);

    // For the window tests on the installed .exe, and for the uninstall test
    std::ofstream(StateFile("installed-exe")) << exe;
    // Windows Installer's own cache folder is on every Windows; a fresh prefix gets it
    // with its first installation, and it stays
    const std::string installerCache = "windows/Installer";
    std::set<std::string> added;
    for (const std::string &path : DriveContents(prefix))
    {
        if (!before.count(path) && (LowerAscii(path) != LowerAscii(installerCache))) added.insert(path);
    }
    EXPECT_TRUE(added.count(fs::relative(exe, fs::path(prefix) / "drive_c").string())) << Listed(added);
    std::ofstream list(StateFile("added-files"));
    for (const std::string &path : added) list << path << "\n";
}

TEST_F(WindowsInstaller, UninstallRemovesEveryFileTheShortcutAndTheEntry)
{
    std::ifstream list(StateFile("added-files"));
    ASSERT_TRUE(list.good()) << "the install test recorded nothing it installed";
    std::set<std::string> added;
    for (std::string line; std::getline(list, line);)
    {
        if (!line.empty()) added.insert(line);
    }
    std::string installedExe = ReadFile(StateFile("installed-exe"));
    ASSERT_TRUE(fs::is_regular_file(installedExe)) << "nothing installed to remove: " << installedExe;

    std::string log = stateDir + "/uninstall.log";
    ToolRun uninstall = Msiexec("/x", msi, log);
    ASSERT_TRUE(uninstall.Succeeded()) << uninstall.description;
    std::printf("uninstalled in %.2f s (msiexec alone, Wine's server already running)\n", uninstall.seconds);

    std::set<std::string> left;
    fs::path drive = fs::path(prefix) / "drive_c";
    for (const std::string &path : added)
    {
        std::error_code ignored;
        if (fs::exists(drive / path, ignored)) left.insert(path);
    }
    EXPECT_TRUE(left.empty()) << "left behind:" << Listed(left);

    Layout layout;
    std::string error;
    ASSERT_TRUE(ReadLayout(msi, LoggedProperties(log), layout, error)) << error;
    EXPECT_FALSE(fs::exists(Unix(layout.shortcut))) << "the shortcut is still there";
    EXPECT_FALSE(Registry(std::string(uninstallKey) + "\\" + layout.productCode).exists) << "the entry is still there";
    EXPECT_FALSE(Registry(std::string(machineProducts) + "\\" + PackedProductCode(layout.productCode)).exists)
        << "the product is still registered";
    EXPECT_TRUE(HalvernookEntries(layout.productName).empty());

    std::error_code ignored;
    fs::remove(StateFile("added-files"), ignored);
    fs::remove(StateFile("installed-exe"), ignored);
}

// An older release of the same package: the same WiX source built with the highest
// version below this one and a program that differs by a few bytes at its end
TEST_F(WindowsInstaller, UpgradeFromAnOlderVersionLeavesOneInstallation)
{
    std::string older = VersionBelow(version);
    ASSERT_FALSE(older.empty()) << "no version below " << version;
    ASSERT_TRUE(HalvernookEntries("Halvernook").empty()) << "Halvernook is installed already";
    std::set<std::string> before = DriveContents(prefix);

    std::string work = stateDir + "/older";
    std::string olderMsi = BuildOtherVersion(older, work);
    ASSERT_FALSE(HasFailure());
    std::string error;

    ToolRun first = Msiexec("/i", olderMsi, work + "/older.log");
    ASSERT_TRUE(first.Succeeded()) << first.description;
    std::map<std::string, RegistryKey> entries = HalvernookEntries("Halvernook");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->second.values["DisplayVersion"], older);
    Layout olderLayout;
    ASSERT_TRUE(ReadLayout(olderMsi, LoggedProperties(work + "/older.log"), olderLayout, error)) << error;
    EXPECT_NE(olderLayout.productCode, "") << "no product code";

    std::string log = work + "/upgrade.log";
    ToolRun upgrade = Msiexec("/i", msi, log);
    ASSERT_TRUE(upgrade.Succeeded()) << upgrade.description;
    std::printf("upgraded from %s to %s in %.2f s\n", older.c_str(), version.c_str(), upgrade.seconds);
    std::map<std::string, std::string> logged = LoggedProperties(log);
    Layout layout;
    ASSERT_TRUE(ReadLayout(msi, logged, layout, error)) << error;
    EXPECT_NE(layout.productCode, olderLayout.productCode) << "a major upgrade needs a new product code";
    // Found by the UpgradeCode, and so removed
    EXPECT_TRUE(SameWindowsPath(logged["WIX_UPGRADE_DETECTED"], olderLayout.productCode))
        << "the upgrade found '" << logged["WIX_UPGRADE_DETECTED"] << "'";

    auto expectOneInstallation = [&](const char *when)
    {
        SCOPED_TRACE(when);
        std::map<std::string, RegistryKey> now = HalvernookEntries("Halvernook");
        ASSERT_EQ(now.size(), 1u) << "uninstall entries; the uninstall keys hold:" << UninstallListing();
        EXPECT_NE(LowerAscii(now.begin()->first).find(LowerAscii(layout.productCode)), std::string::npos)
            << now.begin()->first;
        EXPECT_EQ(now.begin()->second.values["DisplayVersion"], version);
        EXPECT_FALSE(Registry(std::string(machineProducts) + "\\" + PackedProductCode(olderLayout.productCode)).exists)
            << "the older version is still registered";
        EXPECT_TRUE(ReadFile(Unix(layout.exe)) == ReadFile(WindowsExePath()))
            << "the installed .exe is not this build's";
        // One program and one shortcut
        std::set<std::string> programs, links;
        for (const auto &entry : fs::directory_iterator(Unix(layout.installDir)))
            programs.insert(entry.path().string());
        for (const auto &entry : fs::directory_iterator(fs::path(Unix(layout.shortcut)).parent_path()))
        {
            if (LowerAscii(entry.path().filename().string()).find("halvernook") != std::string::npos)
                links.insert(entry.path().filename().string());
        }
        EXPECT_EQ(programs.size(), 1u) << Listed(programs);
        EXPECT_EQ(links, std::set<std::string>{ fs::path(Unix(layout.shortcut)).filename().string() });
    };
    expectOneInstallation("after the upgrade");

    // And back: the older package finds the newer one, refuses by its launch condition
    // (whose message a silent run shows nobody) and changes nothing
    std::vector<MsiRow> conditions;
    ASSERT_TRUE(MsiTable(olderMsi, "LaunchCondition", conditions, error)) << error;
    bool refuses = false;
    for (const MsiRow &row : conditions) refuses = refuses || (row.at("Condition") == "NOT WIX_DOWNGRADE_DETECTED");
    EXPECT_TRUE(refuses) << "the package has no downgrade condition";
    ToolRun downgrade = Msiexec("/i", olderMsi, work + "/downgrade.log");
    EXPECT_TRUE(downgrade.ended && (downgrade.status != 0)) << "the older version installed over the newer one";
    EXPECT_TRUE(
        SameWindowsPath(LoggedProperties(work + "/downgrade.log")["WIX_DOWNGRADE_DETECTED"], layout.productCode))
        << "the older package did not see the newer one";
    expectOneInstallation("after the refused downgrade");

    ToolRun uninstall = Msiexec("/x", msi, work + "/uninstall.log");
    ASSERT_TRUE(uninstall.Succeeded()) << uninstall.description;
    EXPECT_TRUE(HalvernookEntries("Halvernook").empty());
    std::set<std::string> after = DriveContents(prefix);
    std::set<std::string> changed = Changed(before, after);
    EXPECT_TRUE(changed.empty()) << "drive C differs from before the two installations:" << Listed(changed);
    KeepLogsOnFailure(work, "upgrade");
    std::error_code ignored;
    fs::remove_all(work, ignored);
}

// A folder of the user's choosing, with spaces and letters beyond ASCII (in the
// package's code page, 1252), in a prefix whose user's name has them too
// (tests/windows/CMakeLists.txt): the installation goes there; installing again, a
// repair and the next version's upgrade, none of them told the folder, keep to it;
// the uninstall, not told it either, removes all of it. Nothing of any of them is
// left on drive C or in the registry, in the chosen folder or the default one
TEST_F(WindowsInstaller, ChosenFolderIsKeptByReinstallRepairUpgradeAndUninstall)
{
    const std::string chosen = "C:\\Program Files\\Mein Prüfung Ordner\\Halvernöök Ü\\";
    const std::string user = EnvironmentText("USER");
    ASSERT_TRUE(fs::is_directory(fs::path(prefix) / "drive_c" / "users" / user))
        << "the prefix has no user folder for " << user;
    ASSERT_TRUE(std::any_of(user.begin(), user.end(), [](char c) { return (unsigned char)c >= 0x80; }))
        << "the prefix's user " << user << " has only ASCII letters in the name";
    ASSERT_TRUE(HalvernookEntries("Halvernook").empty()) << "Halvernook is installed already";
    std::string next = VersionAbove(version);
    ASSERT_FALSE(next.empty()) << "no version after " << version;
    std::string work = stateDir + "/chosen-folder";
    std::string nextMsi = BuildOtherVersion(next, work);
    ASSERT_FALSE(HasFailure());
    std::string nextExe = work + "/halvernook.exe";

    // Wine writes its registry files when its server ends
    std::vector<std::string> words = { "halvernook", "Mein Pr" };
    std::vector<int> stuck = StopWine(session, prefix);
    ASSERT_TRUE(stuck.empty());
    std::set<std::string> registryBefore = RegistryMentions(prefix, words);
    std::set<std::string> before = DriveContents(prefix);
    std::vector<std::string> server = { "wineserver", "--persistent" };
    ASSERT_TRUE(RunTool(&session, server, HeadlessWineEnvironment(prefix), 60.0).Succeeded());

    std::string defaultFolder;
    std::string error;
    // Where the program is after each step: in the chosen folder, with the given
    // bytes; the default folder not there; one entry, of that version, naming the folder
    auto expectInChosenFolder = [&](const char *when, const std::string &log, const std::string &package,
                                    const std::string &wantVersion, const std::string &wantExe)
    {
        SCOPED_TRACE(when);
        std::map<std::string, std::string> logged = Utf8Logged(LoggedProperties(log));
        Layout layout;
        ASSERT_TRUE(ReadLayout(package, logged, layout, error, true)) << error;
        EXPECT_TRUE(SameWindowsPath(layout.installDir, chosen)) << "installed to " << layout.installDir;
        defaultFolder = logged["ProgramFiles64Folder"] + "Halvernook";
        EXPECT_FALSE(fs::exists(Unix(defaultFolder))) << defaultFolder << " is there";
        std::string exe = Unix(chosen + "halvernook.exe");
        ASSERT_TRUE(fs::is_regular_file(exe)) << "no halvernook.exe in " << chosen;
        EXPECT_TRUE(ReadFile(exe) == ReadFile(wantExe)) << exe << " is not the .exe of " << wantVersion;
        std::set<std::string> inFolder;
        for (const auto &entry : fs::directory_iterator(fs::path(exe).parent_path()))
            inFolder.insert(entry.path().filename().string());
        EXPECT_EQ(inFolder, std::set<std::string>{ "halvernook.exe" });
        ShellLink link = ReadShellLink(Unix(layout.shortcut));
        EXPECT_TRUE(link.valid && SameWindowsPath(link.target, chosen + "halvernook.exe"))
            << "the shortcut starts " << link.target;

        std::map<std::string, RegistryKey> entries = HalvernookEntries("Halvernook");
        ASSERT_EQ(entries.size(), 1u) << "uninstall entries; the uninstall keys hold:" << UninstallListing();
        EXPECT_EQ(entries.begin()->second.values["DisplayVersion"], wantVersion);
        error.clear();
        std::map<std::string, std::string> entry =
            RegistryStrings(prefix, entries.begin()->first, work + "/entry.reg", error);
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_TRUE(SameWindowsPath(entry["InstallLocation"], chosen))
            << "InstallLocation is '" << entry["InstallLocation"] << "'";
    };

    std::string log = work + "/install.log";
    // As a user types it, with no backslash at its end: on msiexec's command line a
    // backslash before the closing quote would escape it
    std::vector<std::string> toChosen = { "INSTALLDIR=" + chosen.substr(0, chosen.size() - 1) };
    ToolRun install = Msiexec("/i", msi, log, toChosen);
    ASSERT_TRUE(install.Succeeded()) << install.description;
    expectInChosenFolder("installed", log, msi, version, WindowsExePath());

    // The same package again, told no folder
    log = work + "/again.log";
    ToolRun again = Msiexec("/i", msi, log);
    EXPECT_TRUE(again.Succeeded()) << again.description;
    expectInChosenFolder("installed again", log, msi, version, WindowsExePath());

    // A repair brings a lost program back, where it was: what msiexec /fa does on
    // Windows, said with properties, as Wine 8's msiexec /f repairs nothing (by the
    // product code it is not written yet, by the package it answers 1605, not installed)
    fs::remove(Unix(chosen + "halvernook.exe"));
    log = work + "/repair.log";
    ToolRun repair = Msiexec("/i", msi, log, { "REINSTALL=ALL", "REINSTALLMODE=amus" });
    EXPECT_TRUE(repair.Succeeded()) << repair.description;
    expectInChosenFolder("repaired", log, msi, version, WindowsExePath());

    log = work + "/upgrade.log";
    ToolRun upgrade = Msiexec("/i", nextMsi, log);
    ASSERT_TRUE(upgrade.Succeeded()) << upgrade.description;
    expectInChosenFolder("upgraded", log, nextMsi, next, nextExe);

    log = work + "/uninstall.log";
    ToolRun uninstall = Msiexec("/x", nextMsi, log);
    ASSERT_TRUE(uninstall.Succeeded()) << uninstall.description;
    EXPECT_TRUE(HalvernookEntries("Halvernook").empty()) << UninstallListing();
    // Windows Installer's own cache folder is on every Windows; a fresh prefix gets it
    // with its first installation, and it stays
    std::set<std::string> after = DriveContents(prefix);
    after.erase("windows/Installer");
    // The chosen folder's parent, which the installation made, stays, empty: Wine's
    // msiexec removes the folders of the Directory table only, where Windows also
    // removes those it made and counted under Installer\Folders
    const std::string chosenParent = "Program Files/Mein Prüfung Ordner";
    if (after.count(chosenParent) && fs::is_empty(fs::path(prefix) / "drive_c" / chosenParent) &&
        !before.count(chosenParent))
    {
        std::printf("left by Wine's msiexec, empty: C:\\%s\n", chosenParent.c_str());
        after.erase(chosenParent);
    }
    std::set<std::string> changed = Changed(before, after);
    EXPECT_TRUE(changed.empty()) << "drive C differs from before the installation:" << Listed(changed);

    stuck = StopWine(session, prefix);
    EXPECT_TRUE(stuck.empty());
    std::set<std::string> registryAfter = RegistryMentions(prefix, words);
    std::set<std::string> left;
    std::set_difference(registryAfter.begin(), registryAfter.end(), registryBefore.begin(), registryBefore.end(),
                        std::inserter(left, left.end()));
    EXPECT_TRUE(left.empty()) << "left in the registry:" << Listed(left);

    KeepLogsOnFailure(work, "chosen-folder");
    std::error_code ignored;
    fs::remove_all(work, ignored);
}

}  // namespace
}  // namespace e2e
