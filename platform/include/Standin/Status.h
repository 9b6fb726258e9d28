#pragma once
// Result of a stand-in helper: success, or a failure with a message and an
// optional Mac result code.

#include <string>
#include <utility>

namespace standin
{

class Status
{
public:
    Status() = default; // success
    static Status failure(std::string message, int code = 0)
    {
        Status s;
        s.failed = true;
        s.text = std::move(message);
        s.err = code;
        return s;
    }

    bool ok() const { return !failed; }
    explicit operator bool() const { return ok(); }
    const std::string &message() const { return text; }
    int code() const { return err; }

private:
    bool failed = false;
    std::string text;
    int err = 0;
};

} // namespace standin
