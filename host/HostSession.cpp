#include "HostSession.h"

#include "HostFile.h"
#include "HostLayout.h"
#include "HostOptions.h"
#include "HostRecords.h"
#include "Mailbox.h"
#include "MessageFile.h"
#include "SessionLine.h"

#include <Standin/AppleDouble.h>
#include <Standin/FileSpec.h>
#include <Standin/HostMemory.h>
#include <Standin/MacRoman.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <istream>
#include <iterator>
#include <new>
#include <ostream>

namespace
{

constexpr std::int32_t kOk = 0;
constexpr std::int32_t kFailure = 1;
constexpr std::int32_t kMaxItems = 1000; // of one kind; more is a damaged answer
constexpr std::int32_t kTranslateNow = 10;

using namespace hostlayout;

// Translator contexts and junk-info bits of the host interface.
constexpr std::int32_t kOnArrival = 1;
constexpr std::int32_t kOnRequest = 4; // a message command of the message menu
constexpr std::uint32_t kJunkOnArrival = 1;
constexpr std::uint32_t kJunkIsJunk = 4;
constexpr std::uint32_t kJunkNotJunk = 8;
constexpr std::uint32_t kJunkUserInit = 16;
constexpr std::uint32_t kIdleUserInterface = 1;

// The part of an item's description that a user names: the host's menus
// carry "Plug-in name: item".
std::string_view itemName(std::string_view desc)
{
    const std::size_t colon = desc.find(": ");
    return colon == std::string_view::npos ? desc : desc.substr(colon + 2);
}

bool equalsAnyCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// A spool file that goes when the call is done with it, unless kept. The
// host made it under a unique name of its own.
struct SpoolFile {
    SpoolFile() = default;
    ~SpoolFile()
    {
        if (!path.empty() && !kept)
            standin::removeWithSidecar(path);
    }
    SpoolFile(const SpoolFile &) = delete;
    SpoolFile &operator=(const SpoolFile &) = delete;

    std::string path;
    bool kept = false;
};

// The file's name as a spool file's stem, which the File Manager must name in
// Mac OS Roman: a name that is no such text has its bytes past ASCII made '_'.
std::string spoolStem(const std::string &path)
{
    std::string stem = path.substr(path.rfind('/') + 1);
    std::string macRoman;
    if (standin::utf8ToMacRoman(stem, &macRoman))
        return stem;
    for (char &c : stem) {
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '_';
    }
    return stem;
}

} // namespace

HostSession::HostSession(const Profile &profile, int hostVersion, std::istream &in,
                         std::ostream &out, std::ostream &err)
    : profile_(profile), hostVersion_(hostVersion), in_(in), out_(out), err_(err),
      callbacks_(profile, err)
{
}

template <typename One> bool HostSession::eachFile(const std::vector<std::string> &files, One one)
{
    bool ok = true;
    for (const std::string &file : files) {
        try {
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
         Needs::Profile, [](HostSession &s, const Args &a) { return s.importMbox(a[0], a[1]); }},
        {"session", "", "one command per line of standard input, in one session", 0, 0, nullptr,
         Needs::Script, [](HostSession &s, const Args &) { return s.runScript(); }},
    };
    return table;
}

const HostCommand *HostCommand::find(const std::string &name)
{
    for (const HostCommand &command : HostSession::commands()) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

HostSession::~HostSession()
{
    finish();
}

void HostSession::adoptHandles(HostHeap &heap, const char *record,
                               std::initializer_list<int> offsets)
{
    for (int offset : offsets)
        heap.adopt(HostRecords::handleAt(record, offset));
}

char *HostSession::mailConfig(HostHeap &heap)
{
    std::string error;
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
    adoptHandles(sessionHeap_, info, {kInfoDesc});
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
    for (std::int32_t count : counts) {
        if (count < 0 || count > kMaxItems) {
            *error = "the plug-in reports " + std::to_string(count) + " items of one kind";
            return false;
        }
    }
    translators_.resize(static_cast<std::size_t>(counts[0]));
    attachers_.resize(static_cast<std::size_t>(counts[1]));
    specials_.resize(static_cast<std::size_t>(counts[2]));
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
    if (size == 0) {
        *error = std::string("cannot reserve the host arena: ") + std::strerror(why);
        return false;
    }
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
    for (std::size_t i = 0; i < translators_.size(); ++i) {
        HostHeap heap;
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
    started_ = false;
    const std::int32_t result = module_.entries().plugin_finish(globals_);
    globals_ = nullptr;
    return result;
}

const HostSession::Item *HostSession::onArrivalTranslator()
{
    for (const Item &item : translators_) {
        if (item.flags & kOnArrival)
            return &item;
    }
    err_ << "ems-host: the plug-in has no on-arrival translator\n";
    return nullptr;
}

bool HostSession::run(const HostCommand &command, const std::vector<std::string> &args)
{
    if (command.needsPlugin() && !started_) {
        err_ << "ems-host: " << command.name << " needs the plug-in, which has not started\n";
        return false;
    }
    return command.run(*this, args);
}

bool HostSession::init(const std::string &folder)
{
    std::string error;
    if (Profile(folder).create(&error))
        return true;
    err_ << "ems-host: " << error << "\n";
    return false;
}

bool HostSession::runScript()
{
    bool ok = true;
    std::string line;
    std::vector<std::string> words;
    for (std::size_t number = 1; std::getline(in_, line); ++number) {
        std::string error;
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
        if (command && (command->needs == HostCommand::Needs::Nothing ||
                        command->needs == HostCommand::Needs::Script)) {
            err_ << "ems-host: line " << number << ": " << name << " cannot run inside a session\n";
            ok = false;
        } else if (!HostOptions::checkCommand(name, args, &error)) {
            err_ << "ems-host: line " << number << ": " << error << "\n";
            ok = false;
        } else {
            ok = run(*command, args) && ok;
        }
        out_.flush();
    }
    return ok;
}

const HostSession::Item *HostSession::findItem(const std::vector<Item> &items,
                                               const std::string &name)
{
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
    return names.empty() ? std::string("none") : names;
}

bool HostSession::info()
{
    out_ << "description\t" << description_ << "\n"
         << "id\t" << pluginId_ << "\n"
         << "translators\t" << translators_.size() << "\n"
         << "attachers\t" << attachers_.size() << "\n"
         << "specials\t" << specials_.size() << "\n"
         << "idle\t" << idlePeriod_ << "\n";
    for (const Item &item : translators_)
        out_ << "translator\t" << item.id << "\t" << item.desc << "\n";
    for (const Item &item : specials_)
        out_ << "special\t" << item.id << "\t" << item.desc << "\n";
    for (const Item &item : attachers_)
        out_ << "attacher\t" << item.id << "\t" << item.desc << "\n";
    return true;
}

bool HostSession::loadMessage(const std::string &file, MessageFile *message)
{
    // Asked before the file is read: the host keeps a message in its arena.
    std::size_t size = 0;
    if (HostFile::regularFileSize(file, &size) && !HostHeap::hasRoomFor(size)) {
        err_ << "ems-host: cannot hold " << file << ": " << size
             << " bytes is more than the host arena has room for\n";
        return false;
    }
    std::string error;
    if (message->load(file, &error))
        return true;
    err_ << "ems-host: " << error << "\n";
    return false;
}

bool HostSession::junkCall(const std::string &file, std::uint32_t junkFlags, JunkEntry entry,
                           std::int32_t *result, std::int8_t *score, std::string *why)
{
    const Item *translator = onArrivalTranslator();
    MessageFile message;
    if (!translator || !loadMessage(file, &message))
        return false;
    HostHeap heap;
    HostRecords records(heap);
    char *trans = records.translator(translator->id);
    char *junkInfo = records.junkInfo(junkFlags, static_cast<std::uint32_t>(pluginId_));
    char *messageInfo = records.messageInfo(message, ++messageCounter_);
    char *junkScore = records.junkScore(0);
    char *status = records.resultStatus();
    *result = entry(globals_, trans, junkInfo, messageInfo, junkScore, status);
    adoptHandles(heap, trans, {kTranslatorDesc, kTranslatorProperties});
    adoptHandles(heap, status, {kStatusDesc, kStatusError});
    *score = HostRecords::junkScoreOf(junkScore);
    if (why)
        *why = HostHeap::stringHandleText(HostRecords::handleAt(status, kStatusError));
    return true;
}

bool HostSession::score(const std::string &file)
{
    std::int32_t result;
    std::int8_t score;
    if (!junkCall(file, kJunkOnArrival, module_.entries().score_junk, &result, &score))
        return false;
    if (result != kOk) {
        err_ << "ems-host: ems_score_junk answered " << result << " for " << file << "\n";
        return false;
    }
    // One answer line per message: the number without the stream's locale road.
    char number[8];
    const char *end = std::to_chars(number, number + sizeof number, static_cast<int>(score)).ptr;
    out_.write(number, end - number).put('\t');
    out_.write(file.data(), static_cast<std::streamsize>(file.size())).put('\n');
    return true;
}

bool HostSession::markJunk(const std::string &file, bool junk)
{
    std::int32_t result;
    std::int8_t score;
    const std::uint32_t flags = (junk ? kJunkIsJunk : kJunkNotJunk) | kJunkUserInit;
    std::string why;
    if (!junkCall(file, flags, module_.entries().user_mark_junk, &result, &score, &why))
        return false;
    out_ << result << "\t" << file << "\n";
    if (result != kOk && !why.empty())
        err_ << "ems-host: " << file << ": " << why << "\n";
    return result == kOk;
}

bool HostSession::spoolFile(const std::string &file, const std::string &base,
                            std::initializer_list<std::string_view> pieces, std::string *path)
{
    std::string error;
    if (!HostFile::makeFolder(profile_.spoolDir(), &error)) {
        err_ << "ems-host: " << error << "\n";
        return false;
    }
    if (HostFile::create(profile_.spoolDir(), base, pieces, path, &error))
        return true;
    err_ << "ems-host: cannot spool " << file << " in " << profile_.spoolDir() << ": " << error
         << "\n";
    return false;
}

bool HostSession::arrive(const std::string &file)
{
    const Item *translator = onArrivalTranslator();
    return translator && runTranslator(translator, kOnArrival, file);
}

bool HostSession::translate(const std::string &name, const std::string &file)
{
    if (const Item *item = findItem(translators_, name))
        return runTranslator(item, kOnRequest, file);
    err_ << "ems-host: the plug-in has no translator \"" << name
         << "\"; its translators: " << itemNames(translators_) << "\n";
    return false;
}

bool HostSession::runTranslator(const Item *translator, std::int32_t context,
                                const std::string &file)
{
    MessageFile message;
    if (!loadMessage(file, &message))
        return false;
    SpoolFile input;
    SpoolFile output;
    const std::string base = spoolStem(file);
    if (!spoolFile(file, base + ".in", {message.translatorHeaders(), message.body()},
                   &input.path) ||
        !spoolFile(file, base + ".out", {}, &output.path))
        return false;
    HostHeap heap;
    HostRecords records(heap);
    std::string error;
    char *trans = records.translator(translator->id);
    char *header = records.headerData(message);
    char *inFile = records.dataFile(context, records.mimeTypeHandle(message.mimeType()), header,
                                    input.path, &error);
    char *outFile = records.dataFile(0, 0, nullptr, output.path, &error);
    char *status = records.resultStatus();
    char *translateStatus = records.resultStatus();
    // The records hold all the plug-in reads: the message is not held beside them.
    message = MessageFile();
    std::int32_t result = -1;
    if (inFile && outFile) {
        const PluginModule::Entries &e = module_.entries();
        result = e.can_translate(globals_, trans, inFile, status);
        adoptHandles(heap, trans, {kTranslatorDesc, kTranslatorProperties});
        adoptHandles(heap, status, {kStatusDesc, kStatusError});
        if (result == kTranslateNow) {
            result = e.translate_file(globals_, trans, inFile, &HostCallbacks::progress, outFile,
                                      translateStatus);
            adoptHandles(heap, trans, {kTranslatorDesc, kTranslatorProperties});
            adoptHandles(heap, translateStatus, {kStatusDesc, kStatusError});
            adoptHandles(heap, outFile, {kDataFileMime});
            output.kept = result == kOk;
        }
    } else {
        err_ << "ems-host: " << error << "\n";
    }
    out_ << result << "\t" << file << "\t" << (output.kept ? output.path : std::string()) << "\n";
    return inFile && outFile && result != kFailure;
}

void HostSession::cannotHold(const std::string &file, const char *why)
{
    err_ << "ems-host: cannot hold " << file << ": " << why << "\n";
}

bool HostSession::menu(const std::string &name)
{
    const Item *item = findItem(specials_, name);
    if (!item) {
        err_ << "ems-host: the plug-in has no menu item \"" << name
             << "\"; its menu items: " << itemNames(specials_) << "\n";
        return false;
    }
    HostHeap heap;
    char *menu = HostRecords(heap).menu(static_cast<std::int32_t>(item - specials_.data()));
    const std::int32_t result = module_.entries().special_hook(globals_, menu);
    adoptHandles(heap, menu, {kMenuDesc});
    out_ << result << "\n";
    return result == kOk;
}

bool HostSession::settings()
{
    HostHeap heap;
    char *config = mailConfig(heap);
    if (!config)
        return false;
    const std::int32_t result = module_.entries().plugin_config(globals_, config);
    out_ << result << "\n";
    return result == kOk;
}

bool HostSession::attach()
{
    if (attachers_.empty()) {
        err_ << "ems-host: the plug-in has no attacher\n";
        return false;
    }
    std::string error;
    if (!HostFile::makeFolder(profile_.spoolDir(), &error)) {
        err_ << "ems-host: " << error << "\n";
        return false;
    }
    HostHeap heap;
    char *menu = HostRecords(heap).menu(0);
    char *folder = heap.block(sizeof(FSSpec));
    FSSpec spec;
    if (standin::pathToFSSpec(profile_.spoolDir(), &spec) != noErr) {
        err_ << "ems-host: cannot name the folder " << profile_.spoolDir() << "\n";
        return false;
    }
    std::memcpy(folder, &spec, sizeof spec);
    char *countWord = heap.block(4);
    char *filesWord = heap.block(4);
    const std::int32_t result =
        module_.entries().attacher_hook(globals_, menu, folder, countWord, filesWord);
    adoptHandles(heap, menu, {kMenuDesc});
    const Handle files = HostRecords::handleAt(filesWord, 0);
    const std::int32_t count = HostRecords::word(countWord, 0);
    heap.adopt(files);
    const std::string list = HostHeap::handleBytes(files);
    out_ << result << "\n";
    for (std::size_t i = 0;
         i < static_cast<std::size_t>(std::max(0, count)) && (i + 1) * kDataFileSize <= list.size();
         ++i) {
        std::string path;
        if (HostRecords::specPath(list.data() + i * kDataFileSize + kDataFileSpec, &path))
            out_ << path << "\n";
    }
    return result == kOk;
}

bool HostSession::idle(bool ui)
{
    HostHeap heap;
    char *data = HostRecords(heap).idleData(ui ? kIdleUserInterface : 0, idlePeriod_);
    const std::int32_t result = module_.entries().idle(globals_, data);
    idlePeriod_ = HostRecords::idlePeriodOf(data);
    out_ << result << "\t" << idlePeriod_ << "\n";
    return result == kOk;
}

bool HostSession::importMbox(const std::string &mbox, const std::string &mailbox)
{
    std::string error;
    std::string path;
    std::size_t count = 0;
    if (!profile_.exists()) {
        err_ << "ems-host: no host profile in " << profile_.root() << "\n";
        return false;
    }
    if (!profile_.mailboxFor(mailbox, &path, &error) ||
        !Mailbox(path).importMbox(mbox, &count, &error)) {
        err_ << "ems-host: " << error << "\n";
        return false;
    }
    out_ << count << "\t" << mailbox << "\n";
    return true;
}
