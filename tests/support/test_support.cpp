/*
 * Gives tests a private environment and ways to run outside programs. TempPrefix changes the
 * environment of the whole process, so children started by RunProgram or CommandOutput while one
 * lives inherit its folders. The two folder lookups read other variables and fall back to the
 * current directory.
 */
#include "test_support.h"

#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vistrel::test {

TempPrefix::TempPrefix() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() /
           ("vistrel-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir_ / "prefix");
    fs::create_directories(dir_ / "run");
    // The XDG rules want the runtime folder open to its owner alone, mode 0700.
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    // The value is copied before setenv, which may invalidate the pointer from getenv. The flag
    // keeps a variable that was set but empty apart from one that was not set.
    if (const char* p = std::getenv("VISTREL_PREFIX")) hadPrefix_ = true, oldPrefix_ = p;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR")) hadRuntime_ = true, oldRuntime_ = r;
    ::setenv("VISTREL_PREFIX", (dir_ / "prefix").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
}

TempPrefix::~TempPrefix() {
    if (hadPrefix_)
        ::setenv("VISTREL_PREFIX", oldPrefix_.c_str(), 1);
    else
        ::unsetenv("VISTREL_PREFIX");
    if (hadRuntime_)
        ::setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    // With an error code remove_all reports a failed removal there instead of throwing out of a
    // destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

fs::path AppDir() {
    const char* d = std::getenv("VISTREL_APPDIR");
    return d ? fs::path(d) : fs::current_path();
}

fs::path SourceDir() {
    const char* d = std::getenv("VISTREL_SOURCE_DIR");
    return d ? fs::path(d) : fs::current_path();
}

int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args, int timeoutMs) {
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of `all`, which must not change from here until exec.
    // The list is built before the fork, so the child allocates nothing.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -2;
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // With WNOHANG the result is 0 while the child still runs, and the loop goes on.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        if (r < 0) return -2;
        // Tested after waitpid, so a child that has already ended counts as ended even past the
        // deadline. The second waitpid after the kill collects the child, so no zombie stays
        // behind.
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The text is empty both when popen fails and when the command prints nothing; the command's exit
// status is not passed on.
std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

} // namespace vistrel::test
