#pragma once
// One host session with a plug-in: ems_plugin_version, ems_plugin_init and
// the plug-in's translators, specials and attachers learnt as the host learns
// them at start; then commands; then ems_plugin_finish.

#include "HostCallbacks.h"
#include "HostCommand.h"
#include "HostHeap.h"
#include "PluginModule.h"
#include "Profile.h"

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class MessageFile;

class HostSession
{
public:
    // A session's commands come from in, results go to out, the host's
    // messages and errors to err.
    HostSession(const Profile &profile, int hostVersion, std::istream &in, std::ostream &out,
                std::ostream &err);
    ~HostSession(); // finishes a started plug-in
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;

    // Loads the bundle and starts the plug-in; false with a message.
    bool start(const std::string &bundlePath, std::string *error);
    // Runs one command with arguments it takes (HostOptions::checkCommand); a
    // command that needs the plug-in needs start() first. True when every
    // step of it succeeded.
    bool run(const HostCommand &command, const std::vector<std::string> &args);
    // ems_plugin_finish; answers its result (0 when the plug-in never started).
    std::int32_t finish();

    // Every command of ems-host, in the order the usage lists them.
    static const std::vector<HostCommand> &commands();

private:
    struct Item {
        std::int32_t id; // the plug-in's 1-based id
        std::string desc;
        std::int32_t flags;
    };

    // Reserves the host arena; false with a message when it cannot be had.
    // One short of its full size is told on err_, and the session goes on.
    bool reserveArena(std::string *error);
    bool learnItems();
    const Item *onArrivalTranslator();
    // The item a user names: its description, or the part after "Plug-in
    // name: ", the exact text first, then in any case of letters.
    static const Item *findItem(const std::vector<Item> &items, const std::string &name);
    // The names findItem takes, for a refusal.
    static std::string itemNames(const std::vector<Item> &items);

    // Makes the profile folder given (the command init).
    bool init(const std::string &folder);
    // Runs one command per line of in_; true when all of them succeeded.
    bool runScript();
    // Copies the messages of an mbox file into a mailbox of the profile (no plug-in needed).
    bool importMbox(const std::string &mbox, const std::string &mailbox);

    bool info();
    bool score(const std::string &file);
    bool arrive(const std::string &file);
    // An on-request translator (a message command) by its description.
    bool translate(const std::string &name, const std::string &file);
    bool runTranslator(const Item *translator, std::int32_t context, const std::string &file);
    bool markJunk(const std::string &file, bool junk);
    using JunkEntry = std::int32_t (*)(void *globals, void *translator, void *junkInfo,
                                       void *messageInfo, void *junkScore, void *status);
    // One junk-score or Junk / Not Junk call on the file through the on-arrival
    // translator; false when it could not be made. *why: the status record's
    // error text.
    bool junkCall(const std::string &file, std::uint32_t junkFlags, JunkEntry entry,
                  std::int32_t *result, std::int8_t *score, std::string *why = nullptr);
    bool menu(const std::string &name);
    bool settings();
    bool attach();
    bool idle(bool ui);

    // Reads a message the arena has room for; false with a line on err_.
    bool loadMessage(const std::string &file, MessageFile *message);
    void cannotHold(const std::string &file, const char *why);
    // Runs one(file) for each file, whatever came of the others: a message
    // the host has no room for gets one line, and the next goes on.
    template <typename One> bool eachFile(const std::vector<std::string> &files, One one);
    // A new file in the spool folder named after base, holding the pieces;
    // false with a line on err_ naming the message file it is for.
    bool spoolFile(const std::string &file, const std::string &base,
                   std::initializer_list<std::string_view> pieces, std::string *path);
    char *mailConfig(HostHeap &heap);
    // Takes over the string handles the plug-in left in a record.
    static void adoptHandles(HostHeap &heap, const char *record,
                             std::initializer_list<int> offsets);

    const Profile &profile_;
    const int hostVersion_;
    std::istream &in_;
    std::ostream &out_;
    std::ostream &err_;
    PluginModule module_;
    HostCallbacks callbacks_;
    HostHeap sessionHeap_; // what lives as long as the plug-in (the start's records)
    void *globals_ = nullptr;
    bool started_ = false;

    std::string description_;
    std::int32_t pluginId_ = 0;
    std::int32_t idlePeriod_ = 0;
    std::vector<Item> translators_;
    std::vector<Item> specials_;
    std::vector<Item> attachers_;
    std::uint32_t messageCounter_ = 0;
};
