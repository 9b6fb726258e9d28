/*
 * Makes each child process object from the stored command and folder, handing on the log sink when
 * one is set; the constructor makes one extra object, never started, only to answer may_inherit.
 */
#include "ISubProcFactory.h"

#include "UnixStdPipeProc.h"

std::string shell_quote(const std::string &word)
{
    std::string quoted = "'";
    for (char c : word) {
        // Example: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

ISubProcFactory::ISubProcFactory(const std::string &command, const std::string &folder, ILog *log)
    : cmd(command), wd(folder), logger(log), dummy(nullptr)
{
    dummy = create();
}

ISubProcFactory::~ISubProcFactory()
{
    delete dummy;
}

ISubProc *ISubProcFactory::create()
{
    ISubProc *proc = new UnixStdPipeProc(cmd, wd);
    if (logger)
        proc->set_stderr_log(logger);
    return proc;
}

int ISubProcFactory::may_inherit()
{
    return dummy->may_inherit();
}
