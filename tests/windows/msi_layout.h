// The program as the Windows installer lays it out: from the .msi's tables (msiinfo,
// windows_artefacts.h) and the folders the installer resolved, as its verbose log
// says them

#ifndef HALVERNOOK_MSI_LAYOUT_H
#define HALVERNOOK_MSI_LAYOUT_H

#include <map>
#include <string>

namespace e2e
{

// Two Windows paths name the same place: case aside, and a closing backslash
bool SameWindowsPath(std::string a, std::string b);

// What the .msi installs where, its shortcut, and the product it names
struct Layout
{
    std::string productCode;
    std::string productName;
    std::string version;
    std::string manufacturer;
    std::string exeDirectory;  // Directory table entries
    std::string exeDirectoryParent;
    std::string installDir;  // Windows paths
    std::string exe;
    std::string shortcutDirectory;
    std::string shortcutTarget;
    std::string shortcutWorkingDirectory;
    std::string shortcutIcon;
    std::string shortcutDescription;
    std::string shortcut;
};

// Reads the layout from the .msi's tables and the properties of its verbose log
// (LoggedProperties); a folder chosen on the command line (chosenFolder) is not the
// table's, so only the log tells it
bool ReadLayout(const std::string &msi, const std::map<std::string, std::string> &logged, Layout &layout,
                std::string &error, bool chosenFolder = false);

}  // namespace e2e

#endif  // HALVERNOOK_MSI_LAYOUT_H
