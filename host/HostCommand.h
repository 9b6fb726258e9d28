#pragma once
// One command of ems-host: its name, its arguments, its line of the usage and
// what runs it. HostSession::commands() is the one list of them, which the
// check of a command line, the usage and the dispatch all read.

#include <string>
#include <vector>

class HostSession;

struct HostCommand {
    // What a command needs before it runs.
    enum class Needs {
        Nothing, // init: it makes the profile it is given
        Profile, // the profile alone, locked for the run
        Plugin,  // a host session with the plug-in started
        Script,  // the same, its commands read from standard input (not inside a session)
    };

    const char *name;
    const char *args; // as the usage shows them; empty for none
    const char *what; // the usage's few words on what it does
    int minArgs;
    int maxArgs;         // -1: any number
    const char *onlyArg; // not null: the one word its argument may be
    Needs needs;
    bool (*run)(HostSession &session, const std::vector<std::string> &args);

    bool needsPlugin() const { return needs == Needs::Plugin || needs == Needs::Script; }

    // The command of that name; null when there is none.
    static const HostCommand *find(const std::string &name);
};
