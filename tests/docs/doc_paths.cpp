// The docs name only what a clone has: every link and every path in code spans of
// README.md and docs/*.md that points into the repository must be there, and none
// may lead out of it (a clone has nothing beside itself); a link's #anchor into a
// Markdown file must be one of its headings. Paths under build/ are what the build
// makes, and spans with placeholders or patterns are not paths.
//
// usage: halvernook_doc_paths REPOSITORY-ROOT

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

std::string ReadText(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether path, lexically resolved, stays inside root
bool Inside(const fs::path &root, const fs::path &path)
{
    fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
    return !relative.empty() && (*relative.begin() != "..");
}

// A word of a code span as a path into the repository: it starts with one of the
// repository's own top-level names and a slash, or leads out with ../
bool LooksLikeRepositoryPath(const std::string &word, const std::set<std::string> &topLevel)
{
    if (word.rfind("../", 0) == 0) return true;
    size_t slash = word.find('/');
    if ((slash == std::string::npos) || (slash == 0)) return false;
    return topLevel.count(word.substr(0, slash)) == 1;
}

// The targets of Markdown links, "](target)", a target with no blank in it
std::vector<std::string> LinkTargets(const std::string &text)
{
    std::vector<std::string> targets;
    for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 1))
    {
        size_t close = text.find_first_of(") \t\r\n", at + 2);
        if ((close != std::string::npos) && (text[close] == ')') && (close > at + 2))
            targets.push_back(text.substr(at + 2, close - at - 2));
    }
    return targets;
}

// The code spans, "`code`", each on one line
std::vector<std::string> CodeSpans(const std::string &text)
{
    std::vector<std::string> spans;
    size_t at = text.find('`');
    while (at != std::string::npos)
    {
        size_t close = text.find_first_of("`\n", at + 1);
        if ((close != std::string::npos) && (text[close] == '`') && (close > at + 1))
        {
            spans.push_back(text.substr(at + 1, close - at - 1));
            at = text.find('`', close + 1);
        }
        else
            at = text.find('`', at + 1);
    }
    return spans;
}

// The anchors the forge makes of a document's headings: lower case, spaces to
// hyphens, punctuation dropped (the multiplication sign and dashes among it), a
// repeated heading numbered -1, -2, ...; lines in fenced code are no headings
std::set<std::string> HeadingAnchors(const std::string &text)
{
    std::set<std::string> anchors;
    std::istringstream lines(text);
    std::string line;
    bool fenced = false;
    while (std::getline(lines, line))
    {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced || (line.rfind("#", 0) != 0)) continue;
        size_t start = line.find_first_not_of('#');
        if ((start == std::string::npos) || (line[start] != ' ')) continue;
        std::string anchor;
        const std::string heading = line.substr(start + 1);
        for (size_t i = 0; i < heading.size(); i++)
        {
            unsigned char c = (unsigned char)heading[i];
            if (heading.compare(i, 2, "\xc3\x97") == 0 || heading.compare(i, 3, "\xe2\x80\x93") == 0 ||
                heading.compare(i, 3, "\xe2\x80\x94") == 0)
            {
                i += (c == 0xc3) ? 1 : 2;
                continue;
            }
            if ((c >= 0x80) || std::isalnum(c) || (c == '_') || (c == '-'))
                anchor += (char)std::tolower(c);
            else if (c == ' ')
                anchor += '-';
        }
        std::string unique = anchor;
        for (int n = 1; anchors.count(unique) == 1; n++) unique = anchor + "-" + std::to_string(n);
        anchors.insert(unique);
    }
    return anchors;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " REPOSITORY-ROOT\n";
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]).lexically_normal();

    // The names a repository path starts with; the build's own folders are outputs
    std::set<std::string> topLevel;
    for (const auto &entry : fs::directory_iterator(root))
    {
        std::string name = entry.path().filename().string();
        if ((name.rfind("build", 0) != 0) && (name != ".git")) topLevel.insert(name);
    }

    std::vector<fs::path> documents = { root / "README.md" };
    for (const auto &entry : fs::directory_iterator(root / "docs"))
    {
        if (entry.path().extension() == ".md") documents.push_back(entry.path());
    }

    int problems = 0;
    auto report = [&](const fs::path &document, const std::string &what, const std::string &path)
    {
        std::cerr << fs::relative(document, root).string() << ": " << what << ": " << path << "\n";
        problems++;
    };

    for (const fs::path &document : documents)
    {
        const std::string text = ReadText(document);
        for (std::string target : LinkTargets(text))
        {
            if ((target.find("://") != std::string::npos) || (target.rfind("mailto:", 0) == 0)) continue;
            size_t hash = target.find('#');
            std::string anchor = (hash == std::string::npos) ? "" : target.substr(hash + 1);
            target = target.substr(0, hash);
            fs::path resolved = target.empty() ? document : document.parent_path() / target;
            if (!Inside(root, resolved))
                report(document, "link out of the repository", target);
            else if (!fs::exists(resolved))
                report(document, "link to nothing", target);
            else if (!anchor.empty() && (resolved.extension() == ".md") &&
                     (HeadingAnchors(ReadText(resolved)).count(anchor) == 0))
                report(document, "link to no heading", target + "#" + anchor);
        }
        for (const std::string &code : CodeSpans(text))
        {
            std::istringstream words(code);
            std::string word;
            while (words >> word)
            {
                // Punctuation around a path in a command, and a line number after it
                while (!word.empty() && std::string(",;:)\"'").find(word.back()) != std::string::npos) word.pop_back();
                word = word.substr(0, word.find(':'));
                if (!LooksLikeRepositoryPath(word, topLevel)) continue;
                if (word.find_first_of("*<>{}$[]|?") != std::string::npos) continue;
                fs::path resolved = root / word;
                if (!Inside(root, resolved))
                    report(document, "path out of the repository", word);
                else if (!fs::exists(resolved))
                    report(document, "path to nothing", word);
            }
        }
    }
    if (problems == 0)
        std::cout << documents.size() << " documents: every path and heading they name is in the repository\n";
    return (problems == 0) ? 0 : 1;
}
