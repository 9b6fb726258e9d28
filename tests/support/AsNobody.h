#pragma once
// Runs a piece of a test as an unprivileged user: root passes every permission
// check, and CI runs as root. The piece runs in a forked child that drops to
// "nobody" when the test runs as root (as itself otherwise); what it answers
// comes back as text. Files the piece must own are handed over first with
// give_to_nobody, once nobody_cannot_pass_to has found nothing in the way. A
// program runs as nobody through as_nobody_command, once nobody_cannot_reach
// has found nothing in its way.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace as_nobody_detail
{
inline bool ids(uid_t &uid, gid_t &gid)
{
    const passwd *pw = getpwnam("nobody");
    if (!pw)
        return false;
    uid = pw->pw_uid;
    gid = pw->pw_gid;
    return true;
}
} // namespace as_nobody_detail

// Makes nobody the owner of `path` and everything under it (links themselves,
// not what they point to), when the test runs as root.
inline bool give_to_nobody(const std::string &path)
{
    uid_t uid;
    gid_t gid;
    if (geteuid() != 0)
        return true;
    if (!as_nobody_detail::ids(uid, gid) || lchown(path.c_str(), uid, gid) != 0)
        return false;
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)))
        return true;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(path, ec))
        if (lchown(entry.path().c_str(), uid, gid) != 0)
            return false;
    return !ec;
}

// The piece's answer, or "child failed" when it could not run, threw or died.
// A throw must end the child: left to the test framework, the child would go
// on to run every later test beside the parent.
inline std::string as_nobody(const std::function<std::string()> &piece)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "child failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        uid_t uid;
        gid_t gid;
        if (geteuid() == 0 && (!as_nobody_detail::ids(uid, gid) || setgroups(0, nullptr) != 0 ||
                               setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0))
            _exit(2);
        std::string answer;
        try {
            answer = piece();
        } catch (...) {
            _exit(4);
        }
        const bool sent =
            write(fds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        _exit(sent ? 0 : 3);
    }
    close(fds[1]);
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        answer.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "child failed";
    return answer;
}

// What of `paths` nobody cannot reach with its access() mode (R_OK, W_OK,
// X_OK), with the system's reason; empty when nobody reaches them all. Every
// folder above must be passable too, which a build tree or a TMPDIR in root's
// home is not.
inline std::string nobody_cannot_reach(const std::vector<std::pair<std::string, int>> &paths)
{
    const std::string why = as_nobody([&] {
        for (const auto &[path, mode] : paths)
            if (access(path.c_str(), mode) != 0)
                return "nobody cannot reach " + path + ": " + std::strerror(errno);
        return std::string();
    });
    return why == "child failed" ? "cannot run as nobody" : why;
}

// Why nobody cannot pass through the folders above `path` to reach it (a
// TMPDIR in root's home, say), or empty when it can: a piece run as nobody
// on a test's own files needs that, and cannot be tested without it.
inline std::string nobody_cannot_pass_to(const std::string &path)
{
    std::filesystem::path folder = std::filesystem::absolute(path).lexically_normal();
    if (!folder.has_filename()) // a trailing slash
        folder = folder.parent_path();
    return nobody_cannot_reach({{folder.parent_path().string(), X_OK}});
}

// The command line (program first) that runs `program` as nobody without
// supplementary groups, by the numbers of nobody's passwd entry: the name of
// its group is not the same on every system. Empty when there is no nobody.
inline std::vector<std::string> as_nobody_command(const std::string &program)
{
    uid_t uid;
    gid_t gid;
    if (!as_nobody_detail::ids(uid, gid))
        return {};
    return {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
            "--clear-groups", program};
}
