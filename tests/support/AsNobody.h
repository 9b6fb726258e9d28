#pragma once
// Runs a piece of a test in a forked child as the unprivileged user "nobody",
// for the roads that root's permissions never take (CI runs as root). The
// child's answer comes back as text; the test judges it in the parent. Run
// by another user, the child stays that user.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

// Hands `tree` and all in it to nobody, then runs `work` as nobody.
inline std::string as_nobody(const std::string &tree, const std::function<std::string()> &work)
{
    uid_t uid = getuid();
    gid_t gid = getgid();
    const bool root = geteuid() == 0;
    if (root) {
        const passwd *pw = getpwnam("nobody");
        if (!pw)
            return "there is no user nobody";
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        namespace fs = std::filesystem;
        if (lchown(tree.c_str(), uid, gid) != 0)
            return std::string("cannot give the tree away: ") + strerror(errno);
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(tree))
            if (lchown(e.path().c_str(), uid, gid) != 0)
                return std::string("cannot give the tree away: ") + strerror(errno);
    }
    int answer[2];
    if (pipe(answer) != 0)
        return std::string("pipe: ") + strerror(errno);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return std::string("fork: ") + strerror(errno);
    if (pid == 0) {
        close(answer[0]);
        if (root && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
                     setresuid(uid, uid, uid) != 0))
            _exit(2);
        const std::string text = work();
        for (size_t done = 0; done < text.size();) {
            const ssize_t w = write(answer[1], text.data() + done, text.size() - done);
            if (w <= 0)
                _exit(3);
            done += static_cast<size_t>(w);
        }
        _exit(0);
    }
    close(answer[1]);
    std::string text;
    char buf[4096];
    for (ssize_t got; (got = read(answer[0], buf, sizeof buf)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(buf, static_cast<size_t>(got));
    }
    close(answer[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child failed with status " + std::to_string(status) + ": " + text;
    return text;
}
