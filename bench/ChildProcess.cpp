/*
 * Runs a child program through posix_spawnp with one pipe to its standard input and one from its
 * standard output. The driver writes with write_all, reads lines with read_line, and calls
 * close_input to give the child end of input. read_line keeps unread bytes in buffer_, with used_
 * marking how much has been handed out. wait reaps the child and closes the output pipe. The
 * destructor closes input before waiting, so a child that reads to the end can finish.
 */
#include "ChildProcess.h"

#include "write_all.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

constexpr size_t kReadPiece = 65536;

} // namespace

ChildProcess::~ChildProcess()
{
    close_input();
    wait();
}

bool ChildProcess::start(const std::vector<std::string> &argv, const std::string &dir,
                         const std::string &err_path, std::string *error)
{
    int to_child[2], from_child[2];
    // O_CLOEXEC keeps the raw pipe ends out of the child. Only the dup2 copies on 0 and 1 survive
    // the exec, so the child holds no write end of its own input and does see end of input.
    if (pipe2(to_child, O_CLOEXEC) != 0)
        return *error = std::string("pipe: ") + strerror(errno), false;
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        close(to_child[0]);
        close(to_child[1]);
        return *error = std::string("pipe: ") + strerror(errno), false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawnp answers an error number rather than setting errno, hence strerror(rc).
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Without these closes, the parent's copy of the child's output end would keep read from ever
    // seeing end of input.
    close(to_child[0]);
    close(from_child[1]);
    if (rc != 0) {
        close(to_child[1]);
        close(from_child[0]);
        pid_ = -1;
        return *error = "cannot start " + argv[0] + ": " + strerror(rc), false;
    }
    in_ = to_child[1];
    out_ = from_child[0];
    return true;
}

bool ChildProcess::write_all(const char *data, size_t size)
{
    return ::write_all(in_, data, size);
}

bool ChildProcess::read_line(std::string *line, int timeout_ms)
{
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole call, so repeated polls share a single time budget.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const size_t nl = buffer_.find('\n', used_);
        if (nl != std::string::npos) {
            line->assign(buffer_, used_, nl - used_);
            used_ = nl + 1;
            return true;
        }
        // Drops the bytes already handed out before more are appended.
        buffer_.erase(0, used_);
        used_ = 0;
        if (timeout_ms >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            pollfd p = {out_, POLLIN, 0};
            // With no time left, this counts as a time-out without polling.
            const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
        }
        char piece[kReadPiece];
        // With no time limit, this read blocks. At end of input, a last line without a line feed
        // stays in buffer_ and is never returned.
        const ssize_t n = ::read(out_, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer_.append(piece, static_cast<size_t>(n));
    }
}

void ChildProcess::close_input()
{
    if (in_ >= 0)
        close(in_);
    in_ = -1;
}

void ChildProcess::kill()
{
    // The signal alone does not reap the child; wait is still needed.
    if (pid_ > 0)
        ::kill(pid_, SIGKILL);
}

int ChildProcess::wait()
{
    if (pid_ < 0)
        return -1;
    int status = -1;
    // Retried only on EINTR; any other failure leaves status at -1.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (out_ >= 0)
        close(out_);
    out_ = -1;
    return status;
}
