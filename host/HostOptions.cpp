#include "HostOptions.h"

#include <algorithm>
#include <cstdlib>

namespace
{

struct CommandSpec {
    const char *name;
    int minArgs;
    int maxArgs; // -1: any number
    bool needsPlugin;
};

const CommandSpec kCommands[] = {
    {"init", 1, 1, false},     {"info", 0, 0, true},         {"score", 1, -1, true},
    {"arrive", 1, -1, true},   {"junk", 1, -1, true},        {"notjunk", 1, -1, true},
    {"menu", 1, 1, true},      {"settings", 0, 0, true},     {"attach", 0, 0, true},
    {"idle", 0, 1, true},      {"import-mbox", 2, 2, false}, {"session", 0, 0, true},
    {"translate", 2, 2, true},
};

const CommandSpec *findCommand(const std::string &name)
{
    for (const CommandSpec &spec : kCommands) {
        if (name == spec.name)
            return &spec;
    }
    return nullptr;
}

// The host interface versions this host can play.
bool parseHostVersion(const std::string &text, int *version)
{
    if (text == "5" || text == "6" || text == "7") {
        *version = std::atoi(text.c_str());
        return true;
    }
    return false;
}

} // namespace

const char *HostOptions::usage()
{
    return "usage: ems-host init PROFILE\n"
           "       ems-host -h | --help\n"
           "       ems-host --version\n"
           "       ems-host [--profile DIR] [--bundle PATH] [--host-version 5|6|7] [--] COMMAND "
           "ARGS...\n"
           "commands: info, score FILE..., arrive FILE..., junk FILE..., notjunk FILE...,\n"
           "          translate NAME FILE, menu NAME, settings, attach, idle [--ui], import-mbox "
           "MBOX MAILBOX, "
           "session\n"
           "a -- before the command or among its arguments ends the options\n";
}

std::string HostOptions::versionLine()
{
    return std::string("ems-host ") + EMS_HOST_VERSION + " (host interface 5, 6 or 7; default " +
           std::to_string(kDefaultHostVersion) + ")\n";
}

bool HostOptions::checkCommand(const std::string &command, const std::vector<std::string> &args,
                               std::string *error)
{
    const CommandSpec *spec = findCommand(command);
    if (!spec) {
        *error = "unknown command \"" + command + "\"";
        return false;
    }
    const int count = static_cast<int>(args.size());
    if (count < spec->minArgs || (spec->maxArgs >= 0 && count > spec->maxArgs)) {
        *error = "wrong number of arguments for " + command;
        return false;
    }
    if (command == "idle" && count == 1 && args[0] != "--ui") {
        *error = "idle takes only --ui";
        return false;
    }
    return true;
}

bool HostOptions::needsPlugin(const std::string &command)
{
    const CommandSpec *spec = findCommand(command);
    return spec && spec->needsPlugin;
}

void HostOptions::endOptions(std::vector<std::string> *args)
{
    const auto end = std::find(args->begin(), args->end(), "--");
    if (end != args->end())
        args->erase(end);
}

HostOptions HostOptions::parse(const std::vector<std::string> &args)
{
    HostOptions options;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg.size() < 2 || arg[0] != '-')
            break;
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "-h" || arg == "--help") {
            options.help_ = true;
            return options;
        }
        if (arg == "--version") {
            options.version_ = true;
            return options;
        }
        if (arg != "--profile" && arg != "--bundle" && arg != "--host-version") {
            options.error_ = "unknown option " + arg;
            return options;
        }
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            options.error_ = "option " + arg + " needs a value";
            return options;
        }
        const std::string &value = args[++i];
        if (arg == "--profile") {
            options.profile_ = value;
        } else if (arg == "--bundle") {
            options.bundle_ = value;
        } else if (!parseHostVersion(value, &options.hostVersion_)) {
            options.error_ = "host version must be 5, 6 or 7, not \"" + value + "\"";
            return options;
        }
    }
    if (i >= args.size()) {
        options.error_ = "no command given";
        return options;
    }
    options.command_ = args[i];
    options.args_.assign(args.begin() + static_cast<long>(i) + 1, args.end());
    endOptions(&options.args_);
    std::string error;
    if (!checkCommand(options.command_, options.args_, &error)) {
        options.error_ = error;
        return options;
    }
    if (options.command_ == "init" && options.args_[0].empty())
        options.error_ = "init needs a profile folder";
    return options;
}
