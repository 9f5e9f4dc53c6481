// Reading the Windows release artefacts

#include "windows_artefacts.h"

#include "icon.h"
#include "wine.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <iconv.h>

namespace e2e
{

namespace
{

// The words of an rc statement's line: names, numbers and "strings" (unquoted,
// with rc's "" and \" taken as one quote), commas dropped
std::vector<std::string> RcWords(const std::string &line)
{
    // A line such as VALUE "ProductName", "Halvernook" gives three words: VALUE, ProductName and
    // Halvernook. ReadVersionInfo tells statements apart by this count, so a word lost or added
    // here changes what it accepts.
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size())
    {
        char c = line[i];
        if ((c == ' ') || (c == '\t') || (c == ','))
        {
            i++;
        }
        else if (c == '"')
        {
            std::string word;
            for (i++; i < line.size(); i++)
            {
                // Either escape steps onto its second character and keeps that one, so "a""b"
                // reads as a"b. This is tested before the closing quote, because the first quote
                // of a pair would otherwise end the word.
                if (((line[i] == '"') && (i + 1 < line.size()) && (line[i + 1] == '"')) ||
                    ((line[i] == '\\') && (i + 1 < line.size())))
                {
                    word += line[++i];
                }
                else if (line[i] == '"')
                {
                    break;
                }
                else
                {
                    word += line[i];
                }
            }
            // Steps over the closing quote. Without one, i ends past the line's size, which the
            // outer loop's < still stops at.
            i++;
            // An empty string is kept as an empty word, so VALUE "Comments", "" still counts three
            // words.
            words.push_back(word);
        }
        else
        {
            size_t end = line.find_first_of(" \t,", i);
            if (end == std::string::npos) end = line.size();
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

// Drops one carriage return from each line's end, so listings with Windows line ends compare like
// the others. "a\r\nb\n" gives "a" and "b": a final newline adds no empty line, and empty text
// gives no lines at all.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && (line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Keeps empty fields, since a field's position decides its column in MsiTable: "a", two tabs and
// "b" give three fields, and an empty line gives one empty field.
std::vector<std::string> Split(const std::string &line, char separator)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true)
    {
        size_t end = line.find(separator, start);
        // For the last field end is npos, and substr cuts the oversized length down to what is
        // left. After a trailing separator start equals the line's size, which substr accepts and
        // answers with "".
        fields.push_back(line.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return fields;
}

// The value of "--name=value" in a line of wrestool's or icotool's listing, quotes removed
std::string Option(const std::string &line, const std::string &name)
{
    // With the dashes and the equals sign in the marker, the option's bare name elsewhere in the
    // line does not match. In "--type=14 --name='MAINICON' --language=1033" the option name gives
    // MAINICON.
    std::string marker = "--" + name + "=";
    size_t at = line.find(marker);
    // An option that is not there and one with an empty value both come back as "".
    if (at == std::string::npos) return "";
    at += marker.size();
    // The value runs to the next blank. On the line's last option find gives npos, and the length
    // is again cut to the rest of the line.
    std::string value = line.substr(at, line.find(' ', at) - at);
    if ((value.size() >= 2) && (value.front() == '\'') && (value.back() == '\''))
        value = value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

// An empty result means either that wrestool failed or that the .exe has no icon group; error is
// written only in the first case.
std::vector<std::string> IconGroupNames(const std::string &exe, std::string &error)
{
    std::vector<std::string> command = { "wrestool", "--list", "--type=14", exe };
    ToolRun run = RunTool(nullptr, command);
    std::vector<std::string> names;
    if (!run.Succeeded())
    {
        error = ToolReport(command, run);
        return names;
    }
    for (const std::string &line : Lines(run.output))
    {
        // Checks the type again although wrestool was asked for it, so a line of output that is
        // not a resource entry adds no empty name.
        if (Option(line, "type") == "14") names.push_back(Option(line, "name"));
    }
    return names;
}

bool ExtractIconGroup(const std::string &exe, const std::string &name, const std::string &ico, std::string &error)
{
    std::vector<std::string> command = {
        "wrestool", "--extract", "--type=14", "--name=" + name, "--output=" + ico, exe
    };
    ToolRun run = RunTool(nullptr, command);
    // The exit status alone is not enough: callers go on to read the .ico, so it has to be there
    // as a file.
    if (run.Succeeded() && std::filesystem::is_regular_file(ico)) return true;
    error = ToolReport(command, run);
    return false;
}

// Lists the pictures first, then extracts them one at a time by index and loads each from a PNG.
// After a failure part way, pictures still holds those read before it, so callers must go by the
// return value.
bool IcoPictures(const std::string &ico, const std::string &workDir, std::map<int, RgbaPicture> &pictures,
                 std::string &error)
{
    pictures.clear();
    std::vector<std::string> list = { "icotool", "--list", ico };
    ToolRun listing = RunTool(nullptr, list);
    if (!listing.Succeeded())
    {
        error = ToolReport(list, listing);
        return false;
    }
    for (const std::string &line : Lines(listing.output))
    {
        std::string index = Option(line, "index");
        // Lines of the listing that describe no picture carry no index and are passed over.
        if (index.empty()) continue;
        // A missing width or height reads as "" and so as 0, which the check below turns into an
        // error.
        int width = std::atoi(Option(line, "width").c_str());
        int height = std::atoi(Option(line, "height").c_str());
        if ((width != height) || (width <= 0))
        {
            error = "picture " + index + " of " + ico + " is " + std::to_string(width) + "x" + std::to_string(height);
            return false;
        }
        // The map is keyed by width alone, so a second 32x32 picture, say in another colour depth,
        // would silently replace the first.
        if (pictures.count(width))
        {
            error = ico + " holds two " + std::to_string(width) + "x" + std::to_string(width) + " pictures";
            return false;
        }
        // The index makes the PNG's name unique within one .ico. The files stay in workDir, which
        // the caller owns.
        std::string png = workDir + "/ico-" + index + ".png";
        std::vector<std::string> extract = { "icotool", "--extract", "--index=" + index, "--output=" + png, ico };
        ToolRun run = RunTool(nullptr, extract);
        RgbaPicture picture = run.Succeeded() ? LoadPngPicture(png) : RgbaPicture{};
        // Compares the decoded picture with what the listing promised, so the map's key is the
        // true size of its picture.
        if (!picture.Valid() || (picture.width != width) || (picture.height != height))
        {
            error = "cannot read picture " + index + " of " + ico + ": " + ToolReport(extract, run);
            return false;
        }
        pictures[width] = std::move(picture);
    }
    if (pictures.empty()) error = ico + " holds no picture";
    return !pictures.empty();
}

// The version resource as windres writes it out in rc form
bool ReadVersionInfo(const std::string &exe, VersionInfo &info, std::string &error)
{
    // Nothing resets info first: fields the resource lacks keep their old values and translations
    // are appended, so pass a fresh VersionInfo.
    std::vector<std::string> command = {
        "x86_64-w64-mingw32-windres", "--input", exe, "--input-format", "coff", "--output-format", "rc"
    };
    ToolRun run = RunTool(nullptr, command);
    if (!run.Succeeded())
    {
        error = ToolReport(command, run);
        return false;
    }
    // depth counts open BEGINs. A BLOCK line comes before its own BEGIN, so "StringFileInfo" is
    // met at depth 1, the table's name such as "040904B0" at depth 2, and the table's VALUE lines
    // at depth 3.
    bool inVersion = false, inStrings = false;
    int depth = 0;
    for (const std::string &line : Lines(run.output))
    {
        std::vector<std::string> words = RcWords(line);
        if (words.empty()) continue;
        if ((words.size() == 2) && (words[1] == "VERSIONINFO"))
        {
            inVersion = true;
            continue;
        }
        // Statements of other resources written before the version are skipped, so their BEGIN and
        // END do not disturb depth.
        if (!inVersion) continue;
        if (words[0] == "BEGIN") depth++;
        // The count goes down only on END, as && stops before it on other words. Back at 0 the
        // version resource is complete, and whatever follows is not read.
        if (words[0] == "END" && (--depth == 0)) break;
        // The fixed fields stand before the outer BEGIN, hence depth 0. "FILEVERSION 1,2,3,0"
        // makes five words: the name and four numbers.
        if ((depth == 0) && (words[0] == "FILEVERSION" || words[0] == "PRODUCTVERSION") && (words.size() == 5))
        {
            uint16_t *version = (words[0] == "FILEVERSION") ? info.fileVersion : info.productVersion;
            // Base 0 lets strtoul take both decimal numbers and 0x ones.
            for (int i = 0; i < 4; i++) version[i] = (uint16_t)std::strtoul(words[1 + i].c_str(), nullptr, 0);
        }
        if ((depth == 0) && (words[0] == "FILETYPE") && (words.size() == 2))
            info.fileType = (uint32_t)std::strtoul(words[1].c_str(), nullptr, 0);
        if ((words[0] == "BLOCK") && (words.size() == 2))
        {
            // Set again at every outer block, so a VarFileInfo block after the strings switches
            // string reading off.
            if (depth == 1) inStrings = (words[1] == "StringFileInfo");
            if ((depth == 2) && inStrings) info.stringTable = words[1];
        }
        if ((words[0] == "VALUE") && (words.size() == 3) && inStrings && (depth == 3))
            info.strings[words[1]] = words[2];
        if ((words[0] == "VALUE") && (words.size() >= 4) && (words[1] == "Translation"))
        {
            // Language and code page come in pairs from word 2 on, and an odd last number is left
            // out. 0x409 with 1200 (0x4B0) gives 0x04B00409.
            for (size_t i = 2; i + 1 < words.size(); i += 2)
            {
                info.translations.push_back((uint32_t)std::strtoul(words[i].c_str(), nullptr, 0) |
                                            ((uint32_t)std::strtoul(words[i + 1].c_str(), nullptr, 0) << 16));
            }
        }
    }
    if (!inVersion)
    {
        error = "windres finds no VERSIONINFO in " + exe;
        return false;
    }
    return true;
}

bool MsiTable(const std::string &msi, const std::string &table, std::vector<MsiRow> &rows, std::string &error)
{
    rows.clear();
    std::vector<std::string> command = { "msiinfo", "export", msi, table };
    ToolRun run = RunTool(nullptr, command);
    std::vector<std::string> lines = Lines(run.output);
    // Column names, column types, the table's name and keys, then the rows
    if (!run.Succeeded() || (lines.size() < 3))
    {
        error = "no " + table + " table: " + ToolReport(command, run);
        return false;
    }
    std::vector<std::string> columns = Split(lines[0], '\t');
    for (size_t i = 3; i < lines.size(); i++)
    {
        if (lines[i].empty()) continue;
        std::vector<std::string> fields = Split(lines[i], '\t');
        MsiRow row;
        // Every row gets every column, with "" where the line has too few fields, so callers may
        // look up a column without checking for it.
        for (size_t c = 0; c < columns.size(); c++) row[columns[c]] = (c < fields.size()) ? fields[c] : "";
        rows.push_back(std::move(row));
    }
    return true;
}

std::string MsiLongName(const std::string &name)
{
    // The part before the colon is the target. "PFiles|Program Files:SourceDir" becomes
    // "PFiles|Program Files" here and "Program Files" below; a name with neither sign comes back
    // unchanged.
    std::string target = name.substr(0, name.find(':'));
    size_t bar = target.find('|');
    return (bar == std::string::npos) ? target : target.substr(bar + 1);
}

std::map<std::string, std::string> LoggedProperties(const std::string &logPath)
{
    std::map<std::string, std::string> properties;
    for (const std::string &line : Lines(ReadFile(logPath)))
    {
        size_t start = line.find("Property(");
        // "Property(" has 9 characters and one letter follows it, so "): " is expected at start +
        // 10 and the name begins at start + 13.
        if ((start == std::string::npos) || (line.compare(start + 10, 3, "): ") != 0)) continue;
        size_t nameStart = start + 13;
        // The first " = " ends the name, so a value may hold the same characters itself.
        size_t equals = line.find(" = ", nameStart);
        if (equals == std::string::npos) continue;
        // Assignment lets a later line replace an earlier one. The letter in the brackets is not
        // part of the key, so lines with different letters share one entry.
        properties[line.substr(nameStart, equals - nameStart)] = line.substr(equals + 3);
    }
    return properties;
}

// Three outcomes: exists set; exists unset with error untouched, when the key is simply not there;
// exists unset with error written, when it could not be read. The key needs its root spelled out
// (HKEY_...), because reg's output lines are compared with it.
RegistryKey ReadRegistryKey(const std::string &prefix, const std::string &key, std::string &error)
{
    RegistryKey result;
    std::vector<std::string> command = { "wine", "reg", "query", key };
    ToolRun run = RunTool(nullptr, command, HeadlessWineEnvironment(prefix), 60.0);
    // reg says 1 and "Unable to find" for any key it cannot open, not only for one
    // that is not there: the key is missing where its parent opens and lacks it
    if (run.ended && (run.status == 1) && (run.errors + run.output).find("Unable to find") != std::string::npos)
    {
        size_t last = key.rfind('\\');
        // A root key has no parent to ask, so failing to open it is an error in itself. This also
        // ends the recursion below.
        if (last == std::string::npos)
        {
            error = ToolReport(command, run);
            return result;
        }
        // May climb several levels, up to the first key that opens. A missing parent lists no
        // subkeys, so the key counts as missing too; a failure higher up arrives through the same
        // error.
        RegistryKey parent = ReadRegistryKey(prefix, key.substr(0, last), error);
        const std::string name = LowerAscii(key.substr(last + 1));
        for (const std::string &subkey : parent.subkeys)
        {
            // Subkeys are full names, so their last parts are compared, in lower case because
            // registry names ignore case.
            if (LowerAscii(subkey.substr(subkey.rfind('\\') + 1)) == name)
                error = "reg cannot open " + key + ", which its parent lists: " + ToolReport(command, run);
        }
        return result;
    }
    if (!run.Succeeded())
    {
        error = ToolReport(command, run);
        return result;
    }
    result.exists = true;
    const std::string indent = "    ";
    for (const std::string &line : Lines(run.output))
    {
        if (line.rfind("HKEY_", 0) == 0)
        {
            // reg prints the queried key's own name as a heading as well; that line must not count
            // as a subkey.
            if (LowerAscii(line) != LowerAscii(key) && (line.size() > key.size())) result.subkeys.push_back(line);
            continue;
        }
        if (line.rfind(indent, 0) != 0) continue;
        // "    Name    REG_TYPE    Value", the value possibly empty
        size_t type = line.find(indent + "REG_", indent.size());
        if (type == std::string::npos) continue;
        std::string name = line.substr(indent.size(), type - indent.size());
        // In "    Version    REG_SZ    1.2.0" type is 11, the search starts at 15, finds the
        // blanks at 21, and the value begins at 25.
        size_t value = line.find(indent, type + indent.size());
        result.values[name] = (value == std::string::npos) ? "" : line.substr(value + indent.size());
    }
    return result;
}

namespace
{

// A "quoted" string of a .reg file from its opening quote on, with \\ and \" as one
// character; the position after its closing quote in end
std::string RegQuoted(const std::string &line, size_t start, size_t &end)
{
    std::string text;
    size_t i = start + 1;
    for (; (i < line.size()) && (line[i] != '"'); i++)
    {
        if ((line[i] == '\\') && (i + 1 < line.size())) i++;
        text += line[i];
    }
    // For "Path"="C:\\x" read from position 0 the text is Path and end is 6, the position of the
    // equals sign.
    end = i + 1;
    return text;
}

}  // namespace

std::map<std::string, std::string> RegistryStrings(const std::string &prefix, const std::string &key,
                                                   const std::string &workFile, std::string &error)
{
    std::map<std::string, std::string> values;
    // reg.exe needs the file's Windows name, while ReadFile below opens the same file under its
    // own path here.
    std::string windowsFile = WindowsPath(prefix, workFile, error);
    if (windowsFile.empty()) return values;
    // With /y reg overwrites an existing file instead of asking, which nobody here could answer.
    std::vector<std::string> command = { "wine", "reg", "export", key, windowsFile, "/y" };
    ToolRun run = RunTool(nullptr, command, HeadlessWineEnvironment(prefix), 60.0);
    if (!run.Succeeded())
    {
        error = ToolReport(command, run);
        return values;
    }
    std::string text;
    // UTF-16 with a byte order mark, as reg export writes it
    bool read = Recode(ReadFile(workFile), "UTF-16", "UTF-8", text);
    // Removed before the result is looked at, so a failed conversion leaves no export behind
    // either.
    std::filesystem::remove(workFile);
    if (!read)
    {
        error = "reg export of " + key + " wrote no UTF-16 text";
        return values;
    }
    // The key's own section only, not its subkeys'
    bool inKey = false;
    for (std::string line : Lines(text))
    {
        if (!line.empty() && (line.back() == '\r')) line.pop_back();
        if (!line.empty() && (line[0] == '['))
        {
            // The whole heading is compared, brackets included, so a subkey's longer heading
            // switches reading off again. As in ReadRegistryKey the key must have its root written
            // out.
            inKey = (LowerAscii(line) == LowerAscii("[" + key + "]"));
            continue;
        }
        // Named values start with a quote; the key's default value, written with @, is passed over
        // here.
        if (!inKey || line.empty() || (line[0] != '"')) continue;
        size_t end = 0;
        std::string name = RegQuoted(line, 0, end);
        // String data alone has a quote right after the equals sign; dword: and hex: values are
        // left out.
        if ((line.compare(end, 2, "=\"") != 0)) continue;
        // end still points at the equals sign, so the value's opening quote is at end + 1: in the
        // line "Path"="C:\\x" that is 7, and the value reads C:\x.
        values[name] = RegQuoted(line, end + 1, end);
    }
    return values;
}

std::set<std::string> RegistryMentions(const std::string &prefix, const std::vector<std::string> &words)
{
    std::set<std::string> found;
    for (const char *file : { "system.reg", "user.reg", "userdef.reg" })
    {
        std::string section;
        // A registry file that is not there reads as empty text and adds nothing.
        for (const std::string &line : Lines(ReadFile(prefix + "/" + file)))
        {
            if (!line.empty() && (line[0] == '['))
            {
                // "[Software\\Halvernook] 1766372400": the time it was written is no part of it
                section = line.substr(0, line.find("] ") + 1);
            }
            else if (line.empty() || (line[0] == '#'))
            {
                continue;
            }
            // A key's heading falls through to here like a value line, so a key is found by its
            // name even when it holds no values.
            std::string lower = LowerAscii(line);
            for (const std::string &word : words)
            {
                if (lower.find(LowerAscii(word)) == std::string::npos) continue;
                // A value line is stored with its key in front, since alone it would not say where
                // it stands. The set keeps a line that matches several words once.
                found.insert((line[0] == '[') ? section : section + " " + line);
            }
        }
    }
    return found;
}

bool Recode(const std::string &text, const std::string &from, const std::string &to, std::string &recoded)
{
    // iconv_open takes the target first and the source second, the reverse of this function's
    // parameters.
    iconv_t converter = iconv_open(to.c_str(), from.c_str());
    if (converter == (iconv_t)-1) return false;
    // iconv wants a pointer to writable characters, hence the copy.
    std::string input = text;
    // Room for the worst case of these character sets: one byte to four
    std::string output(4 * text.size() + 4, '\0');
    char *in = input.data();
    char *out = output.data();
    size_t inLeft = input.size(), outLeft = output.size();
    size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    // An invalid or unmappable character gives -1, and so does a sequence cut off at the end.
    // recoded stays as it was in these cases.
    if ((done == (size_t)-1) || (inLeft != 0)) return false;
    // The length comes from the room left over and not from a terminating zero, because UTF-16
    // text is full of zero bytes.
    recoded = output.substr(0, output.size() - outLeft);
    return true;
}

std::string PackedProductCode(const std::string &productCode)
{
    std::string hex;
    for (char c : productCode)
    {
        if (std::isxdigit((unsigned char)c)) hex += (char)std::toupper((unsigned char)c);
    }
    // Braces and dashes are gone by now; a product code has exactly 32 hex digits, and the fixed
    // positions below depend on it.
    if (hex.size() != 32) return "";
    // The first three groups reversed whole, the last eight bytes each with its two digits swapped
    std::string packed(hex.rbegin() + 24, hex.rend());
    packed += std::string(hex.rbegin() + 20, hex.rbegin() + 24);
    packed += std::string(hex.rbegin() + 16, hex.rbegin() + 20);
    for (size_t i = 16; i < 32; i += 2)
    {
        packed += hex[i + 1];
        packed += hex[i];
    }
    return packed;
}

ShellLink ReadShellLink(const std::string &path)
{
    // lnkinfo (liblnk-utils) prints the link's fields as "\tName\t\t: value" lines
    ShellLink link;
    ToolRun run = RunTool(nullptr, { "lnkinfo", path });
    // Without the heading the output describes no shortcut, and the link goes back with valid
    // still false.
    if (!run.Succeeded() || (run.output.find("Windows Shortcut information:") == std::string::npos)) return link;
    std::map<std::string, std::string> fields;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
    {
        size_t colon = line.find(": ");
        size_t name = line.find_first_not_of('\t');
        // Drops headings and blank lines, which have no ": " behind a name.
        if ((colon == std::string::npos) || (name == std::string::npos) || (name > colon)) continue;
        size_t nameEnd = line.find_last_not_of(" \t", colon - 1);
        // Debian 13's lnkinfo (20240423) writes each backslash twice, Debian 12's
        // (20181227) once; a local path never holds two in a row
        std::string value = line.substr(colon + 2);
        // Searching on from at + 1 passes the backslash that was kept, so each pair shrinks to
        // one.
        for (size_t at = value.find("\\\\"); at != std::string::npos; at = value.find("\\\\", at + 1))
            value.erase(at, 1);
        // emplace keeps the first value when a name is printed twice.
        fields.emplace(line.substr(name, nameEnd - name + 1), value);
    }
    // Looking up a field that lnkinfo did not print gives "", and an absent icon index therefore
    // 0; valid says that the link was read, not that it has every field.
    link.target = fields["Local path"];
    link.workingDir = fields["Working directory"];
    link.iconLocation = fields["Icon location"];
    link.iconIndex = std::atoi(fields["Icon index"].c_str());
    link.description = fields["Description"];
    link.valid = true;
    return link;
}

namespace
{

// winepath --unix or --windows: the path as the other side names it
std::string Winepath(const std::string &prefix, const char *direction, const std::string &path, std::string &error)
{
    std::vector<std::string> command = { "winepath", direction, path };
    ToolRun run = RunTool(nullptr, command, HeadlessWineEnvironment(prefix), 60.0);
    std::vector<std::string> lines = Lines(run.output);
    // The path is the first line of output. An empty one counts as a failure, so callers can test
    // the result for "" alone.
    if (run.Succeeded() && !lines.empty() && !lines[0].empty()) return lines[0];
    error = ToolReport(command, run);
    return "";
}

}  // namespace

std::string UnixPath(const std::string &prefix, const std::string &windowsPath, std::string &error)
{
    return Winepath(prefix, "--unix", windowsPath, error);
}

std::string WindowsPath(const std::string &prefix, const std::string &unixPath, std::string &error)
{
    return Winepath(prefix, "--windows", unixPath, error);
}

// Empty items are skipped, unlike in Split: "1..2" split at '.' gives 1 and 2. An item that does
// not start with a number counts as 0.
std::vector<int> Numbers(const std::string &text, char separator)
{
    std::vector<int> numbers;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, separator))
    {
        if (!item.empty()) numbers.push_back(std::atoi(item.c_str()));
    }
    return numbers;
}

}  // namespace e2e
