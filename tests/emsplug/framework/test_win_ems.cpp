// The portable entry layer over a fake plug-in: the entry lock (contention
// from a second thread, nested calls), the exception kinds at the entry, id
// checks, the failed state, and the start and stop entries.

#include "CaseName.h"
#include "EmsAttacher.h"
#include "EmsPlugin.h"
#include "EmsSpecial.h"
#include "EmsTranslator.h"
#include "Exception.h"
#include "ISyncMutex.h"
#include "SyncEvent.h"
#include "win_ems.h"

#include <Standin/Alerts.h>

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

// What the fake plug-ins reported; survives the objects (a start that fails deletes them).
std::vector<std::string> g_failures;
// Counts FakePlugin destructor runs; both fixtures zero it in SetUp, so a test sees only its own
// deletions, e.g. StartDuringAnotherEntryIsRefused expects exactly 1 while its running plug-in is
// still alive.
int g_destroyed = 0;
// Read by create_plugin at the end of the file: EntryTest clears it, StartStop makes it build a
// fresh FakePlugin, and CreationFails swaps in factories that throw.
std::function<EmsPlugin *()> g_factory;

// Expands a printf-style failure into a std::string for vfailure; vsnprintf cuts anything longer
// than 10239 characters and still ends the buffer with a terminator.
std::string format(const char *fmt, va_list ap)
{
    char buf[10240];
    vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}

// Translator whose junk scoring and can-translate calls are counted and can be steered by a test;
// TranslatorIds expects type 16, flags 1 and the description "Fake: fake" whichever name it got.
class FakeTranslator : public EmsTranslator
{
public:
    FakeTranslator(EmsPlugin *p, const char *name)
        : EmsTranslator(p, name, name, "fake", 1, 16, 0, 2002, nullptr, nullptr, "logo")
    {
    }
    // Answers EMSR_OK without touching its arguments; the contention case for ems_translate_file
    // is refused before it would get here.
    int translate(const char *, const char *, emsHeaderDataS *, emsProgress, emsProgressDataS *,
                  emsDataFileS *, std::string *) override
    {
        return EMSR_OK;
    }
    int score_junk(emsTranslatorS *, emsJunkInfoS *, emsMessageInfoS *, emsJunkScoreS *,
                   emsResultStatusS *) override
    {
        // Counted before on_score runs, so a refused call shows up as an unchanged count.
        ++scored;
        // Contention sets on_score to block inside the entry until released; with none set the
        // answer is EMSR_OK.
        return on_score ? on_score() : EMSR_OK;
    }
    int can_translate(emsDataFileS *, emsMIMEtypeS *, const char *) override
    {
        // FailedStateRefusesMessageWorkOnly reads this count to tell a call the entry refused from
        // one that reached the object.
        ++asked;
        return EMSR_NOW;
    }
    std::function<int()> on_score;
    int scored = 0;
    int asked = 0;
};

// Menu item whose runs are counted; MenuIds expects its info description to read "Fake: Fake
// item".
class FakeSpecial : public EmsSpecial
{
public:
    explicit FakeSpecial(EmsPlugin *p) : EmsSpecial(p, "Fake", "Fake item", 0, "help") {}
    int go(emsMenuS *) override
    {
        // NestedCallOnTheHoldingThreadPasses and FailedStateRefusesMessageWorkOnly check this
        // count to see the hook really reached the object.
        ++runs;
        return on_go ? on_go() : 7; // the entry answers 0 whatever go answers
    }
    std::function<int()> on_go;
    int runs = 0;
};

// Attacher that sets the file count to 0 and answers 5; MenuIds expects the hook entry to answer
// EMSR_OK and pass the count of 0 through.
class FakeAttacher : public EmsAttacher
{
public:
    // MenuIds expects menu id 2 to be refused for attachers, so this single attacher is the only
    // one registered.
    explicit FakeAttacher(EmsPlugin *p) : EmsAttacher(p, "Att", "Attach", 0, "attach") {}
    int go(emsMenuS *, char *, long *count, emsDataFileS ***) override
    {
        *count = 0;
        // A non-zero answer, so MenuIds can see the hook entry does not pass it on.
        return 5;
    }
};

// Registers two translators, one special and one attacher; the tests expect translator ids 1 and 2
// and menu id 1 to be the valid ones.
class FakePlugin : public EmsPlugin
{
public:
    FakePlugin() : EmsPlugin("Fake", "Fake", "Fake plug-in", QImage(), QImage(), "logo", 9)
    {
        // trans is the translator that score(1) and can_translate(1) reach; the second translator
        // is kept only to make id 2 valid.
        add(trans = new FakeTranslator(this, "First"));
        add(new FakeTranslator(this, "Second"));
        // special is what special_hook(1) reaches, as the run counts in the tests show.
        add(special = new FakeSpecial(this));
        add(new FakeAttacher(this));
    }
    // Lets start and stop tests see whether the entry layer deleted the object.
    ~FakePlugin() override { ++g_destroyed; }

    // Start-up itself is covered with a real bundle elsewhere.
    int plugin_init(short, emsMailConfigS *, emsPluginInfoS *) override { return init_answer; }
    // Only the five-argument plugin_init is steered, through init_answer.
    int plugin_init() override { return 0; }
    void SaveIniSettings() override {}
    // Log lines are dropped, so MenuIds can check that an unknown attacher reaches no failure.
    void vlog(const char *, va_list) override {}
    void vfailure(const char *fmt, va_list ap) override
    {
        // Kept in the global rather than the object, because a failed start deletes the plug-in
        // before the test looks.
        g_failures.push_back(format(fmt, ap));
        // Bumps the inherited count as well; Contention reads it through failures() to see on
        // which thread the report was handled.
        ++failures_;
    }

    FakeTranslator *trans;
    FakeSpecial *special;
    // Returned by plugin_init; FailedStartIsStillHandedOver sets 1 and expects win_ems_plugin_init
    // to answer 1.
    int init_answer = 0;
};

emsTranslatorS trans_rec(int id)
{
    // Value-initialised, so every field but size and id is zero.
    emsTranslatorS t{};
    t.size = emsTranslatorS::kSize;
    t.id = id;
    return t;
}

emsMenuS menu_rec(int id)
{
    // Same pattern as trans_rec: zeroed record with size and id set.
    emsMenuS m{};
    m.size = emsMenuS::kSize;
    m.id = id;
    return m;
}

class EntryTest : public ::testing::Test
{
protected:
    // The globals outlive each FakePlugin, so they are reset before the fixture builds its own
    // object; g_factory stays empty because entry tests never start a plug-in.
    void SetUp() override
    {
        g_failures.clear();
        g_destroyed = 0;
        g_factory = nullptr;
        plugin = std::make_unique<FakePlugin>();
    }

    int score(int id)
    {
        emsTranslatorS t = trans_rec(id);
        // Junk info for an arriving message; the message info passed below is null.
        emsJunkInfoS junk{emsJunkInfoS::kSize, EMS_JUNK_ON_ARRIVAL, 0};
        emsJunkScoreS js{};
        emsResultStatusS st{};
        return win_ems_score_junk(plugin.get(), &t, &junk, nullptr, &js, &st);
    }

    int can_translate(int id)
    {
        emsTranslatorS t = trans_rec(id);
        emsHeaderDataS header{};
        emsMIMEtypeS type{};
        // A record with both a MIME type and a header, because MissingDataIsNotTranslated shows a
        // null type is refused before the translator is asked.
        emsDataFileS file{emsDataFileS::kSize, 1, &type, &header, nullptr};
        return win_ems_can_translate(plugin.get(), &t, &file, nullptr);
    }

    int special_hook(int id)
    {
        emsMenuS m = menu_rec(id);
        return win_ems_special_hook(plugin.get(), &m);
    }

    // The raw pointer stands for the host's handle on every win_ems call.
    std::unique_ptr<FakePlugin> plugin;
};

// The second thread's call is made while the first is inside score_junk.
struct ContentionCase {
    const char *name;
    // The entry name both as the report's prefix and inside its text, e.g. "ems_idle: Uncaught
    // exception: ems_idle cannot lock because ems_score_junk has".
    const char *entry;
    // The refused call's expected return: EMSR_DATA_UNCHANGED for translate_file,
    // EMSR_UNKNOWN_FAIL for the other two.
    int answer;
    std::function<int(EmsPlugin *)> call;
};

using table_case::operator<<;

class Contention : public EntryTest, public ::testing::WithParamInterface<ContentionCase>
{
};

TEST_P(Contention, SecondThreadIsRefusedAndReportedByTheHolder)
{
    const ContentionCase &c = GetParam();
    std::unique_ptr<SyncEvent> inside(SyncEvent::create(0, SyncEvent::manual));
    std::unique_ptr<SyncEvent> release(SyncEvent::create(0, SyncEvent::manual));
    // Signals that the holder is inside ems_score_junk, then blocks until release, so the second
    // thread's call always meets a held lock.
    plugin->trans->on_score = [&] {
        inside->set();
        release->wait(-1);
        // The refused call's report is not handled beside the running entry.
        EXPECT_TRUE(g_failures.empty());
        return EMSR_OK;
    };
    int holder_answer = -1;
    std::thread holder([&] { holder_answer = score(1); });
    // The second thread starts only once the holder is surely inside.
    ASSERT_EQ(inside->wait(-1), 0);

    int refused_answer = -1;
    std::thread other([&] { refused_answer = c.call(plugin.get()); });
    // Joined before releasing the holder: the refused call must return while the lock is still
    // held.
    other.join();
    EXPECT_EQ(refused_answer, c.answer);
    EXPECT_EQ(plugin->failures(), 0) << "no failure handling off the holder's thread";

    // Only now may the holder leave; the report it carries is handled on its thread on the way
    // out.
    release->set();
    holder.join();
    EXPECT_EQ(holder_answer, EMSR_OK);
    ASSERT_EQ(g_failures.size(), 1u);
    EXPECT_EQ(g_failures[0], std::string(c.entry) + ": Uncaught exception: " + c.entry +
                                 " cannot lock because ems_score_junk has");
    EXPECT_EQ(plugin->failures(), 1);
    // After the holder leaves, the lock names no one.
    EXPECT_STREQ(ems_lock->who.load(), "no one");
}

// Null data pointers are enough here, since each call is refused before its arguments are used.
INSTANTIATE_TEST_SUITE_P(
    Entries, Contention,
    ::testing::Values(ContentionCase{"can_translate", "ems_can_translate", EMSR_UNKNOWN_FAIL,
                                     [](EmsPlugin *p) {
                                         emsTranslatorS trans = trans_rec(1);
                                         return win_ems_can_translate(p, &trans, nullptr, nullptr);
                                     }},
                      ContentionCase{"translate_file", "ems_translate_file", EMSR_DATA_UNCHANGED,
                                     [](EmsPlugin *p) {
                                         emsTranslatorS trans = trans_rec(1);
                                         return win_ems_translate_file(p, &trans, nullptr, nullptr,
                                                                       nullptr, nullptr);
                                     }},
                      ContentionCase{"idle", "ems_idle", EMSR_UNKNOWN_FAIL,
                                     [](EmsPlugin *p) {
                                         emsIdleDataS idle{};
                                         return win_ems_idle(p, &idle);
                                     }}),
    CaseName());

// A second entry on the thread already holding the lock runs instead of being refused, and while
// inside the lock names the inner entry.
TEST_F(EntryTest, NestedCallOnTheHoldingThreadPasses)
{
    const char *who_inside = nullptr;
    const char *who_after = nullptr;
    int nested = -1;
    plugin->trans->on_score = [&] {
        plugin->special->on_go = [&] {
            who_inside = ems_lock->who.load();
            return 0;
        };
        nested = special_hook(1);
        who_after = ems_lock->who.load();
        return EMSR_OK;
    };
    EXPECT_EQ(score(1), EMSR_OK);
    EXPECT_EQ(nested, EMSR_OK);
    EXPECT_EQ(plugin->special->runs, 1);
    EXPECT_STREQ(who_inside, "ems_special_hook");
    EXPECT_STREQ(who_after, "no one") << "the nested entry names no one when it leaves";
    EXPECT_TRUE(g_failures.empty());
}

// Same shape as ContentionCase's neighbours: a name for CaseName, the throw, and the expected
// report text.
struct ThrowCase {
    const char *name;
    std::function<void()> raise;
    std::string report;
};

class ExceptionKinds : public EntryTest, public ::testing::WithParamInterface<ThrowCase>
{
};

// An exception from go becomes EMSR_UNKNOWN_FAIL and one report; a later call from another thread
// succeeding in entering proves the lock was let go.
TEST_P(ExceptionKinds, ReportedOnceAndAnsweredOne)
{
    plugin->special->on_go = [&]() -> int {
        GetParam().raise();
        return 0;
    };
    EXPECT_EQ(special_hook(1), EMSR_UNKNOWN_FAIL);
    ASSERT_EQ(g_failures.size(), 1u);
    EXPECT_EQ(g_failures[0], GetParam().report);
    EXPECT_STREQ(ems_lock->who.load(), "no one");
    // The lock was released: another thread gets in.
    std::thread([&] { EXPECT_EQ(special_hook(1), EMSR_UNKNOWN_FAIL); }).join();
    // The second call from another thread throws again through the same on_go, giving the second
    // report.
    EXPECT_EQ(g_failures.size(), 2u);
}

// The standard case's text uses typeid's name, so the expected string depends on the compiler's
// spelling of the type.
INSTANTIATE_TEST_SUITE_P(
    Entries, ExceptionKinds,
    ::testing::Values(ThrowCase{"exception", [] { throw Exception("bad %s", "state"); },
                                "ems_special_hook: Uncaught exception: bad state"},
                      ThrowCase{"standard", [] { throw std::runtime_error("broken"); },
                                std::string("ems_special_hook: Uncaught exception: ") +
                                    typeid(std::runtime_error).name() + ": broken"},
                      ThrowCase{"other", [] { throw 42; }, "ems_special_hook: UNKNOWN EXCEPTION"}),
    CaseName());

// Ids 1 and 2 are accepted, 0 and 3 are thrown as invalid and reported with the entry's prefix.
TEST_F(EntryTest, TranslatorIds)
{
    for (int id : {1, 2}) {
        emsTranslatorS t = trans_rec(id);
        ASSERT_EQ(win_ems_translator_info(plugin.get(), &t), EMSR_OK);
        EXPECT_STREQ(t.desc, id == 1 ? "Fake: fake" : "Fake: fake");
        EXPECT_EQ(t.type, 16);
        EXPECT_EQ(t.flags, 1);
        // The description is released through win_ems_free, the entry layer's own free.
        win_ems_free(t.desc);
    }
    for (int id : {0, 3}) {
        emsTranslatorS t = trans_rec(id);
        EXPECT_EQ(win_ems_translator_info(plugin.get(), &t), EMSR_UNKNOWN_FAIL);
        EXPECT_EQ(g_failures.back(), "ems_translator_info: Uncaught exception: invalid "
                                     "translator: " +
                                         std::to_string(id));
    }
    // A null record is answered EMSR_OK with no report, so the count stays at the two bad ids.
    EXPECT_EQ(win_ems_translator_info(plugin.get(), nullptr), EMSR_OK);
    EXPECT_EQ(g_failures.size(), 2u);
}

// Unknown menu ids answer EMSR_INVALID: for an attacher only logged, for a special reported
// without the "Uncaught exception" prefix.
TEST_F(EntryTest, MenuIds)
{
    emsMenuS m = menu_rec(2);
    EXPECT_EQ(win_ems_attacher_info(plugin.get(), &m), EMSR_INVALID);
    EXPECT_EQ(plugin->failures(), 0) << "an unknown attacher is only logged";
    m = menu_rec(2);
    EXPECT_EQ(win_ems_special_info(plugin.get(), &m), EMSR_INVALID);
    ASSERT_EQ(g_failures.size(), 1u);
    EXPECT_EQ(g_failures[0], "invalid special (2)");

    m = menu_rec(1);
    ASSERT_EQ(win_ems_special_info(plugin.get(), &m), EMSR_OK);
    EXPECT_STREQ(m.desc, "Fake: Fake item");
    win_ems_free(m.desc);
    EXPECT_EQ(win_ems_special_info(plugin.get(), nullptr), EMSR_OK);
    EXPECT_EQ(win_ems_attacher_info(plugin.get(), nullptr), EMSR_OK);

    // Hooks answer 0 whatever the object answers.
    EXPECT_EQ(special_hook(1), EMSR_OK);
    // Starts at -1 so the test sees that the attacher's 0 was written through.
    long count = -1;
    emsDataFileS **files = nullptr;
    m = menu_rec(1);
    EXPECT_EQ(win_ems_attacher_hook(plugin.get(), &m, nullptr, &count, &files), EMSR_OK);
    EXPECT_EQ(count, 0);
    // The fake has no configuration hook; the entry still answers EMSR_OK.
    emsMailConfigS config{};
    EXPECT_EQ(win_ems_plugin_config(plugin.get(), &config), EMSR_OK) << "no configuration hook";
}

// An unknown id is reported plainly by can_translate but thrown by score_junk, so only the latter
// carries the entry prefix.
TEST_F(EntryTest, JunkAndTranslationIds)
{
    EXPECT_EQ(can_translate(9), EMSR_CANT_TRANS);
    ASSERT_EQ(g_failures.size(), 1u);
    EXPECT_EQ(g_failures[0], "\tinvalid id 9\n");
    EXPECT_EQ(score(3), EMSR_UNKNOWN_FAIL);
    EXPECT_EQ(g_failures.back(), "ems_score_junk: Uncaught exception: \tinvalid id 3\n");
}

// A data file with no MIME type is answered EMSR_CANT_TRANS without asking the translator or
// reporting.
TEST_F(EntryTest, MissingDataIsNotTranslated)
{
    emsTranslatorS t = trans_rec(1);
    emsHeaderDataS header{};
    emsDataFileS no_type{emsDataFileS::kSize, 1, nullptr, &header, nullptr};
    EXPECT_EQ(win_ems_can_translate(plugin.get(), &t, &no_type, nullptr), EMSR_CANT_TRANS);
    EXPECT_EQ(plugin->trans->asked, 0);
    EXPECT_TRUE(g_failures.empty());
}

// After a failure, translation and scoring are refused before reaching the translator (counts stay
// at 1), while menu items still run.
TEST_F(EntryTest, FailedStateRefusesMessageWorkOnly)
{
    EXPECT_EQ(can_translate(1), EMSR_NOW);
    EXPECT_EQ(score(1), EMSR_OK);
    plugin->failure("something broke");
    EXPECT_EQ(can_translate(1), EMSR_CANT_TRANS);
    EXPECT_EQ(score(1), EMSR_UNKNOWN_FAIL);
    EXPECT_EQ(plugin->trans->asked, 1);
    EXPECT_EQ(plugin->trans->scored, 1);
    EXPECT_EQ(special_hook(1), EMSR_OK);
    EXPECT_EQ(plugin->special->runs, 1) << "menu items keep working";
}

// Translator 2 keeps the base user_mark_junk, and the plug-in the base idle; both throw, naming
// the base method in the report.
TEST_F(EntryTest, DefaultJunkOperationsAndIdleThrow)
{
    emsTranslatorS t = trans_rec(2);
    emsJunkScoreS js{};
    EXPECT_EQ(win_ems_user_mark_junk(plugin.get(), &t, nullptr, nullptr, &js, nullptr),
              EMSR_UNKNOWN_FAIL);
    EXPECT_EQ(g_failures.back(),
              "ems_user_mark_junk: Uncaught exception: EmsTranslator::user_mark_junk");
    emsIdleDataS idle{};
    EXPECT_EQ(win_ems_idle(plugin.get(), &idle), EMSR_UNKNOWN_FAIL);
    EXPECT_EQ(g_failures.back(), "ems_idle: Uncaught exception: EmsPlugin::idle");
    EXPECT_EQ(win_ems_eudora_mode_notification(plugin.get(), nullptr), EMSR_OK);
}

// Version 5 is expected; win_ems_free accepts null and memory from strdup.
TEST(EntryVersion, VersionAndFree)
{
    short version = 0;
    EXPECT_EQ(win_ems_plugin_version(&version), EMSR_OK);
    EXPECT_EQ(version, 5);
    EXPECT_EQ(win_ems_free(nullptr), EMSR_OK);
    EXPECT_EQ(win_ems_free(strdup("x")), EMSR_OK);
}

// Each test builds its plug-in through g_factory, so the start entry is what creates the object.
class StartStop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_failures.clear();
        g_destroyed = 0;
        g_factory = [] { return new FakePlugin(); };
    }
    // Sized configuration record; every other field is null or zero.
    emsMailConfigS config{emsMailConfigS::kSize, nullptr, nullptr, {}, nullptr, 0};
    emsPluginInfoS info{};
};

// The handle the host receives is the_plugin; stopping deletes it once and clears the_plugin.
TEST_F(StartStop, StartHandsOverAndStopDeletes)
{
    void *handle = nullptr;
    ASSERT_EQ(win_ems_plugin_init(&handle, 7, &config, &info), EMSR_OK);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(EmsPlugin::the_plugin, handle);
    EXPECT_EQ(win_ems_plugin_finish(handle), EMSR_OK);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(EmsPlugin::the_plugin, nullptr);
}

// A start whose plugin_init answers 1 passes that answer on but still gives a handle, which stop
// then accepts.
TEST_F(StartStop, FailedStartIsStillHandedOver)
{
    g_factory = [] {
        auto *p = new FakePlugin();
        p->init_answer = 1;
        return p;
    };
    void *handle = nullptr;
    EXPECT_EQ(win_ems_plugin_init(&handle, 7, &config, &info), 1);
    EXPECT_NE(handle, nullptr) << "the host must be able to stop it";
    EXPECT_EQ(win_ems_plugin_finish(handle), EMSR_OK);
}

// A null configuration is refused after the object is built, so it is deleted and the_plugin stays
// null.
TEST_F(StartStop, MissingConfigurationDeletesTheObject)
{
    void *handle = nullptr;
    EXPECT_EQ(win_ems_plugin_init(&handle, 7, nullptr, &info), EMSR_UNKNOWN_FAIL);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(g_failures.size(), 1u);
    EXPECT_EQ(g_failures[0],
              "ems_plugin_init: Uncaught exception: Insufficient information from Eudora.");
    EXPECT_EQ(g_destroyed, 1) << "an object the host never received is not leaked";
    EXPECT_EQ(EmsPlugin::the_plugin, nullptr);
}

// A start on another thread while an entry runs is refused; its new object is deleted and the
// running one stays the_plugin.
TEST_F(StartStop, StartDuringAnotherEntryIsRefused)
{
    std::unique_ptr<FakePlugin> running = std::make_unique<FakePlugin>();
    std::unique_ptr<SyncEvent> inside(SyncEvent::create(0, SyncEvent::manual));
    std::unique_ptr<SyncEvent> release(SyncEvent::create(0, SyncEvent::manual));
    running->special->on_go = [&] {
        inside->set();
        release->wait(-1);
        return 0;
    };
    std::thread holder([&] {
        emsMenuS m = menu_rec(1);
        win_ems_special_hook(running.get(), &m);
    });
    ASSERT_EQ(inside->wait(-1), 0);
    void *handle = nullptr;
    std::thread([&] {
        EXPECT_EQ(win_ems_plugin_init(&handle, 7, &config, &info), EMSR_UNKNOWN_FAIL);
    }).join();
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(g_destroyed, 1) << "the refused object is deleted";
    EXPECT_EQ(EmsPlugin::the_plugin, running.get()) << "the running object stays the plug-in";
    release->set();
    holder.join();
    // The refused start's report comes only after the holder is released.
    ASSERT_EQ(g_failures.size(), 1u);
    EXPECT_EQ(g_failures[0], "ems_plugin_init: Uncaught exception: ems_plugin_init cannot lock "
                             "because ems_special_hook has");
}

// message is the text expected inside the alert, e.g. "std::bad_alloc" for that exception.
struct CreateCase {
    const char *name;
    std::function<EmsPlugin *()> factory;
    const char *message;
};

class CreationFails : public StartStop, public ::testing::WithParamInterface<CreateCase>
{
};

// The responder records the alert and presses OK so no box waits; no plug-in exists to report
// through, so g_failures stays empty.
TEST_P(CreationFails, OnlyTheBoxTellsOfIt)
{
    g_factory = GetParam().factory;
    std::vector<standin::AlertRequest> alerts;
    standin::setAlertResponder([&](const standin::AlertRequest &r) {
        alerts.push_back(r);
        return DialogItemIndex(kAlertStdAlertOKButton);
    });
    void *handle = nullptr;
    EXPECT_EQ(win_ems_plugin_init(&handle, 7, &config, &info), EMSR_UNKNOWN_FAIL);
    standin::setAlertResponder(nullptr);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].kind, kAlertStopAlert);
    EXPECT_EQ(alerts[0].buttons.size(), 1u);
    EXPECT_EQ(alerts[0].message,
              std::string("A Brevane Software plugin has detected an unexpected condition and "
                          "will not function until you restart Eudora.\n\nPlease report the "
                          "EXACT text of the following message to ") +
                  ems_support_address + ":\n\n" + GetParam().message + "\n\nThank you.");
    EXPECT_TRUE(g_failures.empty());
}

// The exception case passes its text through "%s", so the literal percent sign must survive into
// the alert.
INSTANTIATE_TEST_SUITE_P(
    Start, CreationFails,
    ::testing::Values(
        CreateCase{"exception", []() -> EmsPlugin * { throw Exception("%s", "no 100% settings"); },
                   "no 100% settings"},
        CreateCase{"standard", []() -> EmsPlugin * { throw std::bad_alloc(); }, "std::bad_alloc"},
        CreateCase{"other", []() -> EmsPlugin * { throw 7; }, "unknown exception"}),
    CaseName());

} // namespace

// The start entry builds its object through this; with no factory set it gets null.
EmsPlugin *create_plugin()
{
    return g_factory ? g_factory() : nullptr;
}
