// The program as the Debian package installs it: its desktop entry names this
// window, and every library it loads comes with the package's Depends.
// Run through tests/package/run-installed, which unpacks the package.

#include "tool_run.h"
#include "window_fixture.h"
#include "x_server_window.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace e2e
{
namespace
{

std::string Trim(const std::string &text)
{
    size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// Package names of a relation field such as "a (>= 1), b | c:any", every alternative
std::vector<std::string> RelationNames(const std::string &field)
{
    std::vector<std::string> names;
    std::string item;
    std::istringstream items(field);
    while (std::getline(items, item, ','))
    {
        std::string alternative;
        std::istringstream alternatives(item);
        while (std::getline(alternatives, alternative, '|'))
        {
            std::string name = Trim(alternative.substr(0, alternative.find_first_of("(:[<")));
            if (!name.empty()) names.push_back(name);
        }
    }
    return names;
}

std::map<std::string, std::string> DesktopEntry(const std::string &path)
{
    std::map<std::string, std::string> keys;
    std::ifstream file(path);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(file, line))
    {
        if (!line.empty() && (line[0] == '[')) inMainGroup = (line == "[Desktop Entry]");
        size_t equals = line.find('=');
        if (inMainGroup && (equals != std::string::npos)) keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

// Shared objects a running process has mapped, by the path of their file
std::set<std::string> MappedLibraries(pid_t pid)
{
    std::set<std::string> paths;
    for (const std::string &path : MappedFiles(pid))
    {
        std::string name = std::filesystem::path(path).filename();
        bool sharedObject = (name.size() > 3) && ((name.find(".so.") != std::string::npos) ||
                                                  (name.compare(name.size() - 3, 3, ".so") == 0));
        if (sharedObject) paths.insert(path);
    }
    return paths;
}

// Whether a process has mapped the file at path, as an emulator maps the program it runs
bool MapsFile(pid_t pid, const std::string &path)
{
    std::error_code error;
    for (const std::string &mapped : MappedFiles(pid))
    {
        if (std::filesystem::equivalent(mapped, path, error)) return true;
    }
    return false;
}

class InstalledPackage : public WindowTest
{
  protected:
    std::string root = EnvironmentText("HALVERNOOK_PACKAGE_ROOT");
    std::string package = EnvironmentText("HALVERNOOK_PACKAGE");
    // A package for another architecture runs under an emulator (run-installed --emulator),
    // and HALVERNOOK_BINARY is the wrapper that starts it there
    std::string emulatedBinary = EnvironmentText("HALVERNOOK_EMULATED_BINARY");

    std::string InstalledProgram()
    {
        return emulatedBinary.empty() ? ProgramCommand()[0] : emulatedBinary;
    }

    void SetUp() override
    {
        ASSERT_FALSE(root.empty() || package.empty())
            << "run by tests/package/run-installed, which unpacks the package";
        WindowTest::SetUp();
    }

    // Standard output of a short command that must succeed
    std::string CommandOutput(const std::vector<std::string> &command, bool mustSucceed = true)
    {
        ToolRun tool = RunTool(&XServerSession(), command, {}, 60.0);
        EXPECT_TRUE(tool.ended) << ToolReport(command, tool);
        if (mustSucceed)
        {
            EXPECT_TRUE(tool.Succeeded()) << ToolReport(command, tool);
        }
        return tool.output;
    }

    // Every installed package that the Depends line brings in, through Depends,
    // Pre-Depends and Provides, as this machine's dpkg database records them (or,
    // for another architecture, its sysroot's, named by DPKG_ADMINDIR)
    std::set<std::string> DependsClosure(const std::string &depends)
    {
        std::map<std::string, std::vector<std::string>> needs;
        std::map<std::string, std::vector<std::string>> providers;
        std::istringstream lines(CommandOutput(
            { "dpkg-query", "-W", "-f=${db:Status-Abbrev}\t${Package}\t${Depends}, ${Pre-Depends}\t${Provides}\n" }));
        std::string line;
        while (std::getline(lines, line))
        {
            std::vector<std::string> fields;
            std::string field;
            std::istringstream tabs(line);
            while (std::getline(tabs, field, '\t')) fields.push_back(field);
            if ((fields.size() < 3) || (fields[0].rfind("ii", 0) != 0)) continue;
            std::vector<std::string> &list = needs[fields[1]];
            for (const auto &name : RelationNames(fields[2])) list.push_back(name);
            if (fields.size() > 3)
            {
                for (const auto &name : RelationNames(fields[3])) providers[name].push_back(fields[1]);
            }
        }

        std::set<std::string> closure;
        std::vector<std::string> queue = RelationNames(depends);
        while (!queue.empty())
        {
            std::string name = queue.back();
            queue.pop_back();
            for (const auto &provider : providers[name]) queue.push_back(provider);
            if (!needs.count(name) || !closure.insert(name).second) continue;
            for (const auto &next : needs[name]) queue.push_back(next);
        }
        return closure;
    }

    // The package that owns each file, in one query; dpkg may know a file by its
    // path from before /usr was merged
    std::map<std::string, std::string> Owners(const std::set<std::string> &paths)
    {
        std::vector<std::string> command = { "dpkg-query", "-S" };
        for (const auto &path : paths)
        {
            command.push_back(path);
            if (path.rfind("/usr/", 0) == 0) command.push_back(path.substr(4));
        }
        // Paths dpkg does not know make it fail; those stay without an owner
        std::istringstream lines(CommandOutput(command, false));
        std::map<std::string, std::string> byPath;
        std::string line;
        while (std::getline(lines, line))
        {
            size_t separator = line.find(": /");
            if (separator == std::string::npos) continue;
            byPath[line.substr(separator + 2)] = Trim(line.substr(0, line.find_first_of(":,")));
        }

        std::map<std::string, std::string> owners;
        for (const auto &path : paths)
        {
            std::string merged = (path.rfind("/usr/", 0) == 0) ? path.substr(4) : path;
            owners[path] = byPath.count(path) ? byPath[path] : (byPath.count(merged) ? byPath[merged] : "");
        }
        return owners;
    }
};

TEST_F(InstalledPackage, DesktopEntryStartsAndNamesThisWindow)
{
    std::map<std::string, std::string> entry = DesktopEntry(root + "/usr/share/applications/halvernook.desktop");
    ASSERT_FALSE(entry.empty()) << "no desktop entry in the package";

    // Exec names the installed program, as found on PATH in /usr/bin
    std::string exec = entry["Exec"].substr(0, entry["Exec"].find(' '));
    std::error_code error;
    EXPECT_TRUE(std::filesystem::equivalent(root + "/usr/bin/" + exec, InstalledProgram(), error))
        << "Exec=" << entry["Exec"] << " is not the installed " << InstalledProgram();

    EXPECT_EQ(entry["Name"], WindowName(XServerSession(), run.window));
    // Docks and task bars match the window to the entry by its WM_CLASS
    std::string instance, className;
    ASSERT_TRUE(WindowClass(XServerSession(), run.window, instance, className)) << "the window has no WM_CLASS";
    EXPECT_EQ(entry["StartupWMClass"], className) << "WM_CLASS is " << instance << "." << className;
}

TEST_F(InstalledPackage, EveryLoadedLibraryComesWithTheDepends)
{
    // At the first frame the window system, OpenGL and its driver are all loaded
    ASSERT_TRUE(WaitForFrame({ 800.0f, 450.0f, 0.0f, 0.0f }));
    std::error_code error;
    std::string installed = root + "/usr/bin/halvernook";
    if (emulatedBinary.empty())
    {
        ASSERT_TRUE(std::filesystem::equivalent("/proc/" + std::to_string(run.pid) + "/exe", installed, error))
            << "the program under test is not the installed one";
    }
    else
    {
        ASSERT_TRUE(std::filesystem::equivalent(emulatedBinary, installed, error) && MapsFile(run.pid, installed))
            << "the emulator in pid " << run.pid << " does not run the installed program";
    }
    std::set<std::string> libraries = MappedLibraries(run.pid);
    ASSERT_FALSE(libraries.empty()) << "no shared object mapped by pid " << run.pid;

    std::string depends = Trim(CommandOutput({ "dpkg-deb", "-f", package, "Depends" }));
    ASSERT_FALSE(depends.empty()) << "the package has no Depends";
    std::set<std::string> closure = DependsClosure(depends);

    std::map<std::string, std::string> owners = Owners(libraries);
    for (const auto &library : libraries)
    {
        EXPECT_NE(library.rfind(root, 0), 0u) << library << " is loaded from the package itself";
        const std::string &owner = owners[library];
        EXPECT_FALSE(owner.empty()) << library << " belongs to no Debian package";
        EXPECT_TRUE(owner.empty() || closure.count(owner))
            << library << " comes from " << owner << ", which Depends does not bring in: " << depends;
    }
}

}  // namespace
}  // namespace e2e
