// The commands of ems-host, each with its driver, and their lookup by name.

#include "HostCommand.h"

#include "HostSession.h"

#include <new>

// Runs one on every file, even after a failure, so one bad file does not stop the rest. An arena
// or host memory that runs out for one file is told through cannotHold and counts only as that
// file's failure.
template <typename One> bool HostSession::eachFile(const std::vector<std::string> &files, One one)
{
    bool ok = true;
    for (const std::string &file : files) {
        try {
            // one(file) is evaluated first so that it still runs when ok is already false.
            ok = one(file) && ok;
        } catch (const HostHeap::Full &full) {
            cannotHold(file, full.what());
            ok = false;
        } catch (const std::bad_alloc &) {
            cannotHold(file, "the host has no memory left for it");
            ok = false;
        }
    }
    return ok;
}

const std::vector<HostCommand> &HostSession::commands()
{
    using Args = std::vector<std::string>;
    using Needs = HostCommand::Needs;
    // Built once, on the first call. Each row gives the name, the usage's arguments and words, the
    // minimum and maximum argument counts (-1 for any), the only word allowed, what the command
    // needs and its runner. Runners index a[0] and a[1] only where minArgs guarantees them, and
    // idle takes a non-empty list to mean --ui because onlyArg allows no other word.
    static const std::vector<HostCommand> table = {
        {"init", "PROFILE", "make a host profile", 1, 1, nullptr, Needs::Nothing,
         [](HostSession &s, const Args &a) { return s.init(a[0]); }},
        {"info", "", "what the plug-in registered", 0, 0, nullptr, Needs::Plugin,
         [](HostSession &s, const Args &) { return s.info(); }},
        {"score", "FILE...", "junk scores (-1..100)", 1, -1, nullptr, Needs::Plugin,
         [](HostSession &s, const Args &a) {
             return s.eachFile(a, [&s](const std::string &f) { return s.score(f); });
         }},
        {"arrive", "FILE...", "the on-arrival translator", 1, -1, nullptr, Needs::Plugin,
         [](HostSession &s, const Args &a) {
             return s.eachFile(a, [&s](const std::string &f) { return s.arrive(f); });
         }},
        {"junk", "FILE...", "mark as junk", 1, -1, nullptr, Needs::Plugin,
         [](HostSession &s, const Args &a) {
             return s.eachFile(a, [&s](const std::string &f) { return s.markJunk(f, true); });
         }},
        {"notjunk", "FILE...", "mark as not junk", 1, -1, nullptr, Needs::Plugin,
         [](HostSession &s, const Args &a) {
             return s.eachFile(a, [&s](const std::string &f) { return s.markJunk(f, false); });
         }},
        {"translate", "NAME FILE", "a message command of the plug-in on one message", 2, 2, nullptr,
         Needs::Plugin,
         [](HostSession &s, const Args &a) {
             // The single message goes through eachFile as well, so a full arena while translating
             // it is caught like any other file's.
             return s.eachFile({a[1]}, [&](const std::string &f) { return s.translate(a[0], f); });
         }},
        {"menu", "NAME", "a menu item of the plug-in", 1, 1, nullptr, Needs::Plugin,
         [](HostSession &s, const Args &a) { return s.menu(a[0]); }},
        {"settings", "", "the settings dialog", 0, 0, nullptr, Needs::Plugin,
         [](HostSession &s, const Args &) { return s.settings(); }},
        {"attach", "", "the plug-in's attacher", 0, 0, nullptr, Needs::Plugin,
         [](HostSession &s, const Args &) { return s.attach(); }},
        {"idle", "[--ui]", "one idle call (--ui: windows allowed)", 0, 1, "--ui", Needs::Plugin,
         [](HostSession &s, const Args &a) { return s.idle(!a.empty()); }},
        {"import-mbox", "MBOX MAILBOX", "copy an mbox file into a mailbox", 2, 2, nullptr,
         Needs::Profile,
         [](HostSession &s, const Args &a) {
             // A mailbox may be more than the memory the host may take: told, not a crash.
             return s.eachFile({a[0]},
                               [&s, &a](const std::string &f) { return s.importMbox(f, a[1]); });
         }},
        {"session", "", "one command per line of standard input, in one session", 0, 0, nullptr,
         Needs::Script, [](HostSession &s, const Args &) { return s.runScript(); }},
    };
    return table;
}

// An exact, case-sensitive match. The pointer refers into the static table and stays valid for the
// whole run.
const HostCommand *HostCommand::find(const std::string &name)
{
    for (const HostCommand &command : HostSession::commands()) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}
