/*
 * Keeps each registry root as a Hive in memory, backed by one text file. Open gets the hive from a
 * cache shared by the process, which reloads it when the file changed and nothing is unsaved, and
 * returns a Key holding the hive and a path. Reads and writes through the Key lock the hive and
 * look the path up anew, so a reload between two calls leaves no dangling pointer. Writes only set
 * dirty; Flush or Close turns the whole map back into text. Where both locks are needed, the cache
 * mutex is taken before the hive's.
 */
#include "registry.h"

#include "platform/clock/clock.h"
#include "platform/prefix/prefix.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace vistrel::registry {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

const char* RootName(Root r) {
    return r == Root::Hklm ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

const char* RootFile(Root r) {
    return r == Root::Hklm ? "HKLM.reg" : "HKCU.reg";
}

// "\SOFTWARE\\ZOVA/Vistrel\" -> "SOFTWARE\ZOVA\Vistrel": one backslash between parts, none around.
std::string NormalisePath(std::string_view path) {
    std::string out;
    bool pendingSep = false;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            // A separator is only noted here and written when another character follows. Leading
            // ones are dropped because out is still empty, runs collapse into one, and a trailing
            // one is never written: "\A\\B/" becomes "A\B".
            pendingSep = !out.empty();
            continue;
        }
        if (pendingSep) out.push_back('\\');
        pendingSep = false;
        out.push_back(c);
    }
    return out;
}

struct FileStamp {
    fs::file_time_type time{};
    uintmax_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

// A missing file gives nullopt, which equals the stamp of a hive loaded without a file, so GetHive
// does not reload such a hive on every call.
std::optional<FileStamp> StampOf(const fs::path& file) {
    std::error_code ec;
    FileStamp s;
    s.time = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    s.size = fs::file_size(file, ec);
    if (ec) return std::nullopt;
    return s;
}

} // namespace

struct Value {
    enum class Type { Dword, String, Other };
    std::string name; // as stored; "" is the default value "@"
    Type type = Type::String;
    uint32_t dword = 0;
    std::string text; // the string, or for Other the data text after '=' kept verbatim
};

struct KeyData {
    std::string path; // as created
    std::vector<Value> values;

    // The pointer goes into the values vector, so it holds only until a value is added or removed.
    Value* Find(std::string_view name) {
        for (auto& v : values)
            if (EqualNoCase(v.name, name)) return &v;
        return nullptr;
    }
};

// mu guards the contents, and the callers lock it: the methods here do not, and one thread must
// not lock a std::mutex twice.
struct Hive {
    std::mutex mu;
    Root root = Root::Hkcu;
    fs::path file;
    std::map<std::string, KeyData> keys; // by lower-case path; parents sort before children
    bool dirty = false;
    bool damaged = false;    // the file had lines we could not read: keep a copy before replacing it
    bool unreadable = false; // the file exists but could not be read: never replace it
    std::optional<FileStamp> stamp;

    void Load();
    bool Save();
    KeyData& Make(std::string_view path);
    bool Exists(const std::string& lowerPath) const;
};

namespace {

// ---- Parsing -----------------------------------------------------------------------------------------

// Reads a quoted text starting at s[pos] == '"'. Returns the position after the closing quote, or npos
// when the quote is not closed (out then holds everything up to the end of the line).
size_t ReadQuoted(std::string_view s, size_t pos, std::string& out) {
    out.clear();
    for (size_t i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') return i + 1;
        if (c == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            switch (n) {
            case '\\':
                out.push_back('\\');
                break;
            case '"':
                out.push_back('"');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            default:
                // Not an escape we write: keep both characters rather than lose one.
                out.push_back('\\');
                out.push_back(n);
            }
            continue;
        }
        out.push_back(c);
    }
    return std::string_view::npos;
}

// The reverse of ReadQuoted. Line ends must become escapes because Load takes the file line by
// line; a raw one would cut the value in two.
std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Eight hex digits are the most 32 bits can hold, so the size check rules out overflow. For "1f" v
// is 1, then 1 * 16 + 15 = 31. out is set only on success.
bool ParseDword(std::string_view hex, uint32_t& out) {
    if (hex.empty() || hex.size() > 8) return false;
    uint32_t v = 0;
    for (char c : hex) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    out = v;
    return true;
}

// Parses one value line into v. False when the line is not a value line we can read; damaged is set
// when the line was read only in part.
bool ParseValueLine(std::string_view line, Value& v, bool& damaged) {
    size_t pos;
    if (line.front() == '@') {
        v.name.clear();
        pos = 1;
    } else if (line.front() == '"') {
        pos = ReadQuoted(line, 0, v.name);
        if (pos == std::string_view::npos) return false;
    } else {
        return false;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') return false;
    std::string_view data = Trim(line.substr(pos + 1));
    if (data.empty()) return false;
    if (data.front() == '"') {
        size_t end = ReadQuoted(data, 0, v.text);
        // An unclosed quote, or text after the closing one, still yields the value read so far;
        // damaged makes Save copy the file first.
        if (end == std::string_view::npos || !Trim(data.substr(end)).empty()) damaged = true;
        v.type = Value::Type::String;
        return true;
    }
    if (data.size() > 6 && EqualNoCase(data.substr(0, 6), "dword:")) {
        if (!ParseDword(Trim(data.substr(6)), v.dword)) return false;
        v.type = Value::Type::Dword;
        return true;
    }
    if (data.size() > 3 && EqualNoCase(data.substr(0, 3), "hex")) {
        // Binary and the other typed forms: kept as they are, so a save writes them back unchanged.
        v.type = Value::Type::Other;
        v.text = std::string(data);
        return true;
    }
    return false;
}

} // namespace

// Drops everything held in memory, so it must not run on a hive with unsaved changes. A missing
// file returns early and leaves an empty hive that does not count as damaged.
void Hive::Load() {
    keys.clear();
    dirty = damaged = unreadable = false;
    stamp.reset();
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    std::string content;
    if (!prefix::ReadWholeFile(file, content)) {
        unreadable = true;
        std::fprintf(stderr, "registry: cannot read %s; it will not be replaced\n", file.c_str());
        return;
    }
    stamp = StampOf(file);

    // Split into lines, joining the continuation lines of long hex data ("hex:01,02,\").
    std::vector<std::string> lines;
    std::string pending;
    size_t start = 0;
    while (start <= content.size()) {
        size_t nl = content.find('\n', start);
        std::string_view raw(content.data() + start, (nl == std::string::npos ? content.size() : nl) - start);
        std::string_view t = Trim(raw);
        if (!pending.empty()) {
            pending += std::string(t);
        } else {
            pending = std::string(t);
        }
        if (!pending.empty() && pending.back() == '\\' && pending.find("=hex") != std::string::npos)
            pending.pop_back();
        else {
            lines.push_back(std::move(pending));
            pending.clear();
        }
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    if (!pending.empty()) lines.push_back(std::move(pending));

    const std::string rootPrefix = Lower(RootName(root));
    // Stays valid while Make adds keys, since std::map does not move its elements. It is null
    // after a section that was refused, so the values below that section are refused too.
    KeyData* current = nullptr;
    bool sawHeader = false;
    bool first = true;
    for (const std::string& l : lines) {
        std::string_view line = l;
        if (line.empty() || line.front() == ';') continue;
        // Only the first line that is neither empty nor a comment can be the header. Any other
        // first line is parsed as usual, and the hive counts as damaged at the end.
        if (first) {
            first = false;
            if (line == "REGEDIT4" || line == "Windows Registry Editor Version 5.00") {
                sawHeader = true;
                continue;
            }
        }
        if (line.front() == '[') {
            current = nullptr;
            if (line.back() != ']') {
                damaged = true;
                continue;
            }
            std::string_view name = line.substr(1, line.size() - 2);
            std::string lowerName = Lower(name);
            // The second test stops a longer name with the same beginning, such as
            // HKEY_CURRENT_USERS for HKEY_CURRENT_USER. Make drops the backslash left at the front
            // of the rest.
            if (lowerName.compare(0, rootPrefix.size(), rootPrefix) != 0 ||
                (name.size() > rootPrefix.size() && name[rootPrefix.size()] != '\\')) {
                damaged = true; // another root, or a deletion entry: not ours to keep
                continue;
            }
            current = &Make(name.substr(rootPrefix.size()));
            continue;
        }
        Value v;
        bool partly = false;
        if (!current || !ParseValueLine(line, v, partly)) {
            damaged = true;
            continue;
        }
        if (partly) damaged = true;
        // A repeated name keeps the place of the first and takes the data and spelling of the
        // last.
        if (Value* old = current->Find(v.name))
            *old = std::move(v);
        else
            current->values.push_back(std::move(v));
    }
    if (!sawHeader) damaged = true;
    if (damaged)
        std::fprintf(stderr, "registry: %s is damaged; what could be read is used, a copy is kept on save\n",
                     file.c_str());
}

// Writes out the whole hive, with mu held by the caller. On failure dirty and damaged keep their
// values, so the next Flush tries again, copy included.
bool Hive::Save() {
    if (unreadable) return false;
    std::error_code ec;
    if (damaged && fs::exists(file, ec)) {
        std::tm t = clock::LocalTime();
        char when[32];
        std::snprintf(when, sizeof when, "%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        fs::path copy = file.string() + ".damaged-" + when;
        for (int n = 2; fs::exists(copy, ec); ++n)
            copy = file.string() + ".damaged-" + when + "-" + std::to_string(n);
        // The copy comes before the write because the write loses the lines that were not
        // understood. If it fails, the save is given up and the file stays as it is.
        fs::copy_file(file, copy, ec);
        if (ec) {
            std::fprintf(stderr, "registry: cannot keep a copy of damaged %s (%s); not saving\n",
                         file.c_str(), ec.message().c_str());
            return false;
        }
        std::fprintf(stderr, "registry: the damaged hive was kept as %s\n", copy.c_str());
    }
    std::string out = "REGEDIT4\n";
    for (const auto& [lower, key] : keys) {
        out += "\n[";
        out += RootName(root);
        if (!key.path.empty()) out += "\\" + key.path;
        out += "]\n";
        for (const Value& v : key.values) {
            out += v.name.empty() ? std::string("@") : Quote(v.name);
            out += '=';
            switch (v.type) {
            case Value::Type::Dword: {
                char buf[16];
                // Zero-padded to eight digits: 31 gives dword:0000001f, 14 characters plus the
                // terminator in 16 bytes.
                std::snprintf(buf, sizeof buf, "dword:%08x", v.dword);
                out += buf;
                break;
            }
            case Value::Type::String:
                out += Quote(v.text);
                break;
            case Value::Type::Other:
                out += v.text;
                break;
            }
            out += '\n';
        }
    }
    std::string err;
    // The user's hive holds the channel passwords among the settings: for the user's eyes only.
    if (!prefix::AtomicWriteFile(file, out, &err, 0600)) {
        std::fprintf(stderr, "registry: %s\n", err.c_str());
        return false;
    }
    damaged = false;
    dirty = false;
    // Taken after the write, so that GetHive does not mistake this save for a change by another
    // process.
    stamp = StampOf(file);
    return true;
}

// The result refers into keys: it survives further Make calls but not Load, which clears the map.
KeyData& Hive::Make(std::string_view path) {
    std::string norm = NormalisePath(path);
    // Every ancestor exists as a key of its own, as an exported hive lists them.
    KeyData* last = nullptr;
    size_t pos = 0;
    while (true) {
        size_t sep = norm.find('\\', pos);
        // Each part runs from the start of the path: "A\B\C" gives "A", "A\B" and "A\B\C". For the
        // last, sep is npos and substr takes everything; an empty path gives the single key "".
        std::string part = norm.substr(0, sep);
        auto [it, inserted] = keys.try_emplace(Lower(part));
        if (inserted) it->second.path = part;
        last = &it->second;
        if (sep == std::string::npos) break;
        pos = sep + 1;
    }
    return *last;
}

// The root, as an empty path, exists even in an empty hive. The search appends the backslash so
// that "soft" does not match "software"; lower_bound then gives the first path that could lie
// below.
bool Hive::Exists(const std::string& lowerPath) const {
    if (lowerPath.empty() || keys.count(lowerPath)) return true;
    auto it = keys.lower_bound(lowerPath + "\\");
    return it != keys.end() && it->first.compare(0, lowerPath.size() + 1, lowerPath + "\\") == 0;
}

namespace {

std::mutex cacheMutex;
std::map<std::string, std::shared_ptr<Hive>>& Cache() {
    static std::map<std::string, std::shared_ptr<Hive>> cache;
    return cache;
}

// The hive of root in the current prefix. A hive without unsaved changes is read again when its file
// changed on disk (another process saved it).
std::shared_ptr<Hive> GetHive(Root root) {
    fs::path file = prefix::RegistryDir() / RootFile(root);
    std::lock_guard lock(cacheMutex);
    // Keyed by the full file path, so a different prefix directory gets hives of its own.
    auto& slot = Cache()[file.string()];
    if (!slot) {
        slot = std::make_shared<Hive>();
        slot->root = root;
        slot->file = file;
        std::lock_guard hl(slot->mu);
        slot->Load();
        return slot;
    }
    std::lock_guard hl(slot->mu);
    // Unsaved changes rule out a reload, which would drop them. Otherwise an unreadable hive is
    // tried again on each call, and a file deleted since the last load gives nullopt against a
    // stamp and reloads as empty.
    if (!slot->dirty && (slot->unreadable || StampOf(file) != slot->stamp)) slot->Load();
    return slot;
}

} // namespace

std::string HiveFileName(Root root) {
    return (prefix::RegistryDir() / RootFile(root)).string();
}

// GetHive has released its locks when it returns, so mu is locked again here. An existing key is
// opened with its stored spelling and does not mark the hive dirty, even with create.
Key Open(Root root, std::string_view path, bool create) {
    Key key;
    auto hive = GetHive(root);
    std::string norm = NormalisePath(path);
    std::string lower = Lower(norm);
    std::lock_guard lock(hive->mu);
    if (hive->keys.count(lower)) {
        key.path_ = hive->keys[lower].path;
    } else if (create) {
        // The root needs no entry until a value is written to it; Make adds it then.
        if (!norm.empty()) {
            key.path_ = hive->Make(norm).path;
            hive->dirty = true;
        }
    } else if (hive->Exists(lower)) {
        key.path_ = norm;
    } else {
        return key;
    }
    key.hive_ = std::move(hive);
    key.lowerPath_ = std::move(lower);
    return key;
}

bool KeyExists(Root root, std::string_view path) {
    auto hive = GetHive(root);
    std::lock_guard lock(hive->mu);
    return hive->Exists(Lower(NormalisePath(path)));
}

Key::~Key() {
    Close();
}

// The moved-from key has a null hive_, so its destructor saves nothing.
Key::Key(Key&& other) noexcept
    : hive_(std::move(other.hive_)), path_(std::move(other.path_)), lowerPath_(std::move(other.lowerPath_)) {}

Key& Key::operator=(Key&& other) noexcept {
    // Without this test a self-move would close the key. Close first saves the hive this key was
    // on, then the members are taken over.
    if (this != &other) {
        Close();
        hive_ = std::move(other.hive_);
        path_ = std::move(other.path_);
        lowerPath_ = std::move(other.lowerPath_);
    }
    return *this;
}

ReadResult<uint32_t> Key::ReadDword(std::string_view name) const {
    ReadResult<uint32_t> r;
    if (!hive_) return r;
    std::lock_guard lock(hive_->mu);
    auto it = hive_->keys.find(lowerPath_);
    if (it == hive_->keys.end()) return r;
    if (const Value* v = it->second.Find(name)) {
        if (v->type != Value::Type::Dword) {
            r.status = ReadStatus::WrongType;
        } else {
            r.status = ReadStatus::Ok;
            r.value = v->dword;
        }
    }
    return r;
}

ReadResult<std::string> Key::ReadString(std::string_view name) const {
    ReadResult<std::string> r;
    if (!hive_) return r;
    std::lock_guard lock(hive_->mu);
    auto it = hive_->keys.find(lowerPath_);
    if (it == hive_->keys.end()) return r;
    if (const Value* v = it->second.Find(name)) {
        if (v->type != Value::Type::String) {
            r.status = ReadStatus::WrongType;
        } else {
            r.status = ReadStatus::Ok;
            r.value = v->text;
        }
    }
    return r;
}

bool Key::HasValue(std::string_view name) const {
    if (!hive_) return false;
    std::lock_guard lock(hive_->mu);
    auto it = hive_->keys.find(lowerPath_);
    return it != hive_->keys.end() && it->second.Find(name) != nullptr;
}

std::vector<std::string> Key::ValueNames() const {
    std::vector<std::string> names;
    if (!hive_) return names;
    std::lock_guard lock(hive_->mu);
    auto it = hive_->keys.find(lowerPath_);
    if (it != hive_->keys.end())
        for (const auto& v : it->second.values) names.push_back(v.name);
    return names;
}

bool Key::WriteDword(std::string_view name, uint32_t value) {
    if (!hive_) return false;
    std::lock_guard lock(hive_->mu);
    // Make rather than find: a reload may have dropped the key since Open, and this brings it back
    // with its ancestors.
    KeyData& k = hive_->Make(path_);
    Value* v = k.Find(name);
    if (!v) {
        // The type here is a placeholder that the assignments below replace, as they do for an
        // existing value. push_back may move the vector's contents, so v is taken after it.
        k.values.push_back(Value{std::string(name), Value::Type::String, 0, {}});
        v = &k.values.back();
    }
    v->type = Value::Type::Dword;
    v->dword = value;
    v->text.clear();
    hive_->dirty = true;
    return true;
}

bool Key::WriteString(std::string_view name, std::string_view value) {
    if (!hive_) return false;
    std::lock_guard lock(hive_->mu);
    KeyData& k = hive_->Make(path_);
    Value* v = k.Find(name);
    if (!v) {
        k.values.push_back(Value{std::string(name), Value::Type::String, 0, {}});
        v = &k.values.back();
    }
    v->type = Value::Type::String;
    v->dword = 0;
    v->text = std::string(value);
    hive_->dirty = true;
    return true;
}

bool Key::DeleteValue(std::string_view name) {
    if (!hive_) return false;
    std::lock_guard lock(hive_->mu);
    // Looks up without Make, so that deleting from a key that is gone does not create it. The key
    // itself stays when its last value goes.
    auto it = hive_->keys.find(lowerPath_);
    if (it == hive_->keys.end()) return false;
    auto& values = it->second.values;
    auto v =
        std::find_if(values.begin(), values.end(), [&](const Value& x) { return EqualNoCase(x.name, name); });
    if (v == values.end()) return false;
    values.erase(v);
    hive_->dirty = true;
    return true;
}

// dirty belongs to the hive, so this also saves changes made through other keys; an unchanged hive
// is not written.
bool Key::Flush() {
    if (!hive_) return true;
    std::lock_guard lock(hive_->mu);
    return !hive_->dirty || hive_->Save();
}

// Flush needs hive_, so it runs before the reset. The key is released even when the save failed;
// the cache keeps the hive and its dirty flag, so a later Flush through another key of that hive
// tries again.
bool Key::Close() {
    bool ok = Flush();
    hive_.reset();
    path_.clear();
    lowerPath_.clear();
    return ok;
}

} // namespace vistrel::registry
