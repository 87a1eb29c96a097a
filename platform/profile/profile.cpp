/*
 * Reads and edits INI files one call at a time, with nothing cached between calls. A read resolves
 * the path, loads the whole file, splits it into lines and finds the first matching key in the
 * first matching section. An edit does the same, then changes the list of lines and writes the
 * whole list back, so the lines it does not touch survive. The public calls that open files hold
 * fileMutex for the read and the write together; the helpers take no lock and rely on that.
 */
#include "profile.h"

#include "platform/prefix/prefix.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace vistrel::profile {

namespace {

// Serialises read-modify-write cycles of this process; the atomic rename keeps readers of other
// processes from ever seeing half a file.
std::mutex fileMutex;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

struct Lines {
    std::vector<std::string> lines;
    bool crlf = false;
};

// A final line end adds no empty line, so "a\nb\n" and "a\nb" both give two lines; Store then ends
// each line, the last one too. A single CRLF marks the whole file as CRLF, so a file with mixed
// line ends comes out uniform.
Lines Split(const std::string& content) {
    Lines out;
    size_t start = 0;
    while (start < content.size()) {
        size_t nl = content.find('\n', start);
        size_t end = nl == std::string::npos ? content.size() : nl;
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            out.crlf = true;
        }
        out.lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// "[name]" -> name (trimmed); nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

// "key = value" -> key; nullopt for comments and lines without '='.
std::optional<std::string_view> KeyName(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') return std::nullopt;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return Trim(t.substr(0, eq));
}

// Needs a line for which KeyName gave a key, so that '=' is there. Blanks are trimmed before the
// quotes come off, so blanks inside quotes survive: k = " a " reads as a with a blank on each
// side.
std::string_view ValueOf(std::string_view line) {
    std::string_view v = Trim(line.substr(line.find('=') + 1));
    // A value written in matching quotes reads without them.
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        v = v.substr(1, v.size() - 2);
    return v;
}

struct Position {
    std::optional<size_t> section; // line index of the section header
    size_t sectionEnd = 0;         // index after the section's last key line
    std::optional<size_t> key;     // line index of the key
};

// Once p.section is set, no later header can turn inside on again, so a repeated section is
// ignored. sectionEnd moves only past key lines: with [a], x=1, an empty line and [b] at 0 to 3 it
// ends at 2, and a new key goes right below x=1 instead of after the empty line.
Position Find(const Lines& f, std::string_view section, std::string_view key) {
    Position p;
    std::string_view sec = Trim(section), k = Trim(key);
    bool inside = false;
    for (size_t i = 0; i < f.lines.size(); ++i) {
        if (auto name = SectionName(f.lines[i])) {
            inside = !p.section && EqualNoCase(*name, sec);
            if (inside) {
                p.section = i;
                p.sectionEnd = i + 1;
            }
            continue;
        }
        if (!inside) continue;
        if (auto name = KeyName(f.lines[i])) {
            p.sectionEnd = i + 1;
            if (!p.key && EqualNoCase(*name, k)) p.key = i;
        }
    }
    return p;
}

// Expects the caller to hold fileMutex. A file that cannot be read gives nullopt just as a missing
// key does, while a key with nothing after '=' gives an empty string.
std::optional<std::string> Lookup(std::string_view file, std::string_view section, std::string_view key) {
    std::string content;
    if (!prefix::ReadWholeFile(ResolveFile(file), content)) return std::nullopt;
    Lines f = Split(content);
    Position p = Find(f, section, key);
    if (!p.key) return std::nullopt;
    return std::string(ValueOf(f.lines[*p.key]));
}

bool Store(const fs::path& path, const Lines& f) {
    std::string out;
    for (const auto& l : f.lines) {
        out += l;
        out += f.crlf ? "\r\n" : "\n";
    }
    std::string err;
    if (!prefix::AtomicWriteFile(path, out, &err)) {
        std::fprintf(stderr, "profile: %s\n", err.c_str());
        return false;
    }
    return true;
}

} // namespace

// One separator or colon is enough to make the name a path, so C:x.ini is mapped while x.ini goes
// to the Windows folder.
fs::path ResolveFile(std::string_view file) {
    if (file.find_first_of("\\/:") == std::string_view::npos) return prefix::WindowsDir() / std::string(file);
    return prefix::MapPath(file);
}

int GetInt(std::string_view file, std::string_view section, std::string_view key, int fallback) {
    std::lock_guard lock(fileMutex);
    auto v = Lookup(file, section, key);
    if (!v) return fallback;
    std::string_view s = Trim(*v);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    long long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        // n is at most INT_MAX before this step, so n * 10 + 9 fits a long long. The clamp acts
        // before the sign: "-99999999999" stops at 2147483647 and returns -2147483647.
        n = n * 10 + (c - '0');
        if (n > INT_MAX) {
            n = INT_MAX; // out of range: the largest value rather than a wrapped one
            break;
        }
    }
    return static_cast<int>(negative ? -n : n);
}

std::string GetString(std::string_view file, std::string_view section, std::string_view key,
                      std::string_view fallback) {
    std::lock_guard lock(fileMutex);
    auto v = Lookup(file, section, key);
    return v ? *v : std::string(fallback);
}

bool WriteString(std::string_view file, std::string_view section, std::string_view key,
                 std::string_view value) {
    // A line end inside a name or value would make lines of its own.
    auto oneLine = [](std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; };
    if (!oneLine(section) || !oneLine(key) || !oneLine(value) || Trim(key).empty() ||
        key.find('=') != std::string_view::npos)
        return false;
    std::lock_guard lock(fileMutex);
    fs::path path = ResolveFile(file);
    std::string content;
    std::error_code ec;
    // A file that does not exist passes this test and is created below. One that exists but cannot
    // be read must stop here, or the save would replace all its lines with this single key.
    if (!prefix::ReadWholeFile(path, content) && fs::exists(path, ec)) {
        std::fprintf(stderr, "profile: cannot read %s; not writing it\n", path.c_str());
        return false;
    }
    Lines f = Split(content);
    Position p = Find(f, section, key);
    std::string keyName(Trim(key));
    if (p.key) {
        // Keep the key's spelling as the file has it.
        keyName = std::string(*KeyName(f.lines[*p.key]));
        // keyName had to be copied first: KeyName returns a view into the very line that is
        // replaced here.
        f.lines[*p.key] = keyName + "=" + std::string(value);
    } else if (p.section) {
        f.lines.insert(f.lines.begin() + static_cast<std::ptrdiff_t>(p.sectionEnd),
                       keyName + "=" + std::string(value));
    } else {
        // An empty line sets the new section off from what precedes it, unless the file has no
        // lines or already ends in a blank one.
        if (!f.lines.empty() && !Trim(f.lines.back()).empty()) f.lines.emplace_back();
        f.lines.push_back("[" + std::string(Trim(section)) + "]");
        f.lines.push_back(keyName + "=" + std::string(value));
    }
    return Store(path, f);
}

bool DeleteKey(std::string_view file, std::string_view section, std::string_view key) {
    std::lock_guard lock(fileMutex);
    fs::path path = ResolveFile(file);
    std::string content;
    if (!prefix::ReadWholeFile(path, content)) return true;
    Lines f = Split(content);
    Position p = Find(f, section, key);
    if (!p.key) return true;
    f.lines.erase(f.lines.begin() + static_cast<std::ptrdiff_t>(*p.key));
    return Store(path, f);
}

} // namespace vistrel::profile
