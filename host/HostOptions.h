#pragma once
// The command line of ems-host:
//   ems-host init PROFILE
//   ems-host -h | --help
//   ems-host --version
//   ems-host [--profile DIR] [--bundle PATH] [--host-version N] [--] COMMAND ARGS...
// (an option's value also as --profile=DIR), and the check of one command with
// its arguments, shared with the lines that the session command reads. The
// commands are HostSession's.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class HostOptions
{
public:
    static constexpr int kDefaultHostVersion = 7;

    // Parses argv[1..]; on failure ok() is false and error() says why.
    static HostOptions parse(const std::vector<std::string> &args);

    // Checks a command name and its argument count; false with a message when wrong.
    static bool checkCommand(const std::string &command, const std::vector<std::string> &args,
                             std::string *error);

    // Text given by a person (a command, an option, a name), as a message
    // echoes it: cut after kEchoBytes bytes, at the start of a character,
    // and marked "..." when cut, each control byte written as its escape
    // ("\n", "\x1b"), so that the message stays one short line.
    static constexpr std::size_t kEchoBytes = 64;
    static std::string echo(std::string_view text);

    // Drops the first "--" of a command's arguments: it ends the options, and
    // what follows it is taken as it stands.
    static void endOptions(std::vector<std::string> *args);

    // Built from the commands: each one's line is its own.
    static std::string usage();
    // "ems-host VERSION", with the host interface versions it plays.
    static std::string versionLine();

    bool ok() const { return error_.empty(); }
    bool help() const { return help_; }       // -h, --help: the usage is the whole answer
    bool version() const { return version_; } // --version: the version line is the whole answer
    const std::string &error() const { return error_; }

    const std::string &profile() const { return profile_; }
    const std::string &bundle() const { return bundle_; } // empty: the default bundle
    int hostVersion() const { return hostVersion_; }
    const std::string &command() const { return command_; }
    const std::vector<std::string> &args() const { return args_; }

private:
    std::string error_;
    bool help_ = false;
    bool version_ = false;
    std::string profile_ = "./profile";
    std::string bundle_;
    int hostVersion_ = kDefaultHostVersion;
    std::string command_;
    std::vector<std::string> args_;
};
