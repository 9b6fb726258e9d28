// The plug-in's life in a host session: its start, the items it registers,
// the dispatch of commands to their drivers, and its finish.

#include "HostSession.h"

#include "HostInterface.h"
#include "HostLayout.h"
#include "HostOptions.h"
#include "HostRecords.h"
#include "SessionLine.h"

#include <Standin/HostMemory.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>

namespace
{

// start refuses the session when any of the three counts in the plug-in's info record lies outside
// 0 to this bound. The check runs before the item vectors are sized from those counts.
constexpr std::int32_t kMaxItems = 1000; // of one kind; more is a damaged answer

using namespace hostlayout;
using namespace hostinterface;

// The part of an item's description that a user names: the host's menus
// carry "Plug-in name: item".
std::string_view itemName(std::string_view desc)
{
    // Splits at the first ": " only, so "Tool: Sort: fast" names "Sort: fast". A description
    // without that separator is its own name.
    const std::size_t colon = desc.find(": ");
    return colon == std::string_view::npos ? desc : desc.substr(colon + 2);
}

bool equalsAnyCase(std::string_view a, std::string_view b)
{
    // Folds only ASCII A to Z; every other byte must match exactly. Strings of unequal size answer
    // false before any byte is compared.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

HostSession::HostSession(const Profile &profile, int hostVersion, std::istream &in,
                         std::ostream &out, std::ostream &err)
    : profile_(profile), hostVersion_(hostVersion), in_(in), out_(out), err_(err),
      callbacks_(profile, err)
{
}

HostSession::~HostSession()
{
    // started_ can be true even when start() returned false, because init may set globals_ and
    // still fail. The destructor then still calls ems_plugin_finish; a session that never started
    // returns at once.
    finish();
}

void HostSession::adoptHandles(HostHeap &heap, const char *record,
                               std::initializer_list<int> offsets)
{
    // Each offset must name a handle field of the record; the handle read there with handleAt is
    // passed to the heap's adopt.
    for (int offset : offsets)
        heap.adopt(HostRecords::handleAt(record, offset));
}

char *HostSession::mailConfig(HostHeap &heap)
{
    std::string error;
    // Builds the configuration record in the given heap from the profile's config folder, the user
    // and the callback table. On failure the reason goes to err_ and null comes back, leaving the
    // caller to word its own error.
    char *config = HostRecords(heap).mailConfig(profile_.configDir(), Profile::user(),
                                                callbacks_.table(), &error);
    if (!config)
        err_ << "ems-host: " << error << "\n";
    return config;
}

bool HostSession::start(const std::string &bundlePath, std::string *error)
{
    if (!profile_.exists()) {
        *error = "no host profile in " + profile_.root() + " (make one with: ems-host init " +
                 profile_.root() + ")";
        return false;
    }
    // The order is fixed: arena, then module, then ems_plugin_version, then ems_plugin_init, then
    // the per-item info calls, which need the globals that init sets.
    if (!reserveArena(error) || !module_.load(bundlePath, error))
        return false;
    const PluginModule::Entries &e = module_.entries();
    char *pluginVersion = sessionHeap_.block(2);
    e.plugin_version(nullptr, pluginVersion);

    char *config = mailConfig(sessionHeap_);
    if (!config) {
        *error = "cannot build the mail configuration";
        return false;
    }
    char *info = HostRecords(sessionHeap_).pluginInfo();
    const std::int32_t result =
        e.plugin_init(&globals_, static_cast<std::int16_t>(hostVersion_), config, info);
    // Handles are adopted before the result is checked, so the description handle is taken over
    // even when init fails.
    adoptHandles(sessionHeap_, info, {kInfoDesc});
    // started_ follows globals_, not the result, so a plug-in that set its globals and then failed
    // is still finished later.
    started_ = globals_ != nullptr;
    if (result != kOk) {
        *error = "ems_plugin_init answered " + std::to_string(result);
        return false;
    }
    description_ = HostHeap::stringHandleText(HostRecords::handleAt(info, kInfoDesc));
    pluginId_ = HostRecords::word(info, kInfoId);
    idlePeriod_ = HostRecords::word(info, kInfoIdle);
    const std::int32_t counts[] = {HostRecords::word(info, kInfoTranslators),
                                   HostRecords::word(info, kInfoAttachers),
                                   HostRecords::word(info, kInfoSpecials)};
    // All three counts are checked before any vector is resized. A count of -1 or 1001 refuses the
    // session and leaves every list empty.
    for (std::int32_t count : counts) {
        if (count < 0 || count > kMaxItems) {
            *error = "the plug-in reports " + std::to_string(count) + " items of one kind";
            return false;
        }
    }
    translators_.resize(static_cast<std::size_t>(counts[0]));
    attachers_.resize(static_cast<std::size_t>(counts[1]));
    specials_.resize(static_cast<std::size_t>(counts[2]));
    // On failure every slot is still filled with whatever the records held.
    if (!learnItems()) {
        *error = "the plug-in did not describe its items";
        return false;
    }
    return true;
}

bool HostSession::reserveArena(std::string *error)
{
    int why = 0;
    const std::size_t size = standin::arenaSize(&why);
    // A zero size is the only failure; why then holds the code passed to strerror.
    if (size == 0) {
        *error = std::string("cannot reserve the host arena: ") + std::strerror(why);
        return false;
    }
    // A smaller arena is accepted with a warning. Sizes print in MB by shifting right 20 bits, so
    // 268435456 bytes prints as 256.
    if (size < standin::kFullArenaSize)
        err_ << "ems-host: the host arena has " << (size >> 20) << " MB, not "
             << (standin::kFullArenaSize >> 20) << " MB (" << std::strerror(why)
             << "): a message too big for it is refused\n";
    return true;
}

bool HostSession::learnItems()
{
    const PluginModule::Entries &e = module_.entries();
    bool ok = true;
    // Each item gets a fresh heap, so its record and adopted handles live only for that item; the
    // description and flags are copied out first. Every item is asked even after one fails, and ok
    // is true only if all answered kOk.
    for (std::size_t i = 0; i < translators_.size(); ++i) {
        HostHeap heap;
        // Translators are numbered from 1 in the record passed to translator_info, and the stored
        // id is that same number.
        char *trans = HostRecords(heap).translator(static_cast<std::int32_t>(i + 1));
        const std::int32_t r = e.translator_info(globals_, trans);
        adoptHandles(heap, trans, {kTranslatorDesc, kTranslatorProperties});
        translators_[i] = {
            static_cast<std::int32_t>(i + 1),
            HostHeap::stringHandleText(HostRecords::handleAt(trans, kTranslatorDesc)),
            HostRecords::word(trans, kTranslatorFlags)};
        ok = ok && r == kOk;
    }
    struct Kind {
        std::vector<Item> *items;
        std::int32_t (*entry)(void *, void *);
    };
    // Specials and attachers share the menu record layout and differ only in their entry point, so
    // one loop walks both. The record is built with i, while the stored id is i + 1.
    for (const Kind &kind :
         {Kind{&specials_, e.special_info}, Kind{&attachers_, e.attacher_info}}) {
        for (std::size_t i = 0; i < kind.items->size(); ++i) {
            HostHeap heap;
            char *menu = HostRecords(heap).menu(static_cast<std::int32_t>(i));
            const std::int32_t r = kind.entry(globals_, menu);
            adoptHandles(heap, menu, {kMenuDesc});
            (*kind.items)[i] = {static_cast<std::int32_t>(i + 1),
                                HostHeap::stringHandleText(HostRecords::handleAt(menu, kMenuDesc)),
                                HostRecords::word(menu, kMenuFlags)};
            ok = ok && r == kOk;
        }
    }
    return ok;
}

std::int32_t HostSession::finish()
{
    if (!started_)
        return kOk;
    // Clearing started_ before the call means a second finish, such as the destructor's after an
    // explicit one, returns kOk without calling the plug-in again.
    started_ = false;
    const std::int32_t result = module_.entries().plugin_finish(globals_);
    globals_ = nullptr;
    return result;
}

bool HostSession::run(const HostCommand &command, const std::vector<std::string> &args)
{
    // Commands that need no plug-in run even when start failed or was never called.
    if (command.needsPlugin() && !started_) {
        err_ << "ems-host: " << command.name << " needs the plug-in, which has not started\n";
        return false;
    }
    return command.run(*this, args);
}

bool HostSession::runScript()
{
    bool ok = true;
    std::string line;
    std::vector<std::string> words;
    bool tooLong = false;
    std::string unread;
    std::size_t number = 1;
    // number counts every line read, skipped or not, so messages name the line as it stands in
    // in_. A failing line sets ok to false, and the script goes on.
    for (; SessionLine::read(in_, &line, &tooLong, &unread); ++number) {
        std::string error;
        if (tooLong) {
            err_ << "ems-host: line " << number << ": longer than the " << SessionLine::kMaxBytes
                 << " bytes a line may hold\n";
            ok = false;
            continue;
        }
        if (!SessionLine::split(line, &words, &error)) {
            err_ << "ems-host: line " << number << ": " << error << "\n";
            ok = false;
            continue;
        }
        if (words.empty())
            continue;
        const std::string name = words.front();
        std::vector<std::string> args(std::make_move_iterator(words.begin() + 1),
                                      std::make_move_iterator(words.end()));
        HostOptions::endOptions(&args);
        const HostCommand *command = HostCommand::find(name);
        // Commands marked Needs::Nothing or Needs::Script are refused here; only the rest reach
        // checkCommand and run.
        if (command && (command->needs == HostCommand::Needs::Nothing ||
                        command->needs == HostCommand::Needs::Script)) {
            err_ << "ems-host: line " << number << ": " << name << " cannot run inside a session\n";
            ok = false;
        } else if (!HostOptions::checkCommand(name, args, &error)) {
            err_ << "ems-host: line " << number << ": " << error << "\n";
            ok = false;
        } else {
            // run is evaluated before ok, so an earlier failure never keeps this line from
            // running.
            ok = run(*command, args) && ok;
        }
        // Flushing after each line keeps results in step with the lines written to err_.
        out_.flush();
    }
    // Text that SessionLine::read could not take is reported under the number after the last line
    // read.
    if (!unread.empty()) {
        err_ << "ems-host: line " << number << ": cannot be read: " << unread << "\n";
        ok = false;
    }
    return ok;
}

const HostSession::Item *HostSession::findItem(const std::vector<Item> &items,
                                               const std::string &name)
{
    // Every exact match is tried before any match in any case, so with items "Sort" and "sort" the
    // name "sort" finds the second. Within a pass the full description is tried before the part
    // after ": ".
    for (const bool anyCase : {false, true}) {
        for (const Item &item : items) {
            for (const std::string_view text : {std::string_view(item.desc), itemName(item.desc)}) {
                if (anyCase ? equalsAnyCase(text, name) : text == name)
                    return &item;
            }
        }
    }
    return nullptr;
}

std::string HostSession::itemNames(const std::vector<Item> &items)
{
    std::string names;
    for (const Item &item : items) {
        if (!names.empty())
            names += ", ";
        names += itemName(item.desc);
    }
    // An empty list reads "none", so a refusal still names something.
    return names.empty() ? std::string("none") : names;
}

void HostSession::cannotHold(const std::string &file, const char *why)
{
    err_ << "ems-host: cannot hold " << file << ": " << why << "\n";
}
