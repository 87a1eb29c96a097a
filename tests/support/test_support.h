// Shared fixtures for the test programs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vistrel::test {

// Points $VISTREL_PREFIX (and $XDG_RUNTIME_DIR) at a fresh temporary folder for the lifetime of the
// object, and removes it afterwards.
class TempPrefix {
public:
    TempPrefix();
    ~TempPrefix();
    TempPrefix(const TempPrefix&) = delete;
    TempPrefix& operator=(const TempPrefix&) = delete;
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::string oldPrefix_, oldRuntime_;
    bool hadPrefix_ = false, hadRuntime_ = false;
};

// The application directory of the build tree (<build>/app), where the programs and resources are.
std::filesystem::path AppDir();
// The source tree's root.
std::filesystem::path SourceDir();

// Runs a program with the arguments and waits for it: its exit code, -1 when it did not end within
// `timeoutMs` (it is killed), -2 when it did not end normally or could not start. A plain fork and exec,
// which the thread checker follows (a child sharing the parent's memory until exec confuses it).
int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
               int timeoutMs = 10000);

// What a shell command prints on its standard output (popen), for tests that read outside tools' answers.
std::string CommandOutput(const std::string& command);

} // namespace vistrel::test
