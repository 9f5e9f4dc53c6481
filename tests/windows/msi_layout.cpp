// The program as the Windows installer lays it out

#include "msi_layout.h"

#include "e2e.h"
#include "windows_artefacts.h"

#include <vector>

namespace e2e
{

// Works out where the installer puts halvernook.exe and its shortcut by joining the .msi tables on
// their keys, then turning directory keys into real paths through the logged properties. The File
// row gives the component, the component its directory, and the directory its parent and default
// name. Failures return false with the reason in error, possibly leaving the layout partly filled.
bool SameWindowsPath(std::string a, std::string b)
{
    while (!a.empty() && (a.back() == '\\')) a.pop_back();
    while (!b.empty() && (b.back() == '\\')) b.pop_back();
    return LowerAscii(a) == LowerAscii(b);
}

// Pass a fresh Layout: the checks for missing rows test for empty fields, and nothing here clears
// old values.
bool ReadLayout(const std::string &msi, const std::map<std::string, std::string> &logged, Layout &layout,
                std::string &error, bool chosenFolder)
{
    std::vector<MsiRow> properties, files, components, directories, shortcuts;
    if (!MsiTable(msi, "Property", properties, error) || !MsiTable(msi, "File", files, error) ||
        !MsiTable(msi, "Component", components, error) || !MsiTable(msi, "Directory", directories, error) ||
        !MsiTable(msi, "Shortcut", shortcuts, error))
    {
        return false;
    }
    std::map<std::string, std::string> property;
    for (const MsiRow &row : properties) property[row.at("Property")] = row.at("Value");
    // A property the table lacks becomes an empty string here, not an error.
    layout.productCode = property["ProductCode"];
    layout.productName = property["ProductName"];
    layout.version = property["ProductVersion"];
    layout.manufacturer = property["Manufacturer"];

    std::string fileKey, component;
    for (const MsiRow &row : files)
    {
        if (LowerAscii(MsiLongName(row.at("FileName"))) == "halvernook.exe")
        {
            fileKey = row.at("File");
            component = row.at("Component_");
        }
    }
    for (const MsiRow &row : components)
    {
        if (row.at("Component") == component) layout.exeDirectory = row.at("Directory_");
    }
    std::string defaultDir;
    for (const MsiRow &row : directories)
    {
        if (row.at("Directory") != layout.exeDirectory) continue;
        layout.exeDirectoryParent = row.at("Directory_Parent");
        defaultDir = MsiLongName(row.at("DefaultDir"));
    }
    if (fileKey.empty() || layout.exeDirectory.empty() || layout.exeDirectoryParent.empty())
    {
        error = msi + " installs no halvernook.exe in a folder of its own";
        return false;
    }
    // The folder as the installer resolved it, and as the table builds it from its parent
    auto resolved = [&](const std::string &name)
    {
        // A name absent from the log gives an empty string, which the callers' checks treat as
        // unresolved.
        auto found = logged.find(name);
        return (found == logged.end()) ? std::string() : found->second;
    };
    layout.installDir = resolved(layout.exeDirectory);
    // The parent is joined as logged, so it must already end in a backslash: 'C:\Apps\' and 'Tool'
    // make 'C:\Apps\Tool\'.
    std::string built = resolved(layout.exeDirectoryParent) + defaultDir + "\\";
    // An unresolved folder fails even when chosenFolder is set; that flag waives only the
    // comparison with the table.
    if (layout.installDir.empty() || (!chosenFolder && !SameWindowsPath(layout.installDir, built)))
    {
        error =
            layout.exeDirectory + " resolved to '" + layout.installDir + "', the Directory table makes '" + built + "'";
        return false;
    }
    layout.exe = layout.installDir + "halvernook.exe";

    for (const MsiRow &row : shortcuts)
    {
        // Shortcuts point at a file by key, in the form [#key], so other targets are skipped. If
        // several rows match, the last one wins.
        if (row.at("Target") != "[#" + fileKey + "]") continue;
        layout.shortcutDirectory = row.at("Directory_");
        layout.shortcutTarget = row.at("Target");
        layout.shortcutWorkingDirectory = row.at("WkDir");
        layout.shortcutIcon = row.at("Icon_");
        layout.shortcutDescription = row.at("Description");
        layout.shortcut = resolved(layout.shortcutDirectory) + MsiLongName(row.at("Name")) + ".lnk";
    }
    // The first test catches no matching shortcut, the second a shortcut whose folder the log does
    // not give.
    if (layout.shortcutDirectory.empty() || resolved(layout.shortcutDirectory).empty())
    {
        error = msi + " has no shortcut to halvernook.exe in a folder the installer resolved";
        return false;
    }
    return true;
}

}  // namespace e2e
