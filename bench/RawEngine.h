#pragma once
// The engine spoken to directly, in its own framing, with nothing of the
// plug-in in between: the baseline of the overhead figure.

#include <string>

#include "ChildProcess.h"

class RawEngine
{
public:
    // Starts `program` -w 1048576 `script` in `dir` (which holds the databases)
    // and waits for "started"; false with a message.
    bool start(const std::string &program, const std::string &script, const std::string &dir,
               const std::string &err_path, std::string *error);
    // One classify request; false when the engine did not answer a number.
    bool classify(const std::string &body, double *value);
    // Sends quit and waits for the engine to end.
    void quit();
    pid_t pid() const { return proc_.pid(); }

private:
    bool request(const char *command, const std::string &body);

    ChildProcess proc_;
};
