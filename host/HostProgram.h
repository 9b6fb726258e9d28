#pragma once
// ems-host's main road: parse the command line, then make a profile, import a
// mailbox, or run one host session with the plug-in.

#include <iosfwd>
#include <string>
#include <vector>

class HostProgram
{
public:
    static constexpr int kExitOk = 0;
    static constexpr int kExitFailure = 1; // a command or the plug-in failed
    static constexpr int kExitUsage = 2;

    // programPath locates the default bundle (../stage/Brevane.bundle from bin/).
    static int run(const std::string &programPath, const std::vector<std::string> &args,
                   std::istream &in, std::ostream &out, std::ostream &err);

    static std::string defaultBundle(const std::string &programPath);
};
