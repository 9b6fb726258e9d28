// The plug-in object's registrations, start-up, idle work and command gate.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "AccRejTrans.h"
#include "Brevane_Prefix.h"
#include "CaseName.h"
#include "Config.h"
#include "ConfigSpecial.h"
#include "EmsAttacher.h"
#include "EmsConfFileAttacher.h"
#include "EmsSpecial.h"
#include "Exception.h"
#include "GetStartSpecial.h"
#include "IClassify.h"
#include "OnArrival.h"
#include "QOSGlue.h"
#include "ReadFile.h"
#include "ShowReport.h"
#include "ShowUrlSpecial.h"
#include "Standin/Alerts.h"
#include "StatsSpecial.h"
#include "TestBrevane.h"
#include "file_rules.h"

namespace
{

// Boxes shown through QOSGlue, answered with a scripted button index.
class GlueBoxes
{
public:
    // One record per box, taken before the answer is returned, so a test can check the caption,
    // the text and the button labels in the order the boxes appeared.
    struct Shown {
        std::string caption;
        std::string text;
        std::vector<std::string> buttons;
    };

    // The responder captures this, so a GlueBoxes must outlive every box shown while it is
    // installed and must not be copied or moved. Each box is recorded and then answered with the
    // same answer_index.
    explicit GlueBoxes(int answer_index = 0)
    {
        QOSGlue::setResponder([this, answer_index](QDialog &d) {
            // A dialog that is not a QMessageBox makes the reference dynamic_cast throw
            // std::bad_cast, so such a dialog fails the test instead of being recorded.
            auto &box = dynamic_cast<QMessageBox &>(d);
            Shown s{box.windowTitle().toStdString(), box.text().toStdString(), {}};
            // Labels are stored in box.buttons() order, which is the order answer_index counts in:
            // in DisabledGate the labels are {"&Yes", "&No"}, so index 1 picks "&No".
            for (QAbstractButton *b : box.buttons())
                s.buttons.push_back(b->text().toStdString());
            shown.push_back(s);
            return answer_index; // the box's result: the position of the button
        });
    }
    // An empty responder is put back so that a box shown in a later test cannot call into this
    // destroyed object.
    ~GlueBoxes() { QOSGlue::setResponder(QOSGlue::Responder()); }

    std::vector<Shown> shown;
};

// Failure reports show a standard alert: answered here with its default button,
// never on a terminal.
class QuietAlerts
{
public:
    QuietAlerts()
    {
        // Each alert is answered at once with its own default item, so a failure report never
        // waits for input.
        standin::setAlertResponder([](const standin::AlertRequest &r) { return r.defaultItem; });
    }
    ~QuietAlerts() { standin::setAlertResponder(standin::AlertResponder()); }
};

// Records what the plug-in object asks of its classifier.
class FakeClassifier : public IClassify
{
public:
    // The record lives outside the classifier, so the test can still read it after the plug-in
    // object has deleted the classifier, which is what the deleted flag checks.
    struct Calls {
        std::string started; // data folder of start
        int kills = 0;
        bool kill_throws = false;
        bool deleted = false;
    };

    // Only a reference is held, so the Calls record must outlive the classifier.
    explicit FakeClassifier(Calls &calls) : calls_(calls) {}
    ~FakeClassifier() override { calls_.deleted = true; }

    void start(const std::string &datadir) override { calls_.started = datadir; }
    void classify(const std::string &, int *) override {}
    void train(const std::string &, msgtype_t, int, int *, int *) override {}
    void train(std::istream *, msgtype_t, int, int *, int *) override {}
    void forget() override {}
    void train_complete() override {}
    // FakeClassifier::train_counts returns this fixed text so that EngineStartsInTheDataFolder can
    // find "Trained: 3 KB non-spam, 4 KB spam" in the start-up log.
    void train_counts(std::string &out) override { out = "3 KB non-spam, 4 KB spam"; }
    // The count goes up before the optional throw, so kills is 1 in both FailureHook cases,
    // whether or not kill throws.
    void kill() override
    {
        ++calls_.kills;
        if (calls_.kill_throws)
            throw Exception("engine gone");
    }

private:
    Calls &calls_;
};

// Each make_classifier call returns a new FakeClassifier that writes to the same calls record.
// configure_host passes configure_result back unchanged, so the default of 0 leaves the host
// alone.
Brevane::Seams fake_engine(FakeClassifier::Calls &calls, int configure_result = 0)
{
    Brevane::Seams seams;
    // calls is captured by reference, so the record must outlive both the Seams and any
    // TestBrevane built from them.
    seams.make_classifier = [&calls](Brevane *) { return new FakeClassifier(calls); };
    seams.configure_host = [configure_result](Brevane *, QWidget *) { return configure_result; };
    return seams;
}

class Start : public ::testing::Test
{
protected:
    // If the temporary folder cannot be made, the ASSERT ends the test before any files are
    // touched. Otherwise every folder the plug-in uses is pointed inside that temporary folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        b.use_folders(dir.path().toStdString(), 7);
    }
    // This searches all log text written so far. Tests that care only about later steps clear
    // log_text first.
    bool logged(const std::string &text) const
    {
        return b.log_text.find(text) != std::string::npos;
    }

    // dir is declared before b, so b is destroyed first, while its folder still exists.
    QTemporaryDir dir;
    TestBrevane b;
};

// Holds the expected values for one translator, compared accessor by accessor in the registration
// test.
struct TranslatorRow {
    const char *name, *int_name, *description, *icon;
    int context, type, flags, mode;
};
struct SpecialRow {
    const char *int_name, *description, *icon;
    int flags;
};

// The host sees ids as 1-based positions, so the order is part of the contract.
const TranslatorRow kTranslators[] = {
    {"Accept", "Accept", "Accept message", "accept", 4, 16, 102912, 2002},
    {"Reject", "Reject", "Reject message", "reject", 4, 16, 102912, 2002},
    {"Show Report", "ShowReport", "Show Report", "report", 4, 16, 70144, 2000},
    {"Brevane", "Brevane", "Identify spam", "logo", 1, 112, 7712, 2000},
};
// The expected specials in host order. Only the first row has flags 0; the other three share
// 0x8000.
const SpecialRow kSpecials[] = {
    {"GetStartSpecial", "Getting Started Wizard", "help", 0},
    {"Help", "Help", "help", 0x8000},
    {"ConfigSpecial", "Settings", "config", 0x8000},
    {"StatsSpecial", "Statistics", "stats", 0x8000},
};

TEST(Registration, HostReachableObjectsInOrder)
{
    TestBrevane b;
    EXPECT_EQ("3.0.28", b.version);
    EXPECT_EQ("Brevane 3.0.28", b.description());
    EXPECT_EQ(1, b.idle_period());

    // The ASSERT on the count stops the test before the loop could index past the end of a shorter
    // list.
    ASSERT_EQ(std::size(kTranslators), b.translators().size());
    for (size_t i = 0; i < std::size(kTranslators); ++i) {
        const TranslatorRow &want = kTranslators[i];
        const EmsTranslator *t = b.translators()[i];
        // Labels any failure inside the loop with the row's int_name, since the rows are otherwise
        // told apart only by index.
        SCOPED_TRACE(want.int_name);
        EXPECT_EQ(want.name, t->name());
        EXPECT_EQ(want.int_name, t->int_name());
        EXPECT_EQ(want.description, t->description());
        EXPECT_STREQ(want.icon, t->icon_name());
        EXPECT_EQ(want.context, t->emsContext());
        EXPECT_EQ(want.type, t->emsType());
        EXPECT_EQ(want.flags, t->emsFlags());
        EXPECT_EQ(want.mode, t->mode());
    }
    // Accept and Reject share the class AccRejTrans, so only their position and names tell them
    // apart.
    EXPECT_NE(nullptr, dynamic_cast<AccRejTrans *>(b.translators()[0]));
    EXPECT_NE(nullptr, dynamic_cast<AccRejTrans *>(b.translators()[1]));
    EXPECT_NE(nullptr, dynamic_cast<ShowReport *>(b.translators()[2]));
    EXPECT_NE(nullptr, dynamic_cast<OnArrival *>(b.translators()[3]));

    ASSERT_EQ(std::size(kSpecials), b.specials().size());
    for (size_t i = 0; i < std::size(kSpecials); ++i) {
        const SpecialRow &want = kSpecials[i];
        const EmsSpecial *s = b.specials()[i];
        SCOPED_TRACE(want.int_name);
        EXPECT_EQ(want.int_name, s->int_name());
        EXPECT_EQ(want.description, s->description());
        EXPECT_STREQ(want.icon, s->icon_name());
        EXPECT_EQ(want.flags, s->ems_flags());
    }
    EXPECT_NE(nullptr, dynamic_cast<GetStartSpecial *>(b.specials()[0]));
    auto *help = dynamic_cast<ShowUrlSpecial *>(b.specials()[1]);
    ASSERT_NE(nullptr, help);
    EXPECT_EQ(BREVANE_SUPPORT_PAGE, help->url());
    EXPECT_NE(nullptr, dynamic_cast<ConfigSpecial *>(b.specials()[2]));
    EXPECT_NE(nullptr, dynamic_cast<StatsSpecial *>(b.specials()[3]));

    EXPECT_NE(nullptr, dynamic_cast<Config *>(b.config()));

    // The ASSERT on a count of exactly one guards the [0] index below.
    ASSERT_EQ(1u, b.attachers().size());
    auto *attach = dynamic_cast<EmsConfFileAttacher *>(b.attachers()[0]);
    ASSERT_NE(nullptr, attach);
    EXPECT_EQ("AttachLog", attach->int_name());
    EXPECT_EQ("Attach files for Technical Support", attach->description());
    EXPECT_EQ(0, attach->ems_flags());
    EXPECT_EQ((std::vector<std::string>{"Brevane.log", "Brevane.ini", "Brevane.rpt"}),
              attach->files());
}

// sound is true when the settings must pass the check and the start goes on normally.
struct CheckCase {
    const char *name;
    const char *settings; // lines of section "Settings"
    bool sound;
};
using table_case::operator<<;

// Each damaged case puts one value out of range: a threshold above 100, a flag of 2, or an empty
// box name. The sound cases show that -1 for reject-exec, any value of config-eudora, and values
// exactly at the limits (1 for flags, 100 for delete-thresh) are accepted.
const CheckCase kCheckCases[] = {
    {"SpamThreshOver100", "spam-thresh=150\n", false},
    {"DeleteThreshOver100", "delete-thresh=101\n", false},
    {"MarkReadTwo", "mark-read=2\n", false},
    {"DisableTwo", "disable=2\n", false},
    {"RejectExecTwo", "reject-exec=2\n", false},
    {"TrashThreshOver100", "trash-thresh=101\n", false},
    {"AcceptAddrbookTwo", "accept-addrbook=2\n", false},
    {"WarnUndertrainedTwo", "warn-undertrained=2\n", false},
    {"DisableSpamwatchTwo", "disable-spamwatch=2\n", false},
    {"TrainConfirmTwo", "train-confirm=2\n", false},
    {"TrashSpamTwo", "trash-spam=2\n", false},
    {"DeleteSpamTwo", "delete-spam=2\n", false},
    {"UserFiltersTwo", "user-filters=2\n", false},
    {"OtherJunkTwo", "other-junk=2\n", false},
    {"SpamReportTwo", "spam-report=2\n", false},
    {"ShowGettingStartedTwo", "show-getting-started=2\n", false},
    {"EmptyTrashBox", "trash-box=\n", false},
    {"EmptySpamBox", "spam-box=\n", false},
    {"RejectExecUnset", "reject-exec=-1\n", true},
    {"AnyConfigEudora", "config-eudora=7\n", true},
    {"FlagsAtLimit", "mark-read=1\nspam-report=1\ndelete-thresh=100\n", true},
};

class SettingsCheck : public Start, public ::testing::WithParamInterface<CheckCase>
{
};

TEST_P(SettingsCheck, DamagedSettingsStopTheStart)
{
    const CheckCase &c = GetParam();
    // Every case starts from the same Settings head, and the case's own lines are appended after
    // it.
    const std::string head = std::string("[Settings]\nmbx-Brevane-converted=1\n") + c.settings;
    // A rules section the check does not look at is added, to show that the set-aside copy keeps
    // the whole file and not just the Settings.
    const std::string rules =
        "\n[accept_from]\ncount=3\n0=a@example.com\n1=b@example.com\n2=*@*example.org\n";
    b.write_ini(head + rules);
    GlueBoxes glue;
    // plugin_init returns 0 for sound settings and 1 when it sets damaged settings aside.
    const int result = b.plugin_init();
    // In the sound case the settings are loaded once, current_version is written back, and no box
    // is shown.
    if (c.sound) {
        EXPECT_EQ(0, result);
        EXPECT_EQ(1, b.prefs_loaded);
        EXPECT_EQ("3.0.28", b.IniRead("Settings", "current_version", ""));
        EXPECT_TRUE(b.boxes.empty());
        return;
    }
    EXPECT_EQ(1, result);
    EXPECT_EQ(0, b.prefs_loaded);
    // The user's file, rules and all, is kept beside; the next start begins
    // from the defaults.
    EXPECT_FALSE(b.ini_exists());
    // The set-aside copy must match the written file byte for byte, including the rules section.
    EXPECT_EQ(head + rules, read_file(b.ini_path() + ".damaged"));
    EXPECT_TRUE(logged("damaged settings " + b.ini_path() + " set aside as " + b.ini_path() +
                       ".damaged\n"));
    ASSERT_EQ(1u, b.boxes.size());
    EXPECT_EQ(0x10, b.boxes[0].flags);
    EXPECT_EQ(0u, b.boxes[0].text.find("Due to a bug in Eudora 7, some of your Brevane settings"));
    EXPECT_NE(std::string::npos,
              b.boxes[0].text.find("\n\nWe sincerely apologize for this situation."));
    // glue.shown being empty shows that no QOSGlue box was raised during this failed start.
    EXPECT_TRUE(glue.shown.empty()); // the host is not configured
}

INSTANTIATE_TEST_SUITE_P(Values, SettingsCheck, ::testing::ValuesIn(kCheckCases), CaseName());

// When the settings file is a link, the target is renamed next to itself, and the link stays in
// place, now pointing at nothing.
TEST_F(Start, DamagedSettingsBehindALinkAreSetAsideWhereTheyLive)
{
    const std::string elsewhere = dir.path().toStdString() + "/elsewhere.ini";
    std::ofstream(elsewhere) << "[Settings]\nmark-read=2\n";
    std::filesystem::create_symlink(elsewhere, b.ini_path());
    GlueBoxes glue;
    EXPECT_EQ(1, b.plugin_init());
    EXPECT_TRUE(std::filesystem::is_symlink(b.ini_path()));
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    EXPECT_EQ("[Settings]\nmark-read=2\n", read_file(elsewhere + ".damaged"));
    ASSERT_EQ(1u, b.boxes.size());
}

// Every name beside taken and the last one no file of the plug-in's: the
// damaged file stays where it is, and the box is shown all the same.
TEST_F(Start, DamagedSettingsStayWhenNoNameBesideIsFree)
{
    // Fills every name beside the settings file: ".damaged", then ".damaged-2" up to one below
    // kMaxSetAside, with files. The last name, ".damaged-" followed by kMaxSetAside, is made a
    // directory. The logged reason, "Is a directory", comes from that last attempt.
    b.write_ini("[Settings]\nmark-read=2\n");
    std::ofstream(b.ini_path() + ".damaged") << "old\n";
    for (int i = 2; i < kMaxSetAside; ++i)
        std::ofstream(b.ini_path() + ".damaged-" + std::to_string(i)) << "old\n";
    std::filesystem::create_directory(b.ini_path() + ".damaged-" + std::to_string(kMaxSetAside));
    GlueBoxes glue;
    EXPECT_EQ(1, b.plugin_init());
    // The damaged file is left unchanged in place, and the older set-aside file is not
    // overwritten.
    EXPECT_EQ("[Settings]\nmark-read=2\n", read_file(b.ini_path()));
    EXPECT_EQ("old\n", read_file(b.ini_path() + ".damaged"));
    EXPECT_TRUE(
        logged("damaged settings " + b.ini_path() + " cannot be set aside: Is a directory\n"));
    ASSERT_EQ(1u, b.boxes.size());
    EXPECT_EQ(0u, b.boxes[0].text.find("Due to a bug in Eudora 7, some of your Brevane settings"));
}

TEST_F(Start, DisabledAtStartAnswerNoKeepsItOff)
{
    b.write_ini("[Settings]\ndisable=1\n");
    // b.answers scripts the replies to boxes raised through b.boxes. With the answer 7, disable
    // stays 1 and no "Re-enabling." line is logged.
    b.answers = {7};
    ASSERT_EQ(0, b.plugin_init());
    ASSERT_EQ(1u, b.boxes.size());
    EXPECT_EQ(0x44, b.boxes[0].flags);
    EXPECT_EQ(0u, b.boxes[0].text.find("Brevane is currently disabled"));
    EXPECT_EQ(1, b.disable);
    EXPECT_FALSE(logged("Re-enabling."));
}

TEST_F(Start, DisabledAtStartAnswerYesClearsItWithoutWriting)
{
    b.write_ini("[Settings]\ndisable=1\n");
    b.answers = {6};
    ASSERT_EQ(0, b.plugin_init());
    EXPECT_EQ(0, b.disable);
    EXPECT_TRUE(logged("Re-enabling.\n"));
    // Only the in-memory disable is cleared during the start, so the file still reads 1 at this
    // point.
    EXPECT_EQ(1, b.IniReadInt("Settings", "disable", 0)); // saved at shutdown
}

TEST(StartSeams, HostChangeAsksForRestartAndRefusesCommands)
{
    QTemporaryDir dir;
    // seen captures the object passed to configure_host, to show that the hook is handed the
    // plug-in object itself.
    Brevane *seen = nullptr;
    FakeClassifier::Calls engine;
    Brevane::Seams seams = fake_engine(engine);
    seams.configure_host = [&seen](Brevane *b, QWidget *) {
        seen = b;
        return 1;
    };
    TestBrevane b(seams);
    b.use_folders(dir.path().toStdString(), 7);
    GlueBoxes glue;
    // The start still returns 0 after the host change, but it sets restart_required, shows one box
    // and never starts the engine, so started stays empty.
    ASSERT_EQ(0, b.plugin_init());
    EXPECT_EQ(&b, seen);
    EXPECT_EQ(1, b.restart_required);
    ASSERT_EQ(1u, b.boxes.size());
    EXPECT_EQ(0x40, b.boxes[0].flags);
    EXPECT_NE(std::string::npos, b.boxes[0].text.find("created the Eudora mailbox \"Junk\""));
    EXPECT_EQ("", engine.started);

    // While a restart is pending, the gate returns 1, shows a single OK box and logs the reason. A
    // healthy start returns 10 instead, as GateLetsCommandsThroughWhenHealthy shows.
    EXPECT_EQ(1, b.on_request_warnings());
    ASSERT_EQ(1u, glue.shown.size());
    EXPECT_EQ("Brevane Disabled", glue.shown[0].caption);
    EXPECT_EQ(0u, glue.shown[0].text.find("<p>Due to a previously reported problem"));
    EXPECT_EQ(std::vector<std::string>{"OK"}, glue.shown[0].buttons);
    EXPECT_NE(std::string::npos, b.log_text.find("\trestart required\n"));
}

TEST(StartSeams, EngineStartsInTheDataFolder)
{
    QTemporaryDir dir;
    FakeClassifier::Calls engine;
    {
        TestBrevane b(fake_engine(engine));
        b.use_folders(dir.path().toStdString(), 7);
        ASSERT_EQ(0, b.plugin_init());
        EXPECT_EQ(dir.path().toStdString() + "/Brevane", engine.started);
        EXPECT_NE(std::string::npos, b.log_text.find("Trained: 3 KB non-spam, 4 KB spam\n"));
    }
    EXPECT_TRUE(engine.deleted);
}

TEST(StartSeams, FailureBeforeTheEngineKeepsItStopped)
{
    QTemporaryDir dir;
    QuietAlerts alerts;
    FakeClassifier::Calls engine;
    TestBrevane b(fake_engine(engine));
    b.use_folders(dir.path().toStdString(), 7);
    // A failure reported before plugin_init still counts, and the engine is never started
    // afterwards.
    b.failure("reported before the start");
    ASSERT_EQ(0, b.plugin_init());
    EXPECT_EQ(1, b.failures());
    EXPECT_EQ("", engine.started);
}

// Settings the disk refuses at the start are told in words, not reported as a
// failure: the old file is still there, and the engine starts.
TEST(StartSeams, SettingsThatCannotBeWrittenLeaveTheEngineRunning)
{
    QTemporaryDir dir;
    QuietAlerts alerts;
    FakeClassifier::Calls engine;
    TestBrevane b(fake_engine(engine));
    // The settings folder does not exist, so saving fails. That failure shows a box instead of
    // counting as a failure, and the engine still starts under the missing path.
    b.use_folders(dir.path().toStdString() + "/no-such-folder", 7);
    ASSERT_EQ(0, b.plugin_init());
    EXPECT_EQ(0, b.failures());
    EXPECT_EQ(dir.path().toStdString() + "/no-such-folder/Brevane", engine.started);
    ASSERT_EQ(1u, b.boxes.size());
    EXPECT_NE(std::string::npos, b.boxes[0].text.find("could not save the file"));
}

struct KillCase {
    const char *name;
    bool kill_throws;
    bool logged;
};

// Quiet: kill returns and nothing is logged. Throws: the exception from kill is caught, and its
// message is logged as not reported to the user.
const KillCase kKillCases[] = {{"Quiet", false, false}, {"Throws", true, true}};

class FailureHook : public ::testing::TestWithParam<KillCase>
{
};

TEST_P(FailureHook, StopsTheEngine)
{
    QuietAlerts alerts;
    FakeClassifier::Calls engine;
    engine.kill_throws = GetParam().kill_throws;
    TestBrevane b(fake_engine(engine));
    // No plugin_init is called here, yet a failure still counts once and kills the engine once.
    b.failure("test failure %d", 1);
    EXPECT_EQ(1, b.failures());
    EXPECT_EQ(1, engine.kills);
    EXPECT_EQ(GetParam().logged, b.log_text.find("Killing: engine gone (not reported to user)\n") !=
                                     std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, FailureHook, ::testing::ValuesIn(kKillCases), CaseName());

struct GateCase {
    const char *name;
    int answer_index; // 0 Yes, 1 No
    int result;
    int disable_after;
    const char *log_line;
};

// A Yes answer returns 10 and writes disable=0. A No answer returns 11 and writes disable=1.
// IniReadInt with a default of -1 shows that the key really was written.
const GateCase kGateCases[] = {
    {"Yes", 0, 10, 0, "re-enabled\n"},
    {"No", 1, 11, 1, "disabled\n"},
};

class DisabledGate : public Start, public ::testing::WithParamInterface<GateCase>
{
};

TEST_P(DisabledGate, AsksToReEnable)
{
    const GateCase &c = GetParam();
    b.write_ini("[Settings]\ndisable=1\n");
    // Keeping Brevane disabled through the start is what makes the later command hit the re-enable
    // question.
    b.answers = {7};
    ASSERT_EQ(0, b.plugin_init());
    // glue is installed only after plugin_init, so glue.shown holds the gate's box alone.
    GlueBoxes glue(c.answer_index);
    EXPECT_EQ(c.result, b.on_request_warnings());
    ASSERT_EQ(1u, glue.shown.size());
    EXPECT_EQ("Brevane Disabled", glue.shown[0].caption);
    EXPECT_EQ((std::vector<std::string>{"&Yes", "&No"}), glue.shown[0].buttons);
    EXPECT_EQ(c.disable_after, b.disable);
    EXPECT_EQ(c.disable_after, b.IniReadInt("Settings", "disable", -1));
    EXPECT_TRUE(logged(c.log_line));
}

INSTANTIATE_TEST_SUITE_P(Answers, DisabledGate, ::testing::ValuesIn(kGateCases), CaseName());

TEST_F(Start, GateLetsCommandsThroughWhenHealthy)
{
    ASSERT_EQ(0, b.plugin_init());
    GlueBoxes glue;
    EXPECT_EQ(10, b.on_request_warnings());
    EXPECT_TRUE(glue.shown.empty());
}

// flags and the period of 1 go into the idle data. period_after is the period the idle call leaves
// in that data, and idle_done is the plug-in's record of its one-time work.
struct IdleCase {
    const char *name;
    int flags;
    const char *settings;
    int restart_required;
    int period_after;
    int idle_done;
    bool wizard; // the wizard step runs
    bool reminder;
};

// Flags 0 sets the period to 1000 and skips the one-time work. Flags 1 does the work, sets the
// period to 0 and sets idle_done. The wizard and reminder appear on a first start.
// skip-upgrade-notice, a pending restart or read-gsw suppresses both, while show-getting-started
// reruns only the wizard.
const IdleCase kIdleCases[] = {
    {"NoUserInterface", 0, "", 0, 1000, 0, false, false},
    {"FirstStart", 1, "", 0, 0, 1, true, true},
    {"SkipUpgradeNotice", 1, "skip-upgrade-notice=1\n", 0, 0, 1, false, false},
    {"RestartPending", 1, "", 1, 0, 1, false, false},
    {"WizardReadBefore", 1, "read-gsw=1\n", 0, 0, 1, false, false},
    {"WizardAtEveryStart", 1, "read-gsw=1\nshow-getting-started=1\n", 0, 0, 1, true, false},
};

class Idle : public Start, public ::testing::WithParamInterface<IdleCase>
{
};

TEST_P(Idle, OneTimeWork)
{
    const IdleCase &c = GetParam();
    b.write_ini(std::string("[Settings]\n") + c.settings);
    ASSERT_EQ(0, b.plugin_init());
    // restart_required is set after the start, so the start itself runs normally and only the idle
    // step sees a pending restart.
    b.restart_required = c.restart_required;
    // Clearing the log means logged() sees only lines written by idle.
    b.log_text.clear();
    GlueBoxes glue;
    emsIdleDataS data{emsIdleDataS::kSize, c.flags, 1, 0};
    b.idle(&data);
    EXPECT_EQ(c.period_after, data.period);
    EXPECT_EQ(c.idle_done, b.idle_done);
    EXPECT_EQ(c.wizard, logged("Showing Getting Started Wizard\n"));
    ASSERT_EQ(c.reminder ? 1u : 0u, glue.shown.size());
    if (c.reminder) {
        EXPECT_EQ("Brevane Getting Started Wizard", glue.shown[0].caption);
        EXPECT_EQ(std::vector<std::string>{"OK"}, glue.shown[0].buttons);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Idle, ::testing::ValuesIn(kIdleCases), CaseName());

TEST_F(Start, IdleAfterTheOneTimeWorkLeavesTheRecordAlone)
{
    b.write_ini("[Settings]\nskip-upgrade-notice=1\n");
    ASSERT_EQ(0, b.plugin_init());
    // The first call does the one-time work and sets idle_done to 1.
    emsIdleDataS first{emsIdleDataS::kSize, 1, 1, 0};
    b.idle(&first);
    ASSERT_EQ(1, b.idle_done);
    b.log_text.clear();
    // Once idle_done is set, the period of 55 comes back unchanged and nothing is logged.
    emsIdleDataS later{emsIdleDataS::kSize, 1, 55, 0};
    b.idle(&later);
    EXPECT_EQ(55, later.period);
    EXPECT_EQ("", b.log_text);
}

} // namespace
