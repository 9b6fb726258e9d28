// The system's opener: xdg-open, started without a shell.
#include <Standin/Opener.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

// The spawned opener gets this process's environment, PATH included.
extern char **environ;

namespace
{

// Guards hook, which an empty value leaves unset so that the real opener is started.
std::mutex hookMutex;
standin::OpenerHook hook;

// Only s is folded to lower case, so prefix must be given in lower case.
bool startsWithNoCase(const std::string &s, const char *prefix)
{
    std::size_t n = std::char_traits<char>::length(prefix);
    if (s.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

bool isWebAddress(const std::string &s)
{
    std::size_t schemeEnd;
    if (startsWithNoCase(s, "https://"))
        schemeEnd = 8;
    else if (startsWithNoCase(s, "http://"))
        schemeEnd = 7;
    else
        return false;
    if (s.size() == schemeEnd)
        return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The local path of a "file:" URL; false for another host or a broken escape.
bool fileUrlPath(const std::string &url, std::string *path)
{
    // The caller has matched "file:" in any case, so the rest starts after its five characters.
    std::string rest = url.substr(5);
    if (rest.compare(0, 2, "//") == 0) {
        std::size_t slash = rest.find('/', 2);
        std::string host =
            rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if ((!host.empty() && host != "localhost") || slash == std::string::npos)
            return false;
        rest = rest.substr(slash);
    }
    path->clear();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path->push_back(rest[i]);
            continue;
        }
        int hi = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        int lo = hi >= 0 ? hexValue(rest[i + 2]) : -1;
        // Both hex digits must be present, and "%00" is refused because a NUL would cut the path
        // short; "%2F" gives hi 2, lo 15, so '/'.
        if (lo < 0 || (hi == 0 && lo == 0))
            return false;
        path->push_back(char(hi << 4 | lo));
        i += 2;
    }
    return !path->empty();
}

int spawnOpener(const std::string &target, std::string *why)
{
    char program[] = "xdg-open";
    std::string arg = target;
    // argv takes mutable strings, so the program name and the target are copied into writable
    // storage.
    char *argv[] = {program, &arg[0], nullptr};
    pid_t pid;
    // The target reaches xdg-open as one argument, with no shell to split or expand it.
    const int err = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (err != 0) {
        *why = err == ENOENT
                   ? std::string(program) + ", the system's opener, is not on PATH"
                   : std::string(program) + " could not be started: " + std::strerror(err);
        return 1;
    }
    // The opener hands over to the browser and exits; reap it without waiting here.
    std::thread([pid] {
        int status;
        // Reaping the child keeps it from lingering as a zombie; a wait cut short by a signal is
        // retried.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

} // namespace

namespace standin
{

OpenerHook setOpenerHook(OpenerHook newHook)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    // The previous hook is handed back so that a caller can put it in place again.
    OpenerHook old = std::move(hook);
    hook = std::move(newHook);
    return old;
}

bool isOpenable(const std::string &target, std::string *handedOn)
{
    std::string path;
    if (isWebAddress(target)) {
        path = target;
    } else {
        if (startsWithNoCase(target, "file:")) {
            if (!fileUrlPath(target, &path))
                return false;
        } else {
            path = target;
        }
        // A path holding NUL would be cut short when passed to stat through c_str.
        if (path.empty() || path.find('\0') != std::string::npos)
            return false;
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            return false;
        // Absolute, so that a name beginning with "-" is never taken for an option.
        if (path[0] != '/') {
            char cwd[4096];
            if (!getcwd(cwd, sizeof cwd))
                return false;
            path = std::string(cwd) + "/" + path;
        }
    }
    if (handedOn)
        *handedOn = path;
    return true;
}

int openTarget(const std::string &target, std::string *why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    std::string handedOn;
    if (!isOpenable(target, &handedOn)) {
        *why = "only http and https addresses and existing files are opened";
        return 1;
    }
    OpenerHook h;
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        h = hook;
    }
    if (!h)
        return spawnOpener(handedOn, why);
    // The hook is copied under the lock and called after it is released, so a hook that calls
    // setOpenerHook does not block on hookMutex.
    const int answer = h(handedOn);
    if (answer != 0)
        *why = "the opener refused it";
    return answer;
}

} // namespace standin
