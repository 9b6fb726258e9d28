#pragma once
// How a long job on the host's thread reports its advance and learns of a
// cancel request. The defaults let a job run to its end with no display.

#include <string>

class IProgress
{
public:
    virtual ~IProgress() = default;
    virtual void set_msg(const std::string &) {}
    virtual void set_range(int) {}
    // Non-zero when the user asked to cancel.
    virtual int mark(int) { return 0; }
    virtual int is_cancelled() { return 0; }
    virtual void reset_cancelled() {}
};
