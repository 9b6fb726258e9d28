#pragma once
// Remembers a shell command line, a working folder and a log sink, and makes a
// fresh, unstarted process object for each run.

#include <string>

class ILog;
class ISubProc;

// `word` quoted for /bin/sh so that it is passed literally as one word: in
// single quotes, each single quote written as '\''. Every path that goes into a
// command line passes through here.
std::string shell_quote(const std::string &word);

class ISubProcFactory
{
public:
    ISubProcFactory(const std::string &cmd, const std::string &wd, ILog *logger);
    virtual ~ISubProcFactory();
    ISubProcFactory(const ISubProcFactory &) = delete;
    ISubProcFactory &operator=(const ISubProcFactory &) = delete;

    // A new process object for the command and folder, not started; the caller
    // owns it.
    virtual ISubProc *create();
    virtual void set_stderr_log(ILog *log) { logger = log; }
    virtual int may_inherit();
    // Pipes are the only transport here; kept for callers that ask for them.
    virtual void force_pipes() { pipes = 1; }

private:
    std::string cmd;
    std::string wd;
    int pipes = 0;
    ILog *logger;    // not owned, may be null
    ISubProc *dummy; // owned, never started; answers may_inherit
};
