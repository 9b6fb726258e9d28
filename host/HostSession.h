#pragma once
// One host session with a plug-in: ems_plugin_version, ems_plugin_init and
// the plug-in's translators, specials and attachers learnt as the host learns
// them at start; then commands; then ems_plugin_finish.

#include "HostCallbacks.h"
#include "HostHeap.h"
#include "PluginModule.h"
#include "Profile.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class MessageFile;

class HostSession
{
public:
    // Results go to out, the host's messages and errors to err.
    HostSession(const Profile &profile, int hostVersion, std::ostream &out, std::ostream &err);
    ~HostSession(); // finishes a started plug-in
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;

    // Loads the bundle and starts the plug-in; false with a message.
    bool start(const std::string &bundlePath, std::string *error);
    // Runs one command; true when every step of it succeeded.
    bool run(const std::string &command, const std::vector<std::string> &args);
    // Runs one command per line of in; true when all of them succeeded.
    bool runScript(std::istream &in);
    // ems_plugin_finish; answers its result (0 when the plug-in never started).
    std::int32_t finish();

    // Copies the messages of an mbox file into a mailbox of the profile (no plug-in needed).
    static bool importMbox(const Profile &profile, const std::string &mbox,
                           const std::string &mailbox, std::ostream &out, std::ostream &err);

private:
    struct Item {
        std::int32_t id; // the plug-in's 1-based id
        std::string desc;
        std::int32_t flags;
    };

    bool learnItems();
    const Item *onArrivalTranslator();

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
    void cannotHold(const std::string &file, const HostHeap::Full &full);
    bool spoolFile(const std::string &base, std::string *path);
    char *mailConfig(HostHeap &heap);
    // Takes over the string handles the plug-in left in a record.
    static void adoptHandles(HostHeap &heap, const char *record,
                             std::initializer_list<int> offsets);

    const Profile &profile_;
    const int hostVersion_;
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
