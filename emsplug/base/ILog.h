#pragma once
// Logging for worker objects that must not know the plug-in object.

class ILog
{
public:
    // Writes one printf-style text to the log; see EmsPlugin::vlog.
    virtual void log(const char *fmt, ...) __attribute__((format(printf, 2, 3))) = 0;

protected:
    ~ILog() = default;
};
