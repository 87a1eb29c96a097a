// Typed keys and values, kept per hive in a REGEDIT4 text file of the prefix:
//   HKEY_LOCAL_MACHINE -> <prefix>/registry/HKLM.reg,  HKEY_CURRENT_USER -> <prefix>/registry/HKCU.reg
//
// Key paths and value names compare without regard to case and keep the case they were created with.
// Writes change the hive in memory; Key::Close() (also run by the destructor) saves the hive when it was
// changed, atomically (temporary file + rename). Every hive has its own mutex, so keys may be used from
// any thread.
//
// A damaged hive file is read leniently: every line that parses is kept, and before the first save
// replaces such a file the original is copied to "<hive>.reg.damaged-<YYYYMMDD-HHMMSS>", so whatever
// the reader could not make sense of stays where the user can still read it. A hive file that exists
// but cannot be read at all is never overwritten.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::registry {

enum class Root { Hklm, Hkcu };

enum class ReadStatus {
    Ok,        // the value exists with the asked type; value holds it
    Missing,   // no such value (or the key is not open)
    WrongType, // the value exists but holds another type
};

template <typename T>
struct ReadResult {
    ReadStatus status = ReadStatus::Missing;
    T value{};
    bool Ok() const { return status == ReadStatus::Ok; }
    // The value when it was read, else the given default.
    T ValueOr(T fallback) const { return Ok() ? value : fallback; }
};

struct Hive;

class Key {
public:
    Key() = default;
    ~Key();
    Key(Key&& other) noexcept;
    Key& operator=(Key&& other) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    bool IsOpen() const { return hive_ != nullptr; }
    explicit operator bool() const { return IsOpen(); }
    // The key's path as stored, without the root ("SOFTWARE\ZOVA\Vistrel").
    const std::string& Path() const { return path_; }

    ReadResult<uint32_t> ReadDword(std::string_view name) const;
    ReadResult<std::string> ReadString(std::string_view name) const;
    // True when the value exists, whatever its type.
    bool HasValue(std::string_view name) const;
    // Value names in stored order and case.
    std::vector<std::string> ValueNames() const;

    // Writes replace a value of any type. False when the key is not open.
    bool WriteDword(std::string_view name, uint32_t value);
    bool WriteString(std::string_view name, std::string_view value);
    // False when the value did not exist.
    bool DeleteValue(std::string_view name);

    // Saves the hive when this or another key of it changed it since the last save. False when the
    // save failed (the values stay in memory and the next Close/Flush tries again).
    bool Flush();
    // Flush, then release the key. Closing a closed key does nothing and returns true.
    bool Close();

private:
    friend Key Open(Root, std::string_view, bool);
    std::shared_ptr<Hive> hive_;
    std::string path_;
    std::string lowerPath_;
};

// Opens the key at path ("\SOFTWARE\ZOVA\Vistrel" or "SOFTWARE/ZOVA/Vistrel"; both separators and a
// leading one are accepted) under root. Without create, a key that does not exist gives a closed key.
// With create, missing keys along the path are made. An empty path opens the root itself.
Key Open(Root root, std::string_view path, bool create);

// True when the key exists.
bool KeyExists(Root root, std::string_view path);

// The hive file of a root in the current prefix.
std::string HiveFileName(Root root);

} // namespace vistrel::registry
