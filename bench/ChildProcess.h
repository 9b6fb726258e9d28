#pragma once
// A child program with pipes on its standard input and output, for the
// benchmark drivers: whole writes, line reads, and its process id for the
// memory figures.

#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess(); // closes the pipes and reaps the child
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts argv[0] (looked up in PATH) in `dir`, its standard error appended
    // to `err_path`; false with a message.
    bool start(const std::vector<std::string> &argv, const std::string &dir,
               const std::string &err_path, std::string *error);
    bool write_all(const char *data, size_t size);
    bool write_all(const std::string &s) { return write_all(s.data(), s.size()); }
    // One line without its line feed; false at end of input, or when none came
    // within `timeout_ms` (-1: no limit).
    bool read_line(std::string *line, int timeout_ms = -1);
    void close_input();
    // SIGKILL, for a child that must not hold the benchmark up.
    void kill();
    // Waits for the end; answers the wait status (-1 when none was started).
    int wait();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;  // the child's standard input
    int out_ = -1; // the child's standard output
    std::string buffer_;
    size_t used_ = 0; // bytes of buffer_ already handed out
};
