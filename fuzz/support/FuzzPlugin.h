#pragma once
// A plug-in object without a host for the harnesses: its folders in the
// process's temporary folder, log lines and message boxes dropped.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Brevane.h"
#include "FuzzBytes.h"

namespace fuzz
{

class Plugin : public Brevane
{
public:
    Plugin() : Brevane(Seams{})
    {
        const std::string &root = temp_dir();
        install_dir_ = root + "/install";
        config_dir_ = root + "/config";
        mail_dir_ = root + "/profile";
        mailbox_dir_ = root + "/profile/Mail Folder";
        ini_file_ = config_dir_ + "/Brevane.ini";
        defaults_file_ = root + "/no-such-folder/Default.ini";
    }
    // FUZZ_VERBOSE=1 shows the log while a finding is looked into.
    void vlog(const char *fmt, va_list ap) override
    {
        static const bool verbose = getenv("FUZZ_VERBOSE") != nullptr;
        if (verbose)
            vfprintf(stderr, fmt, ap);
    }
    int vmbprintf(long, int, const char *, va_list) override { return 1; }
    void vfailure(const char *, va_list) override { ++failures; }

    int failures = 0; // failure() calls, which a host would show
};

// The one plug-in object of a harness. Never destroyed: the host never
// destroys its objects either, and the leak checker sees it as reachable.
inline Plugin &plugin()
{
    static Plugin *p = new Plugin;
    return *p;
}

} // namespace fuzz
