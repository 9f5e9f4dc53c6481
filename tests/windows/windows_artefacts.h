// Reading the Windows release artefacts from Linux: the .exe's resources (wrestool,
// icotool), the installer's tables (msiinfo), and under Wine what an installation
// left behind: the registry, shortcuts, paths

#ifndef HALVERNOOK_WINDOWS_ARTEFACTS_H
#define HALVERNOOK_WINDOWS_ARTEFACTS_H

#include "e2e.h"
#include "tool_run.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace e2e
{

// Icon group resources of an .exe by name, and one of them as an .ico file
std::vector<std::string> IconGroupNames(const std::string &exe, std::string &error);
bool ExtractIconGroup(const std::string &exe, const std::string &name, const std::string &ico, std::string &error);
// Every picture in an .ico by its size; false when two share a size or one is not square
bool IcoPictures(const std::string &ico, const std::string &workDir, std::map<int, RgbaPicture> &pictures,
                 std::string &error);

// The version resource (VS_VERSIONINFO)
struct VersionInfo
{
    uint16_t fileVersion[4] = {};
    uint16_t productVersion[4] = {};
    uint32_t fileType = 0;
    std::string stringTable;                     // Its block name: language and code page, "040904B0"
    std::map<std::string, std::string> strings;  // ProductName, FileVersion, ...
    std::vector<uint32_t> translations;          // Language in the low half, code page in the high half
};
bool ReadVersionInfo(const std::string &exe, VersionInfo &info, std::string &error);

// A table of an .msi, each row by column name
using MsiRow = std::map<std::string, std::string>;
bool MsiTable(const std::string &msi, const std::string &table, std::vector<MsiRow> &rows, std::string &error);
// The long name of a Directory or File name column ("short|long", "target:source")
std::string MsiLongName(const std::string &name);

// "Property(S): NAME = VALUE" lines of a verbose Windows Installer log, the last of each
std::map<std::string, std::string> LoggedProperties(const std::string &logPath);

// A registry key read with Wine's reg.exe: its values and the full names of its subkeys
struct RegistryKey
{
    bool exists = false;
    std::map<std::string, std::string> values;
    std::vector<std::string> subkeys;
};
RegistryKey ReadRegistryKey(const std::string &prefix, const std::string &key, std::string &error);
// A key's string values with every letter as it is: reg query prints them in the OEM
// code page (437: no "ö"), reg export in UTF-16. workFile is where the export goes
std::map<std::string, std::string> RegistryStrings(const std::string &prefix, const std::string &key,
                                                   const std::string &workFile, std::string &error);
// Every key and value in the prefix's registry files that names one of the words
// (ASCII, any case) or holds it, as "[key]" or "[key] value line". Wine writes the
// files when its server ends: stop it first
std::set<std::string> RegistryMentions(const std::string &prefix, const std::vector<std::string> &words);

// Text in another character set, by iconv's names ("UTF-8", "UTF-16", "CP437"):
// false when a character has no place in it
bool Recode(const std::string &text, const std::string &from, const std::string &to, std::string &recoded);

// A product code as Windows Installer names its keys under Installer\Products
std::string PackedProductCode(const std::string &productCode);

// A shell link (.lnk), as Explorer and the Start menu read it, read with lnkinfo
struct ShellLink
{
    bool valid = false;
    std::string target;  // Local base path
    std::string workingDir;
    std::string iconLocation;
    int iconIndex = 0;
    std::string description;
};
ShellLink ReadShellLink(const std::string &path);

// The numbers of a list such as "1.2.3" or "16,32,48"
std::vector<int> Numbers(const std::string &text, char separator);

// Between the prefix's Windows paths and this machine's, through winepath
std::string UnixPath(const std::string &prefix, const std::string &windowsPath, std::string &error);
std::string WindowsPath(const std::string &prefix, const std::string &unixPath, std::string &error);

}  // namespace e2e

#endif  // HALVERNOOK_WINDOWS_ARTEFACTS_H
