// The exported entries, driven as the host calls them, through the real portable
// layer to a probe plug-in that records what it was handed and answers as scripted.
#include "MacHostMemory.h"
#include "ReadFile.h"

#include "EmsPlugin.h"
#include "Exception.h"
#include "MacRecords.h"
#include "mac_emsapi.h"
#include "mime.h"

#include <Standin/Alerts.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

using namespace hostmem;

namespace
{

// Written in binary mode, so '\r' bytes reach the file unchanged.
void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Each override stores what it was handed in a seen_* field and answers a fixed value, so a test
// can check both directions of an entry's conversion.
class ProbePlugin : public EmsPlugin
{
public:
    // The id 77 here matches the id that plugin_init reports.
    ProbePlugin() : EmsPlugin("Probe", "Probe", "Probe plug-in", QImage(), QImage(), "logo", 77) {}

    using EmsPlugin::plugin_init;
    // Fills every info field with a distinct value, so the test can check that each one lands at
    // its own offset in the host record.
    int plugin_init(short, emsMailConfigS *config, emsPluginInfoS *info) override
    {
        config_path = config->configDir;
        info->numTrans = 1;
        info->numAttach = 2;
        info->numSpecials = 3;
        info->id = 77;
        info->desc = strdup("Probe plug-in");
        info->icon = reinterpret_cast<emsIconHandle>(uintptr_t(0x4321));
        info->idleTimeFreq = 500;
        return 0;
    }
    // Counts calls, so a test can tell whether the entry reached the plug-in at all.
    int can_translate(emsTranslatorS *trans, emsDataFileS *in, emsResultStatusS *) override
    {
        ++calls;
        seen_id = trans->id;
        // Headers become an empty string when the entry passed no header record.
        seen_headers = in->header && in->header->rawHeaders ? in->header->rawHeaders : "";
        return 10;
    }
    // Reads the input file during the call, because the entry may remove a temporary copy as soon
    // as the call returns.
    int translate_file(emsTranslatorS *, emsDataFileS *in, emsProgress, emsDataFileS *out,
                       emsResultStatusS *status) override
    {
        ++calls;
        seen_path = in->file;
        seen_bytes = read_file(in->file);
        seen_mime =
            in->mimeInfo ? std::string(in->mimeInfo->type) + "/" + in->mimeInfo->subtype : "<none>";
        seen_out = out->file;
        // Throws only after recording everything, so the throwing case can still check what the
        // plug-in was handed.
        if (throws)
            throw Exception("translation broke");
        // The output type is set to text/plain, which the entry must turn into a host MIME handle.
        out->mimeInfo = parse_make_mime_type("Content-Type: text/plain; charset=us-ascii");
        status->code = 0;
        return 0;
    }
    // Builds a calloc'd array of calloc'd records, one per path in attach, each with its size and
    // a strdup'd path. With attach empty the count is 0.
    int attacher_hook(emsMenuS *menu, char *folder, long *count, emsDataFileS ***files) override
    {
        seen_id = menu->id;
        seen_path = folder;
        *count = long(attach.size());
        *files = static_cast<emsDataFileS **>(calloc(attach.size(), sizeof(emsDataFileS *)));
        for (size_t i = 0; i < attach.size(); ++i) {
            (*files)[i] = static_cast<emsDataFileS *>(calloc(1, sizeof(emsDataFileS)));
            (*files)[i]->size = emsDataFileS::kSize;
            (*files)[i]->file = strdup(attach[i].c_str());
        }
        return 0;
    }
    int special_hook(emsMenuS *menu) override
    {
        seen_id = menu->id;
        // Sets a flag value the entry must copy back into the host menu record.
        menu->flags = 0x8000;
        return 0;
    }
    int idle(emsIdleDataS *data) override
    {
        seen_flags = data->flags;
        seen_period = data->period;
        // Writes 42 so the test can see the new period come back through the host's pointer.
        data->period = 42;
        return 0;
    }
    int score_junk(emsTranslatorS *trans, emsJunkInfoS *junk, emsMessageInfoS *msg,
                   emsJunkScoreS *score, emsResultStatusS *status) override
    {
        // Score and mark share one recorder, tagged with the entry name so a test can tell which
        // one was reached.
        return junk_work("score", trans, junk, msg, score, status);
    }
    int user_mark_junk(emsTranslatorS *trans, emsJunkInfoS *junk, emsMessageInfoS *msg,
                       emsJunkScoreS *score, emsResultStatusS *status) override
    {
        return junk_work("mark", trans, junk, msg, score, status);
    }
    void vfailure(const char *fmt, va_list ap) override
    {
        char buf[1024];
        // vsnprintf truncates to 1023 characters, so a long failure message is cut, never overrun.
        vsnprintf(buf, sizeof buf, fmt, ap);
        failures.push_back(buf);
    }

    std::string config_path, seen_path, seen_bytes, seen_mime, seen_out, seen_headers, seen_entry;
    int calls = 0, seen_id = 0, seen_flags = 0, seen_period = 0, seen_score = 0;
    int seen_context = 0, seen_word = 0;
    bool throws = false;
    std::vector<std::string> attach, failures;

private:
    int junk_work(const char *entry, emsTranslatorS *trans, emsJunkInfoS *junk,
                  emsMessageInfoS *msg, emsJunkScoreS *score, emsResultStatusS *status)
    {
        seen_entry = entry;
        seen_id = trans->id;
        seen_context = junk->context;
        seen_word = junk->pluginID;
        seen_score = score->score;
        // The body is taken by its length, not up to a terminator.
        seen_bytes.assign(msg->body, size_t(msg->bodyLength));
        // Fixed answers (score 77, status 3, "scored") that the test expects to find converted
        // back into the host records.
        score->score = 77;
        status->code = 3;
        status->desc = strdup("scored");
        return 0;
    }
};

// Set by each successful create_plugin, so it points at the newest plug-in, the one the entries
// use.
ProbePlugin *probe = nullptr;
// When set, create_plugin throws, which exercises the entry's path for a plug-in that cannot be
// created.
bool creation_fails = false;

} // namespace

EmsPlugin *create_plugin()
{
    if (creation_fails)
        throw Exception("no plug-in today");
    probe = new ProbePlugin;
    return probe;
}

namespace
{

class MacEntries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = temp.path;
        // The config folder is three levels deep, A/B/C. The init test expects the mail folder to
        // be root/A/Mail Folder, two levels above it.
        config_dir = root + "/A/B/C";
        for (const char *dir : {"/A", "/A/B", "/A/B/C"})
            ASSERT_EQ(mkdir((root + dir).c_str(), 0700), 0);
        // A 174-byte host config record with a file spec of the config folder at configDir.
        config = record(174);
        spec_of(config_dir, config + mac::MailConfig::configDir);
        info = record(44);
        // From offset 4 onward every word is set to 0xFFFFFFFF, so any field the entry fails to
        // write shows up. Only desc starts at zero.
        for (int offset = 4; offset < 44; offset += 4)
            standin::putBE32(info, offset, 0xFFFFFFFF);
        standin::putBE32(info, mac::PluginInfo::desc, 0);
        // Collects message plus explanation and answers the default item, so an alert never waits
        // for a user.
        standin::setAlertResponder([this](const standin::AlertRequest &r) {
            alerts.push_back(r.message + r.explanation);
            return r.defaultItem;
        });
    }
    // Passes 7 as the second argument and requires the entry to answer 0.
    void init() { ASSERT_EQ(ems_plugin_init(&globals, 7, config, info), 0); }

    // A host data file naming path, with a header record unless told otherwise.
    char *data_file(const std::string &path, bool with_header = true)
    {
        char *file = record(mac::DataFile::kSize);
        standin::putBE32(file, 0, mac::DataFile::kSize);
        spec_of(path, file + mac::DataFile::file);
        if (with_header) {
            char *header = record(28);
            // The raw headers are host bytes ending in a lone '\r'. The plug-in must see them as
            // "From: a\r\n".
            standin::putBE32(header, mac::HeaderData::rawHeaders, bytes_handle("From: a\r"));
            standin::putBE32(file, mac::DataFile::header, addr(header));
        }
        return file;
    }

    TempFolder temp;
    std::string root, config_dir;
    char *config = nullptr, *info = nullptr;
    void *globals = nullptr;
    std::vector<std::string> alerts;
};

TEST(MacEntry, PluginVersionIsFiveWhateverTheFirstArgument)
{
    // Neither a null nor a non-null first argument changes the answer: version 5, as a big-endian
    // 16-bit value.
    for (void *first : {static_cast<void *>(nullptr), reinterpret_cast<void *>(1)}) {
        char *version = record(2);
        EXPECT_EQ(ems_plugin_version(first, version), 0);
        EXPECT_EQ(standin::getBE16(version), 5);
    }
}

TEST_F(MacEntries, PluginInitFillsTheHostInfoAndMailFolder)
{
    init();
    // The globals slot receives the plug-in object itself.
    EXPECT_EQ(globals, probe);
    EXPECT_EQ(probe->config_path, config_dir);
    EXPECT_EQ(mail_folder, root + "/A/Mail Folder");
    ASSERT_NE(eu_cb, nullptr);
    using namespace mac::PluginInfo;
    const struct {
        int offset;
        uint32_t value;
    } words[] = {{id, 77},         {numTrans, 1},       {numAttach, 2},
                 {numSpecials, 3}, {icon, 0x4321},      {reserved1, 0},
                 {reserved2, 0},   {idleTimeFreq, 500}, {reserved3, 0}};
    for (const auto &w : words)
        EXPECT_EQ(standin::getBE32(info, w.offset), w.value) << "offset " << w.offset;
    EXPECT_EQ(string_field(info, desc), "Probe plug-in");
}

TEST_F(MacEntries, PluginInitWithoutAPluginObject)
{
    creation_fails = true;
    // When creation throws, the entry answers 1, leaves globals null, zeroes every info field and
    // shows one alert that carries the exception text.
    EXPECT_EQ(ems_plugin_init(&globals, 7, config, info), 1);
    EXPECT_EQ(globals, nullptr);
    using namespace mac::PluginInfo;
    for (int offset : {id, numTrans, numAttach, numSpecials, desc, icon, reserved1, reserved2,
                       idleTimeFreq, reserved3})
        EXPECT_EQ(standin::getBE32(info, offset), 0u) << "offset " << offset;
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("no plug-in today"), std::string::npos) << alerts[0];
}

TEST_F(MacEntries, CanTranslateWithoutHeaderIsTakenAtOnce)
{
    init();
    write_file(root + "/msg", "body\n");
    char *trans = record(28);
    char *status = record(16);
    // Without a header record the entry answers 10 at once and never calls the plug-in.
    EXPECT_EQ(ems_can_translate(globals, trans, data_file(root + "/msg", false), status), 10);
    EXPECT_EQ(probe->calls, 0) << "the plug-in is not asked";

    standin::putBE32(trans, mac::Translator::id, 4);
    standin::putBE32(trans, mac::Translator::desc, string_handle("old"));
    EXPECT_EQ(ems_can_translate(globals, trans, data_file(root + "/msg"), status), 10);
    EXPECT_EQ(probe->calls, 1);
    EXPECT_EQ(probe->seen_id, 4);
    EXPECT_EQ(probe->seen_headers, "From: a\r\n");
    // The translator's desc and properties come back as zero, even though desc held a handle
    // before the call.
    EXPECT_EQ(standin::getBE32(trans, mac::Translator::desc), 0u);
    EXPECT_EQ(standin::getBE32(trans, mac::Translator::properties), 0u);
}

TEST_F(MacEntries, MacTextIsTranslatedFromAnLfCopy)
{
    init();
    const struct {
        size_t size;
        bool throws;
    } cases[] = {{0, false}, {8192, false}, {8193, false}, {100, true}};
    for (const auto &c : cases) {
        std::string bytes;
        for (size_t i = 0; i < c.size; ++i)
            bytes += i % 7 == 6 ? '\r' : char('a' + i % 26);
        const std::string input = root + "/in" + std::to_string(c.size);
        write_file(input, bytes);
        write_file(root + "/out", "");
        char *in = data_file(input);
        char *mime = record(268);
        set_str63(mime + mac::MIMEtype::type, "application");
        set_str63(mime + mac::MIMEtype::subtype, "x-mac-text");
        Handle mime_h = 0;
        PtrToHand(mime, &mime_h, 268);
        standin::putBE32(in, mac::DataFile::mimeInfo, mime_h);
        char *out = data_file(root + "/out", false);

        probe->throws = c.throws;
        const int32_t result =
            ems_translate_file(globals, record(28), in, nullptr, out, record(16));
        // A throwing plug-in makes the entry answer 12.
        EXPECT_EQ(result, c.throws ? 12 : 0) << c.size;

        std::string expected = bytes;
        for (char &ch : expected)
            if (ch == '\r')
                ch = '\n';
        // The plug-in is handed a copy whose path starts with the input path plus ".tmp", with
        // every '\r' turned into '\n' and the type given as text/plain.
        EXPECT_EQ(probe->seen_path.rfind(input + ".tmp", 0), 0u) << probe->seen_path;
        EXPECT_EQ(probe->seen_bytes, expected) << c.size;
        EXPECT_EQ(probe->seen_mime, "text/plain");
        EXPECT_EQ(probe->seen_out, root + "/out");
        // The copy is removed after the call, including when the plug-in threw.
        EXPECT_FALSE(exists(probe->seen_path)) << "the copy is gone";
        EXPECT_EQ(read_file(input), bytes) << "the host's file is untouched";
        // The type string in the host's MIME record is still "application", so the conversion
        // worked on its own copy.
        EXPECT_EQ(block(mime_h).substr(68, 12), "\x0b"
                                                "application");
    }
}

TEST_F(MacEntries, MacTextThatCannotBeCopiedIsLeftUnchanged)
{
    init();
    const std::string folder = root + "/not-a-file";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    write_file(root + "/out", "");
    // A folder cannot be copied as a file, so the entry answers 12 and the plug-in is never
    // called.
    char *in = data_file(folder);
    char *mime = record(268);
    set_str63(mime + mac::MIMEtype::type, "application");
    set_str63(mime + mac::MIMEtype::subtype, "x-mac-text");
    Handle mime_h = 0;
    PtrToHand(mime, &mime_h, 268);
    standin::putBE32(in, mac::DataFile::mimeInfo, mime_h);
    EXPECT_EQ(ems_translate_file(globals, record(28), in, nullptr, data_file(root + "/out", false),
                                 record(16)),
              12);
    EXPECT_EQ(probe->calls, 0) << "a cut copy is never handed on";
}

TEST_F(MacEntries, TranslationOutputTypeBecomesAHostHandle)
{
    init();
    write_file(root + "/in", "text\r\n");
    write_file(root + "/out", "");
    char *out = data_file(root + "/out", false);
    // The 0xDEAD placeholder must be replaced by a new valid handle that holds the plug-in's type
    // as Pascal strings.
    standin::putBE32(out, mac::DataFile::mimeInfo, 0xDEAD);
    EXPECT_EQ(
        ems_translate_file(globals, record(28), data_file(root + "/in"), nullptr, out, record(16)),
        0);
    // Input that is not x-mac-text is handed on under its own path, with no copy.
    EXPECT_EQ(probe->seen_path, root + "/in");
    const Handle h = standin::getBE32(out, mac::DataFile::mimeInfo);
    ASSERT_TRUE(standin::isValidHandle(h));
    const std::string rec = block(h);
    ASSERT_GE(rec.size(), 268u);
    EXPECT_EQ(rec.substr(mac::MIMEtype::type, 5), "\x04text");
    EXPECT_EQ(rec.substr(mac::MIMEtype::subtype, 6), "\x05plain");
}

TEST_F(MacEntries, MenuIdsCountFromZeroAtTheHost)
{
    init();
    char *menu = record(20);
    standin::putBE32(menu, mac::Menu::id, 0);
    standin::putBE32(menu, mac::Menu::desc, string_handle("old"));
    EXPECT_EQ(ems_special_hook(globals, menu), 0);
    // Host id 0 reaches the plug-in as 1. The id is restored to 0 on return, desc and icon are
    // cleared, and the plug-in's flags are copied back.
    EXPECT_EQ(probe->seen_id, 1);
    EXPECT_EQ(standin::getBE32(menu, mac::Menu::id), 0u);
    EXPECT_EQ(standin::getBE32(menu, mac::Menu::desc), 0u);
    EXPECT_EQ(standin::getBE32(menu, mac::Menu::flags), 0x8000u);
    EXPECT_EQ(standin::getBE32(menu, mac::Menu::icon), 0u);
}

TEST_F(MacEntries, AttacherHookHandsBackOneRecordPerFile)
{
    init();
    const std::string dir = root + "/attach";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const struct {
        const char *name;
        std::vector<std::string> files;
        int32_t result;
    } cases[] = {
        {"three files", {dir + "/a.log", dir + "/b.ini", dir + "/c.rpt"}, 0},
        {"one path without a folder", {dir + "/a.log", root + "/none/x", dir + "/c.rpt"}, 1},
        {"no files", {}, 0},
    };
    for (const auto &c : cases) {
        for (const std::string &f : c.files)
            if (f.find("/none/") == std::string::npos)
                write_file(f, "x");
        probe->attach = c.files;
        char *menu = record(20);
        char *count = record(4);
        char *list = record(4);
        FSSpec folder;
        spec_of(dir, &folder);
        EXPECT_EQ(ems_attacher_hook(globals, menu, &folder, count, list), c.result) << c.name;
        EXPECT_EQ(probe->seen_id, 1);
        EXPECT_EQ(probe->seen_path, dir);
        EXPECT_EQ(standin::getBE32(count), c.files.size()) << c.name;
        const Handle h = standin::getBE32(list);
        ASSERT_TRUE(standin::isValidHandle(h)) << c.name;
        // Each file gets an 86-byte slot: the size word 86, twelve zero bytes, then the file spec
        // at DataFile::file. With no files the handle is empty but still valid.
        ASSERT_EQ(size_t(GetHandleSize(h)), 86 * c.files.size()) << c.name;
        for (size_t i = 0; i < c.files.size(); ++i) {
            const char *slot = standin::deref(h) + 86 * i;
            EXPECT_EQ(standin::getBE32(slot, 0), 86u);
            EXPECT_EQ(std::string(slot + 4, 12), std::string(12, '\0'));
            std::string path;
            const FSSpec *spec = reinterpret_cast<const FSSpec *>(slot + mac::DataFile::file);
            if (c.files[i].find("/none/") != std::string::npos) {
                // For the path that cannot exist, the 70 bytes from offset 16 to the end of the
                // slot stay zero.
                EXPECT_EQ(std::string(slot + 16, 70), std::string(70, '\0')) << c.name;
                continue;
            }
            ASSERT_EQ(standin::fsSpecToPath(spec, &path), noErr);
            EXPECT_EQ(path, c.files[i]) << c.name;
        }
    }
}

TEST_F(MacEntries, IdlePeriodGoesInAndComesBack)
{
    init();
    char *period = record(4);
    standin::putBE32(period, 1000);
    char *idle = record(8);
    standin::putBE32(idle, mac::IdleData::flags, 1);
    // The idle record holds the host address of the period word, not the period itself. That lets
    // the plug-in's 42 be written back to it.
    standin::putBE32(idle, mac::IdleData::period, addr(period));
    EXPECT_EQ(ems_idle(globals, idle), 0);
    EXPECT_EQ(probe->seen_flags, 1);
    EXPECT_EQ(probe->seen_period, 1000);
    EXPECT_EQ(standin::getBE32(period), 42u);
}

TEST_F(MacEntries, JunkEntriesCarryScoreAndStatus)
{
    init();
    using Entry = int32_t (*)(void *, void *, void *, void *, void *, void *);
    const struct {
        Entry entry;
        const char *reaches;
    } cases[] = {{ems_score_junk, "score"}, {ems_user_mark_junk, "mark"}};
    for (const auto &c : cases) {
        char *trans = record(28);
        standin::putBE32(trans, mac::Translator::id, 4);
        char *junk = record(12);
        standin::putBE32(junk, mac::JunkInfo::context, 5);
        standin::putBE32(junk, mac::JunkInfo::pluginID, 77);
        char *msg = record(26);
        const Handle body = bytes_handle("a\rb");
        standin::putBE32(msg, mac::MessageInfo::body, body);
        char *score = record(8);
        // The score is a single byte. 0xFF must reach the plug-in as -1.
        standin::put8(score + mac::JunkScore::score, 0xFF); // -1
        char *status = record(16);

        EXPECT_EQ(c.entry(globals, trans, junk, msg, score, status), 0);
        EXPECT_EQ(probe->seen_entry, c.reaches);
        EXPECT_EQ(probe->seen_id, 4);
        EXPECT_EQ(probe->seen_context, 5);
        EXPECT_EQ(probe->seen_word, 77);
        EXPECT_EQ(probe->seen_score, -1);
        // The body "a\rb" reaches the plug-in as "a\nb".
        EXPECT_EQ(probe->seen_bytes, "a\nb");
        EXPECT_EQ(standin::get8(score + mac::JunkScore::score), 77);
        EXPECT_EQ(standin::getBE32(status, mac::ResultStatus::code), 3u);
        EXPECT_EQ(string_field(status, mac::ResultStatus::desc), "scored");
        // The plug-in set no error, so the host's error field must hold no string.
        EXPECT_EQ(string_field(status, mac::ResultStatus::error), "<null>");
    }
}

} // namespace
