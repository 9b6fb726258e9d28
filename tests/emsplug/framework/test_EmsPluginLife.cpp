// Start-up, folders, log and shutdown of EmsPlugin. The test program lies
// inside LifeTest.bundle (built so by CMake), so start-up finds its own
// bundle by identifier as the real plug-in does.

#include "CaseName.h"
#include "EmsAttacher.h"
#include "EmsConfig.h"
#include "EmsPlugin.h"
#include "EmsSpecial.h"
#include "EmsTranslator.h"
#include "Exception.h"
#include "ReadFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegExp>
#include <QString>
#include <QTemporaryDir>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Tests start-up, folder derivation, logging and shutdown of EmsPlugin through LifePlugin, which
// registers two translators, an attacher, a special and a config object whose plugin_init and
// destructors append their names to the two global vectors, so tests can check the order of start
// and deletion. Each fixture makes a fresh configuration folder inside a temporary directory,
// fills the callback, configuration and info records, and builds a new LifePlugin; start() then
// runs the plug-in's plugin_init with EMS version 6. Log tests call close_log, read the file back
// and strip the time prefixes with log_lines before comparing. Parametrised suites cover the
// mail-folder cut, log rotation, foreign logs, the session bound, kept files and line joining.
std::vector<std::string> g_started; // start-up order of the registered objects
// Destruction order of the registered objects. Config's destructor also appends here, but Config
// is a member of LifePlugin, so it only appears once the plug-in object itself dies.
std::vector<std::string> g_deleted;

// The lines of a log with their "SSSS.mmm: " prefixes checked and removed.
std::vector<std::string> log_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // The prefix is four digits, a dot, three digits, a colon and a space, exactly 10 characters,
    // which is why a matching line is cut at 10: "0012.345: abc" gives "abc".
    const QRegExp prefix(QStringLiteral("^[0-9]{4}\\.[0-9]{3}: "));
    while (std::getline(in, line)) {
        // The explicit length keeps the whole line, and Latin-1 maps each byte to one character,
        // so the regular expression sees the bytes as written.
        const QString l = QString::fromLatin1(line.data(), int(line.size()));
        // Only a match at column 0 counts. Any other line, including the empty one a lone line
        // feed leaves, is kept but marked "<no prefix>", so tests can tell continuation text from
        // a prefixed line.
        if (prefix.indexIn(l) == 0)
            lines.push_back(line.substr(10));
        else
            lines.push_back("<no prefix>" + line);
    }
    return lines;
}

// Answers whether any open descriptor of this process refers to path. It resolves path with
// realpath first, because the /proc/self/fd links hold canonical paths. It returns false when the
// path does not exist.
bool fd_open_on(const std::string &path)
{
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real))
        return false;
    DIR *dir = opendir("/proc/self/fd");
    bool found = false;
    // The loop does not stop at the first match. Entries such as "." and ".." are not links, so
    // readlink fails for them and n stays below 1.
    while (dirent *e = readdir(dir)) {
        char target[PATH_MAX];
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        // readlink writes no terminating NUL, so the target string is built from the returned
        // length n.
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)) == real)
            found = true;
    }
    closedir(dir);
    return found;
}

class Translator : public EmsTranslator
{
public:
    Translator(EmsPlugin *p, const char *name)
        : EmsTranslator(p, name, name, "t", 1, 16, 0, 2000, nullptr, nullptr, "logo")
    {
    }
    ~Translator() override { g_deleted.push_back(int_name()); }
    void plugin_init() override
    {
        // The base start-up runs first, so the name is recorded only after it returns without
        // throwing.
        EmsTranslator::plugin_init();
        g_started.push_back(int_name());
    }
    int translate(const char *, const char *, emsHeaderDataS *, emsProgress, emsProgressDataS *,
                  emsDataFileS *, std::string *) override
    {
        // Translation is never exercised here; only construction, start and deletion matter.
        return EMSR_OK;
    }
};

class Special : public EmsSpecial
{
public:
    // Like the other test doubles, it records its start and its deletion under a fixed name.
    explicit Special(EmsPlugin *p) : EmsSpecial(p, "Special", "s", 0, "help") {}
    ~Special() override { g_deleted.push_back("Special"); }
    void plugin_init() override { g_started.push_back("Special"); }
    int go(emsMenuS *) override { return 0; }
};

class Attacher : public EmsAttacher
{
public:
    explicit Attacher(EmsPlugin *p) : EmsAttacher(p, "Attacher", "a", 0, "attach") {}
    ~Attacher() override { g_deleted.push_back("Attacher"); }
    void plugin_init() override { g_started.push_back("Attacher"); }
    int go(emsMenuS *, char *, long *, emsDataFileS ***) override { return 0; }
};

// Inherits EmsConfig's constructors, so LifePlugin can build it as a member with its own this
// pointer.
class Config : public EmsConfig
{
public:
    using EmsConfig::EmsConfig;
    ~Config() override { g_deleted.push_back("Config"); }
    void plugin_init() override { g_started.push_back("Config"); }
    int go(emsMailConfigS *) override { return 0; }
};

class LifePlugin : public EmsPlugin
{
public:
    // "LifeTest" is the internal name: the settings, defaults and log file names and the bundle
    // lookup derive from it. "Life test plug-in" is the description that heads the log and is
    // returned in info.desc, and 3 comes back as info.id.
    LifePlugin() : EmsPlugin("Life", "LifeTest", "Life test plug-in", QImage(), QImage(), "logo", 3)
    {
        // Logged before start-up. HeaderAndStartOrder checks that this line never reaches the log
        // file.
        log("from the constructor\n");
        add(new Special(this)); // registration order across kinds does not matter
        add(new Translator(this, "T1"));
        add(new Attacher(this));
        add(new Translator(this, "T2"));
        set(&config);
        // Returned to the caller as info.idleTimeFreq once start-up succeeds.
        set_idle_time(4321);
    }
    ~LifePlugin() override
    {
        // Off by default. LogClosedWhenTheObjectDies turns it on to check that a line written
        // after finish does not leave the log open.
        if (log_in_destructor)
            log("destructor\n");
    }
    // The product hook. It is recorded first in g_started, and a nonzero answer makes start-up
    // return that value before any registered object starts.
    int plugin_init() override
    {
        g_started.push_back("product");
        return product_answer;
    }
    using EmsPlugin::plugin_init;
    // Counts saves. Finish is expected to save exactly once.
    void SaveIniSettings() override { ++saved; }

    const std::string &ini() const { return ini_file_; }
    const std::string &defaults() const { return defaults_file_; }
    const std::string &log_file() const { return log_path_; }
    // The callback record as the plug-in copied it at start-up, inspected by
    // CallbackRecordCopiedUpToItsSizeWord.
    const emsCallBackS &cb() const { return callbacks_; }

    // A member, not a registered pointer, so finish does not delete it.
    Config config{this};
    int product_answer = 0;
    int saved = 0;
    bool log_in_destructor = false;
};

// These do nothing. Their addresses only identify which callback entries the plug-in copied.
short dummy_regenerate(win_emsRegenerateDataS *)
{
    return 0;
}
short dummy_get_mailbox(emsAllocate, win_emsGetMailBoxDataS *)
{
    return 0;
}

class LifeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_started.clear();
        g_deleted.clear();
        // The QTemporaryDir removes this folder when the fixture is destroyed.
        root = tmp.path().toStdString();
        // Three levels below root, so cutting two components gives root + "/Eudora Folder" as the
        // mail folder.
        config_dir = root + "/Eudora Folder/Eudora Items/Plugin Settings";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config_dir)));
        // A full-size record. The callback test shrinks this size word to limit what is copied.
        callbacks.size = emsCallBackS::kSize;
        callbacks.EMSGetMailBoxCB = dummy_get_mailbox;
        callbacks.EMSRegenerateCB = dummy_regenerate;
        config.size = emsMailConfigS::kSize;
        // configDir points into config_dir's own buffer, so the string must stay unchanged while
        // the plug-in reads it. MailFolderCut points it at a local string instead.
        config.configDir = &config_dir[0];
        config.callBacks = &callbacks;
        info.size = emsPluginInfoS::kSize;
        // A new object for each test, made after the global lists were cleared, so every test
        // starts with nothing started or deleted.
        plugin = std::make_unique<LifePlugin>();
    }

    // 6 is the EMS version. It comes back from ems_version() and appears in the init log line.
    int start() { return plugin->plugin_init(6, &config, &info); }
    std::string log_path() const { return config_dir + "/LifeTest.log"; }

    QTemporaryDir tmp;
    std::string root;
    std::string config_dir;
    emsCallBackS callbacks{};
    emsMailConfigS config{};
    emsPluginInfoS info{};
    std::unique_ptr<LifePlugin> plugin;
};

TEST_F(LifeTest, FoldersFromTheConfigurationFolderAndTheBundles)
{
    ASSERT_EQ(start(), 0);
    const std::string mail = root + "/Eudora Folder";
    EXPECT_EQ(plugin->config_dir(), config_dir);
    EXPECT_EQ(plugin->mail_dir(), mail);
    EXPECT_EQ(plugin->mailbox_dir(), mail + "/Mail Folder");
    EXPECT_EQ(plugin->eu_prefs_file(), mail + "/Eudora Settings");
    // BUNDLE_DIR is the path of LifeTest.bundle, given at build time.
    EXPECT_EQ(plugin->install_dir(), BUNDLE_DIR);
    // The test program has no enclosing application: its own folder is the main bundle.
    EXPECT_EQ(plugin->eu_install_dir(), std::string(BUNDLE_DIR) + "/Contents/MacOS");
    // plugin_dir appends "/Contents/MacOS/Eudora Stuff" to eu_install_dir, which already ends in
    // "/Contents/MacOS", so the suffix appears twice.
    EXPECT_EQ(plugin->plugin_dir(), plugin->eu_install_dir() + "/Contents/MacOS/Eudora Stuff");
    EXPECT_EQ(plugin->ini(), config_dir + "/LifeTest.ini");
    // The defaults file is looked up in the bundle, in a folder named after the internal name.
    EXPECT_EQ(plugin->defaults(), std::string(BUNDLE_DIR) + "/LifeTest/Default.ini");
    EXPECT_EQ(plugin->log_file(), log_path());
    EXPECT_EQ(plugin->ems_version(), 6);
    // No window was passed in, so the window handle is 0.
    EXPECT_EQ(plugin->eu_window(), 0);
}

struct CutCase {
    const char *name;
    const char *config;
    // The expected mail folder, or null when start-up is expected to fail.
    const char *mail; // null: start-up fails
};

class MailFolderCut : public LifeTest, public ::testing::WithParamInterface<CutCase>
{
};

// The mail folder is the configuration folder with its last two components cut: "/a/b/c/d" gives
// "/a/b", "/a/b" gives "", and "x/y/z" gives "x". With fewer than two separators, as in "/a" or
// "ab", start-up throws.
TEST_P(MailFolderCut, TwoComponentsAreCut)
{
    std::string dir = GetParam().config;
    // dir lives to the end of the test body, so the pointer stays valid through start().
    config.configDir = &dir[0];
    if (GetParam().mail) {
        // The log may not be writable there: start-up goes on regardless.
        ASSERT_EQ(start(), 0);
        EXPECT_EQ(plugin->mail_dir(), GetParam().mail);
    } else {
        try {
            start();
            FAIL() << "no exception";
        } catch (const Exception &e) {
            // The exception's text must name the folder that could not be cut.
            EXPECT_NE(e.str().find(dir), std::string::npos) << e.str();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, MailFolderCut,
                         ::testing::Values(CutCase{"Deep", "/a/b/c/d", "/a/b"},
                                           CutCase{"TwoOnly", "/a/b", ""},
                                           CutCase{"Relative", "x/y/z", "x"},
                                           CutCase{"OneOnly", "/a", nullptr},
                                           CutCase{"NoSlash", "ab", nullptr}),
                         CaseName());

TEST_F(LifeTest, UnknownBundleFailsStartUp)
{
    // Destroys the fixture's plug-in first, so Other is the only live plug-in object while it
    // starts.
    plugin.reset();
    // No loaded module lies in a bundle with this internal name's identifier.
    class Other : public EmsPlugin
    {
    public:
        Other() : EmsPlugin("O", "NoSuchBundle", "o", QImage(), QImage(), "logo", 1) {}
        void SaveIniSettings() override {}
    } other;
    try {
        other.plugin_init(6, &config, &info);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        // The identifier uses the internal name in lower case: "NoSuchBundle" becomes
        // "nosuchbundle" after VENDOR_PREFIX.
        EXPECT_EQ(e.str(),
                  std::string("cannot retrieve instdir for ") + VENDOR_PREFIX + "nosuchbundle");
    }
}

struct RotateCase {
    const char *name;
    size_t size;
    bool rotated;
};

class Rotation : public LifeTest, public ::testing::WithParamInterface<RotateCase>
{
};

// The log is rotated only when it exceeds 256000 bytes. A log of exactly 256000 is appended to and
// leaves "older" in place. A log of 256001 replaces ".old" and a fresh log starts, headed by the
// description.
TEST_P(Rotation, AboveTheLimitOnly)
{
    const std::string old_text(GetParam().size, 'o');
    std::ofstream(log_path(), std::ios::binary) << old_text;
    std::ofstream(log_path() + ".old", std::ios::binary) << "older";
    ASSERT_EQ(start(), 0);
    plugin->close_log();
    const std::string now = read_file(log_path());
    if (GetParam().rotated) {
        EXPECT_EQ(read_file(log_path() + ".old"), old_text);
        ASSERT_FALSE(now.empty());
        EXPECT_EQ(log_lines(now).at(0), "Life test plug-in");
    } else {
        EXPECT_EQ(read_file(log_path() + ".old"), "older");
        // Appended to rather than rewritten: the old text is still the file's prefix, and
        // something follows it.
        EXPECT_EQ(now.compare(0, old_text.size(), old_text), 0);
        EXPECT_GT(now.size(), old_text.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Log, Rotation,
                         ::testing::Values(RotateCase{"AtTheLimit", 256000, false},
                                           RotateCase{"OneByteAbove", 256001, true}),
                         CaseName());

// A log or an old log that is not a plain file of the plug-in's is someone
// else's: it is neither renamed nor removed, and what it points to is kept.
struct ForeignLogCase {
    const char *name;
    std::function<void(const std::string &log, const std::string &outside)> make;
};

class ForeignLog : public LifeTest, public ::testing::WithParamInterface<ForeignLogCase>
{
};

// outside holds 300000 bytes, more than the 256000 bound, so rotation would be due if the plug-in
// followed the link.
TEST_P(ForeignLog, IsLeftAsItIs)
{
    const std::string outside = root + "/outside";
    const std::string big(300000, 'b');
    std::ofstream(outside, std::ios::binary) << big;
    GetParam().make(log_path(), outside);
    struct stat before_log, before_old;
    ASSERT_EQ(lstat(log_path().c_str(), &before_log), 0);
    const std::string log_before = read_file(log_path());
    const bool had_old = lstat((log_path() + ".old").c_str(), &before_old) == 0;
    ASSERT_EQ(start(), 0);
    plugin->close_log();
    struct stat after;
    ASSERT_EQ(lstat(log_path().c_str(), &after), 0);
    // The file type is unchanged: a link is still a link and a folder is still a folder.
    EXPECT_EQ(after.st_mode & S_IFMT, before_log.st_mode & S_IFMT);
    // read_file follows a link, so for a linked log this checks that the target's text survives as
    // a prefix.
    EXPECT_EQ(read_file(log_path()).compare(0, log_before.size(), log_before), 0);
    if (had_old) {
        ASSERT_EQ(lstat((log_path() + ".old").c_str(), &after), 0);
        // The same inode shows that ".old" was not replaced by another entry.
        EXPECT_EQ(after.st_ino, before_old.st_ino);
        EXPECT_EQ(after.st_mode & S_IFMT, before_old.st_mode & S_IFMT);
    }
    EXPECT_EQ(read_file(outside).compare(0, big.size(), big), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Log, ForeignLog,
    ::testing::Values(ForeignLogCase{"LogIsALinkToABigFile",
                                     [](const std::string &log, const std::string &outside) {
                                         // The log is a link to a large file outside the
                                         // configuration folder.
                                         ASSERT_EQ(symlink(outside.c_str(), log.c_str()), 0);
                                     }},
                      ForeignLogCase{"OldLogIsAFolder",
                                     [](const std::string &log, const std::string &) {
                                         // An ordinary log above the bound, so rotation is due,
                                         // but ".old" is a folder it cannot be renamed over.
                                         std::ofstream(log, std::ios::binary)
                                             << std::string(300000, 'o');
                                         ASSERT_EQ(mkdir((log + ".old").c_str(), 0700), 0);
                                     }},
                      ForeignLogCase{"OldLogIsALink",
                                     [](const std::string &log, const std::string &outside) {
                                         std::ofstream(log, std::ios::binary)
                                             << std::string(300000, 'o');
                                         // Here ".old" is a link to the outside file, which must
                                         // keep its content.
                                         ASSERT_EQ(symlink(outside.c_str(), (log + ".old").c_str()),
                                                   0);
                                     }}),
    CaseName());

// A session that logs without end (an engine that floods its standard error)
// keeps the log within its bound: the plug-in's own log moves to ".old" and a
// fresh one goes on; one that cannot move stops with one line saying why.
struct SessionBoundCase {
    const char *name;
    // Makes the log's place; answers the file the log's lines reach.
    std::function<std::string(const std::string &log, const std::string &root)> make;
    bool moves;
    const char *why; // why a log that does not move cannot
    // The flood's pieces: lines, or pieces of a reader's size that never end
    // a line (standard error without line feeds).
    bool line_feeds = true;
    bool reopened = false; // the log closed after each line
};

class SessionBound : public LifeTest, public ::testing::WithParamInterface<SessionBoundCase>
{
};

TEST_P(SessionBound, KeepsTheLogWithinItsBound)
{
    const SessionBoundCase &c = GetParam();
    // The file the lines really land in: the log itself, or the outside file when the log is a
    // link.
    const std::string written = c.make(log_path(), root);
    // Size before start-up, the base for the bound when the log cannot move.
    const size_t before = read_file(written).size();
    ASSERT_EQ(start(), 0);
    // Each flood line is about 120 bytes with the prefix and index: 8000 of them pass the bound
    // several times. The 1023-byte pieces add up to more than 8 MB.
    const std::string flood(100, 'x');
    const std::string piece(1023, 'x');
    const int kLines = 8000; // some 900 KB of lines, or 8 MB of pieces
    for (int i = 0; i < kLines; ++i) {
        if (c.line_feeds)
            plugin->log("engine: %s %d\n", flood.c_str(), i);
        else
            plugin->log("ERR: %s", piece.c_str());
        if (c.reopened)
            plugin->close_log();
    }
    // The pieces never ended a line, so one line feed ends it and "last line" gets a line of its
    // own.
    if (!c.line_feeds)
        plugin->log("\n");
    plugin->log("last line\n");
    plugin->close_log();
    const size_t kBound = 256000;
    const size_t kLine = 1100; // more than any one piece above
    // The note is checked in written, which is the log itself in every case where it moves.
    const std::vector<std::string> lines = log_lines(read_file(written));
    ASSERT_FALSE(lines.empty());
    if (c.moves) {
        // No byte past the bound; the fresh log says once why it began.
        const std::string note = "log moved to " + log_path() +
                                 ".old: this session logs more than 256000 bytes, and each log "
                                 "it fills is moved there in turn";
        // The log now being read began with the last move, so its first line is the note.
        EXPECT_EQ(lines.at(0), note);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), note), 1);
        EXPECT_LE(read_file(log_path()).size(), kBound);
        // The move happens before a line would pass the bound. So ".old" ends within 1100 bytes
        // below 256000, and never above it.
        EXPECT_LE(read_file(log_path() + ".old").size(), kBound);
        EXPECT_GE(read_file(log_path() + ".old").size(), kBound - kLine);
        EXPECT_EQ("last line", lines.back());
    } else {
        const std::string &last = lines.back();
        // One line past the bound, then the stop line (its prefix of 10 and
        // line end).
        EXPECT_LE(read_file(written).size(), before + kBound + kLine + 10 + last.size() + 1);
        // (A log that did not end its last line has the stop line at its end.)
        const std::string stop = last.substr(std::min(last.size(), last.rfind("log stopped: ")));
        EXPECT_EQ("log stopped: " + log_path() +
                      " would pass 256000 bytes, and cannot be moved to " + log_path() + ".old (" +
                      c.why + "); nothing more is logged until Eudora restarts",
                  stop);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Log, SessionBound,
    ::testing::Values(
        SessionBoundCase{"OwnLogMovesToOld",
                         [](const std::string &log, const std::string &) { return log; }, true, ""},
        SessionBoundCase{"OldLogIsAFolder",
                         [](const std::string &log, const std::string &) {
                             // The expected reason is the system's text for EISDIR.
                             EXPECT_EQ(mkdir((log + ".old").c_str(), 0700), 0);
                             return log;
                         },
                         false, "Is a directory"},
        SessionBoundCase{"LogIsALink",
                         [](const std::string &log, const std::string &root) {
                             const std::string outside = root + "/outside.log";
                             std::ofstream(outside, std::ios::binary) << std::string(300000, 'o');
                             // The log is a link. The expected reason is the system's text for
                             // ELOOP.
                             EXPECT_EQ(symlink(outside.c_str(), log.c_str()), 0);
                             return outside;
                         },
                         false, "Too many levels of symbolic links"},
        // Closed after each message, as the log is, and opened again.
        SessionBoundCase{"ReopenedAfterEachLine",
                         [](const std::string &log, const std::string &) { return log; }, true, "",
                         true, true},
        SessionBoundCase{"PiecesWithoutLineFeedsMoveToOld",
                         [](const std::string &log, const std::string &) { return log; }, true, "",
                         false},
        SessionBoundCase{"PiecesWithoutLineFeedsStopWhereTheLogCannotMove",
                         [](const std::string &log, const std::string &) {
                             EXPECT_EQ(mkdir((log + ".old").c_str(), 0700), 0);
                             return log;
                         },
                         false, "Is a directory", false}),
    CaseName());

// The log holds message subjects: a new log is the owner's alone; one the user
// gave another mode keeps it.
TEST_F(LifeTest, NewLogIsPrivateAndAnExistingOneKeepsItsMode)
{
    // With a umask of 022 a plainly created file would be 0644. Getting 0600 shows the plug-in
    // sets the mode itself.
    const mode_t old_mask = umask(022);
    ASSERT_EQ(start(), 0);
    plugin->close_log();
    struct stat st;
    ASSERT_EQ(stat(log_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // After the user changes the mode to 0640, logging again must keep that mode.
    ASSERT_EQ(chmod(log_path().c_str(), 0640), 0);
    plugin->log("one more line\n");
    plugin->close_log();
    ASSERT_EQ(stat(log_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(log_lines(read_file(log_path())).back(), "one more line");
    // Restores the process mask for later tests.
    umask(old_mask);
}

// Start-up removes nothing beside the settings file, however its name looks
// and however old it is: a user's copy cannot be told from a save's leftover
// by its name. Through a linked settings file, nothing beside the link's
// target goes either.
struct KeptCase {
    const char *name;
    const char *entry; // relative to the configuration folder
    bool linked;       // LifeTest.ini is a link to elsewhere/my.conf
};

// The first five entries sit beside a plain settings file. The last two sit beside a linked one,
// either beside the link's target or beside the link itself.
const KeptCase kKeptCases[] = {
    {"backup", "LifeTest.ini.Backup", false},
    {"before", "LifeTest.ini.Before", false},
    {"orig01", "LifeTest.ini.Orig01", false},
    {"copy22", "LifeTest.ini.Copy22", false},
    {"named_as_a_temporary", "LifeTest.ini.k1LLed", false},
    {"beside_the_link_s_target", "elsewhere/my.conf.Backup", true},
    {"beside_the_link", "LifeTest.ini.Before", true},
};

class KeptBeside : public LifeTest, public ::testing::WithParamInterface<KeptCase>
{
};

TEST_P(KeptBeside, StartRemovesNoFileBesideTheSettings)
{
    const KeptCase &c = GetParam();
    if (c.linked) {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config_dir + "/elsewhere")));
        std::ofstream(config_dir + "/elsewhere/my.conf") << "[Settings]\n";
        // A relative target resolves against the link's folder, the configuration folder.
        ASSERT_EQ(0, symlink("elsewhere/my.conf", (config_dir + "/LifeTest.ini").c_str()));
    }
    const std::string entry = config_dir + "/" + c.entry;
    std::ofstream(entry) << "mine\n";
    // Access and modification times two hours back, so the file's age cannot be why it is kept.
    const struct timeval hours_ago[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
    ASSERT_EQ(utimes(entry.c_str(), hours_ago), 0);

    ASSERT_EQ(start(), 0);
    plugin->close_log();
    EXPECT_EQ("mine\n", read_file(entry));
}

INSTANTIATE_TEST_SUITE_P(Table, KeptBeside, ::testing::ValuesIn(kKeptCases), CaseName());

TEST_F(LifeTest, HeaderAndStartOrder)
{
    ASSERT_EQ(start(), 0);
    plugin->close_log();
    const std::vector<std::string> lines = log_lines(read_file(log_path()));
    // The header is the description, a ctime-style date, an "Addresses: 0..." line, then the init
    // line giving the version, the install, bundle and configuration folders.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Life test plug-in");
    EXPECT_TRUE(QRegExp(QStringLiteral("^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]{2} .*[0-9]{4}$"))
                    .exactMatch(QString::fromLatin1(lines[1].c_str())))
        << lines[1];
    EXPECT_EQ(lines[2].compare(0, 12, "Addresses: 0"), 0) << lines[2];
    EXPECT_EQ(lines[3], "ems_plugin_init: 6, " + plugin->eu_install_dir() + ", " + BUNDLE_DIR +
                            ", " + config_dir);
    for (const std::string &l : lines)
        EXPECT_EQ(l.find("from the constructor"), std::string::npos) << "logged before start";

    // The product hook starts first, then the translators in their registration order, then the
    // attacher, the special and the config, even though Special was registered first.
    EXPECT_EQ(g_started,
              (std::vector<std::string>{"product", "T1", "T2", "Attacher", "Special", "Config"}));
    EXPECT_EQ(info.numTrans, 2);
    EXPECT_EQ(info.numAttach, 1);
    EXPECT_EQ(info.numSpecials, 1);
    EXPECT_STREQ(info.desc, "Life test plug-in");
    // The description is handed to the caller, who releases it with free.
    free(info.desc);
    EXPECT_EQ(info.id, 3);
    EXPECT_EQ(info.idleTimeFreq, 4321);
}

TEST_F(LifeTest, ProductRefusalStopsStartUp)
{
    plugin->product_answer = 1;
    // A preset idle value that a refused start-up must leave untouched, along with a null desc and
    // zero translators.
    info.idleTimeFreq = 99;
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(g_started, std::vector<std::string>{"product"});
    EXPECT_EQ(info.numTrans, 0);
    EXPECT_EQ(info.desc, nullptr);
    EXPECT_EQ(info.idleTimeFreq, 99);
}

TEST_F(LifeTest, ShortInfoRecordKeepsItsIdleWord)
{
    // With a size word of 36, start-up leaves the idle word as the caller set it, 77.
    info.size = 36;
    info.idleTimeFreq = 77;
    ASSERT_EQ(start(), 0);
    free(info.desc);
    EXPECT_EQ(info.idleTimeFreq, 77);
}

TEST_F(LifeTest, CallbackRecordCopiedUpToItsSizeWord)
{
    callbacks.size = 12; // the size word and two entries
    ASSERT_EQ(start(), 0);
    free(info.desc);
    // The size word itself is copied, 12, along with the entry it covers.
    EXPECT_EQ(plugin->cb().size, 12);
    EXPECT_EQ(plugin->cb().EMSGetMailBoxCB, &dummy_get_mailbox);
    EXPECT_EQ(plugin->cb().EMSRegenerateCB, nullptr) << "entry 5 lies beyond the size word";
}

// Calls, in order, and the lines they leave in the log (prefixes removed).
struct JoinCase {
    const char *name;
    std::vector<std::string> calls;
    std::vector<std::string> lines;
};

using table_case::operator<<;

class LineJoining : public LifeTest, public ::testing::WithParamInterface<JoinCase>
{
};

TEST_P(LineJoining, OnePrefixPerLine)
{
    ASSERT_EQ(start(), 0);
    free(info.desc);
    plugin->close_log();
    // The header's length, so only what the calls below add is compared.
    const size_t header = read_file(log_path()).size();
    for (const std::string &c : GetParam().calls)
        plugin->log("%s", c.c_str());
    plugin->close_log();
    EXPECT_EQ(log_lines(read_file(log_path()).substr(header)), GetParam().lines);
}

// Calls without a line end join into one prefixed line. Only the first line written by one call is
// prefixed, so "b" and lone line feeds show as "<no prefix>". A line starting with a tab is
// prefixed like any other.
INSTANTIATE_TEST_SUITE_P(
    Log, LineJoining,
    ::testing::Values(JoinCase{"joined", {"abc", "def\n", "\n"}, {"abcdef", "<no prefix>"}},
                      JoinCase{"two_lines_in_one_call", {"a\nb\n"}, {"a", "<no prefix>b"}},
                      JoinCase{"tab_continuation", {"step\n", "\tdetail\n"}, {"step", "\tdetail"}},
                      JoinCase{"lone_line_feed_first", {"\n", "x\n"}, {"<no prefix>", "x"}}),
    CaseName());

TEST_F(LifeTest, LongLinesAreCut)
{
    ASSERT_EQ(start(), 0);
    free(info.desc);
    plugin->close_log();
    const size_t header = read_file(log_path()).size();
    plugin->log("%s", std::string(20000, 'z').c_str());
    plugin->close_log();
    // Past the 10-byte prefix, the 20000 bytes are cut to 10238, and no line end is added.
    EXPECT_EQ(read_file(log_path()).substr(header + 10), std::string(10238, 'z'));
}

TEST_F(LifeTest, FinishDeletesRegisteredObjectsButNotTheHook)
{
    ASSERT_EQ(start(), 0);
    free(info.desc);
    // Finish saves once, deletes the four registered objects in start order without the hook or
    // the member config, and closes the log.
    EXPECT_EQ(plugin->plugin_finish(), 0);
    EXPECT_EQ(plugin->saved, 1);
    EXPECT_EQ(g_deleted, (std::vector<std::string>{"T1", "T2", "Attacher", "Special"}));
    EXPECT_FALSE(fd_open_on(log_path()));
    const std::vector<std::string> lines = log_lines(read_file(log_path()));
    ASSERT_GE(lines.size(), 2u);
    // The finish line is followed by one unprefixed empty line, the last thing written.
    EXPECT_EQ(lines[lines.size() - 2], "ems_plugin_finish");
    EXPECT_EQ(lines.back(), "<no prefix>");
}

TEST_F(LifeTest, LogClosedWhenTheObjectDies)
{
    ASSERT_EQ(start(), 0);
    free(info.desc);
    // Finish closes the log. The destructor's line below opens it again.
    plugin->plugin_finish();
    plugin->log_in_destructor = true;
    plugin.reset();
    // After the object is gone no descriptor remains on the log, and the destructor's line is the
    // last one in it.
    EXPECT_FALSE(fd_open_on(log_path())) << "reopened by the destructor's line and left open";
    EXPECT_EQ(log_lines(read_file(log_path())).back(), "destructor");
}

// A no-op handler whose address shows whether the plug-in puts back the handler it found.
void test_handler(QtMsgType, const QMessageLogContext &, const QString &) {}

TEST_F(LifeTest, QtMessagesLoggedAndHandlerRestored)
{
    // The plug-in is rebuilt after this handler is installed, so it is the handler the plug-in
    // must restore.
    plugin.reset();
    qInstallMessageHandler(test_handler);
    plugin = std::make_unique<LifePlugin>();
    ASSERT_EQ(start(), 0);
    free(info.desc);
    qWarning("careful");
    qCritical("broken");
    // Informational messages are not logged: the last two lines are the warning and the critical
    // message.
    qInfo("ignored");
    plugin->close_log();
    const std::vector<std::string> lines = log_lines(read_file(log_path()));
    EXPECT_EQ(lines[lines.size() - 2], "Qt Warning: careful");
    EXPECT_EQ(lines.back(), "Qt Critical: broken");
    plugin.reset();
    // Installing null returns the handler that was current, which must be test_handler again once
    // the plug-in is destroyed.
    EXPECT_EQ(qInstallMessageHandler(nullptr), &test_handler);
    EXPECT_EQ(EmsPlugin::the_plugin, nullptr);
}

TEST_F(LifeTest, MakeDirectoryCreatesMissingParents)
{
    ASSERT_EQ(start(), 0);
    free(info.desc);
    plugin->close_log();
    const size_t header = read_file(log_path()).size();
    const std::string base = root + "/x";
    plugin->make_directory((base + "/y/z").c_str());
    plugin->make_directory((base + "/y/z").c_str()); // exists: nothing logged
    plugin->close_log();
    // The missing parents are created from the top down, and each creation is logged once.
    EXPECT_EQ(log_lines(read_file(log_path()).substr(header)),
              (std::vector<std::string>{"make_directory(" + base + "): created",
                                        "make_directory(" + base + "/y): created",
                                        "make_directory(" + base + "/y/z): created"}));
    struct stat st;
    ASSERT_EQ(stat((base + "/y/z").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(LifeTest, MakeDirectoryRefusesFilesAndRoots)
{
    ASSERT_EQ(start(), 0);
    free(info.desc);
    const std::string file = root + "/plain";
    std::ofstream(file) << "x";
    try {
        plugin->make_directory(file.c_str());
        FAIL() << "no exception";
    } catch (const Exception &e) {
        // The message must start with the path and the file's mode in octal. A regular file's mode
        // begins with 0100.
        EXPECT_EQ(e.str().find("make_directory(" + file + "): exists, mode 0100"), 0u) << e.str();
    }
    // A folder under a file cannot be made even after the parents.
    EXPECT_THROW(plugin->make_directory((file + "/sub").c_str()), Exception);
    // Empty, root, drive and server paths return 0 without throwing or creating anything.
    for (const char *root_path : {"", "/", "\\", "C:", "C:/", "//server"})
        EXPECT_EQ(plugin->make_directory(root_path), 0) << root_path;
}

} // namespace
