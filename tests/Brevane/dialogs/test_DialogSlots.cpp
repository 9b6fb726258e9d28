// Exceptions that escape the dialogs' slots on the road a person takes: the
// dialog runs through exec() and a button is pressed from inside its event
// loop. Each is reported as a failure under the dialog's dispatcher name, the
// plug-in takes its failed state, the dialog stays open, and it closes and is
// destroyed cleanly afterwards. (An exception that left exec() would make
// destroying the dialog crash the host.)

#include "CaseName.h"
#include "HostDataFixture.h"

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <Standin/Alerts.h>

#include "AccRej.h"
#include "EuConfigureBrevane.h"
#include "EuWarnings.h"
#include "Exception.h"
#include "GetStart.h"
#include "IClassify.h"
#include "ListItem.h"
#include "Progress.h"
#include "QOSGlue.h"
#include "Settings.h"
#include "ShowStats.h"
#include "Stats.h"

namespace
{

const int kYes = 6;

// An engine that fails where a test tells it to.
class Engine : public IClassify
{
public:
    void start(const std::string &) override {}
    void classify(const std::string &, int *percent) override { *percent = 0; }
    void train(const std::string &, msgtype_t, int, int *passes, int *) override
    {
        if (!train_error.empty())
            throw Exception("%s", train_error.c_str());
        *passes = 1;
    }
    void train(std::istream *, msgtype_t, int, int *, int *) override {}
    void forget() override
    {
        if (!forget_error.empty())
            throw Exception("%s", forget_error.c_str());
    }
    void train_complete() override {}
    void train_counts(std::string &out) override
    {
        if (!counts_error.empty())
            throw Exception("%s", counts_error.c_str());
        out = "1 KB non-spam, 2 KB spam";
    }
    void kill() override { ++killed; }

    std::string train_error, forget_error, counts_error;
    int killed = 0;
};

// A plug-in object whose message boxes can fail.
class SlotBrevane : public HostBrevane
{
public:
    using HostBrevane::HostBrevane;
    int vmbprintf(long window, int flags, const char *fmt, va_list ap) override
    {
        if (boxes_fail)
            throw Exception("cannot show a message box");
        return HostBrevane::vmbprintf(window, flags, fmt, ap);
    }
    bool boxes_fail = false;
};

// The person at the screen. Each dialog that QOSGlue runs is handed to the
// next step whose kind it is: it runs through exec(), the step acts on it from
// a zero-time timer inside that event loop, and whatever is still open after
// the act is closed as the person would (the dialog's reject()). Any other
// dialog (a toolkit box) is answered with its first button.
class Person
{
public:
    struct Step {
        std::function<bool(QDialog &)> is_kind;
        std::function<void(QDialog &)> act;
    };

    Person()
    {
        QOSGlue::setResponder([this](QDialog &d) { return answer(d); });
    }
    ~Person() { QOSGlue::setResponder(QOSGlue::Responder()); }

    template <class Dialog> void at(std::function<void(Dialog &)> act)
    {
        steps.push_back({[](QDialog &d) { return qobject_cast<Dialog *>(&d) != nullptr; },
                         [act](QDialog &d) { act(*qobject_cast<Dialog *>(&d)); }});
    }

    std::vector<bool> open_after_act; // one per step run, in the order they ran
    std::vector<std::string> boxes;   // window titles of the other dialogs

private:
    int answer(QDialog &d)
    {
        if (steps.empty() || !steps.front().is_kind(d)) {
            boxes.push_back(d.windowTitle().toStdString());
            return 0;
        }
        const Step step = steps.front();
        steps.erase(steps.begin());
        QTimer::singleShot(0, &d, [this, &d, step] {
            step.act(d);
            open_after_act.push_back(d.isVisible());
            if (d.isVisible())
                d.reject();
        });
        return QOSGlue::kRunExec;
    }

    std::vector<Step> steps;
};

class DialogSlots : public HostDataFixture
{
public:
    using HostDataFixture::mailbox;
    using HostDataFixture::plain_settings;
    using HostDataFixture::profile;
    using HostDataFixture::settings;
    using HostDataFixture::write_file;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(HostDataFixture::SetUp());
        // The dialogs reach the profile's own files.
        Brevane::Seams host;
        host.configure_host = EuConfigureBrevane;
        host.my_addrs = EuGetMyAddrs;
        b.reset(p = new SlotBrevane(profile, 6, host));
        p->config_eudora = 1;
        p->spam_box = "Junk";
        p->trash_spam = 1;
        p->trash_box = "Trash";
        p->spam_thresh = 60;
        p->trash_thresh = 80;
        p->delete_thresh = 100;
        p->train_confirm = 0;
        p->classifier = engine = new Engine;
        mailbox("Junk", {});
        mailbox("Trash", {});
        // The failure box of the first failure in this process.
        standin::setAlertResponder([](const standin::AlertRequest &r) { return r.defaultItem; });
    }
    void TearDown() override
    {
        standin::setAlertResponder(standin::AlertResponder());
        HostDataFixture::TearDown();
    }

    // The failure report of an exception that escaped the named dispatcher.
    bool reported(const std::string &where, const std::string &what) const
    {
        return p->logged("FAILURE: " + where + ": Uncaught exception: " + what);
    }

    SlotBrevane *p = nullptr; // owned by b
    Engine *engine = nullptr; // owned by p
    Person person;
};

// Marks a mailbox of the training list, as the person does on the Training tab.
void mark(Settings &s, const char *name, QPushButton *column)
{
    s.Tab->setCurrentIndex(1);
    const QList<QTreeWidgetItem *> rows =
        s.MailboxList->findItems(QString::fromLatin1(name), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(1, rows.size()) << name;
    s.MailboxList->setCurrentItem(rows.first());
    column->click();
}

// --- the settings dialog's buttons -------------------------------------------

struct SettingsCase {
    const char *name;
    // Before the dialog opens.
    std::function<void(DialogSlots &)> arrange;
    // What the person does in the open dialog.
    std::function<void(DialogSlots &, Settings &)> act;
    // The exception's text, given the profile folder.
    std::function<std::string(const std::string &)> failure;
};
using table_case::operator<<;

// OK after a change of the spam actions, so that the host is reconfigured.
void press_ok(DialogSlots &, Settings &s)
{
    s.SpamThresh->setValue(70);
    s.OK->click();
}

const SettingsCase kSettingsCases[] = {
    {"OkWithoutHostSettings", [](DialogSlots &) {}, press_ok,
     [](const std::string &profile) { return "cannot open " + profile + "/Eudora Settings: -43"; }},
    {"OkSpamMailboxLongerThanAFileName",
     [](DialogSlots &t) {
         t.settings(DialogSlots::plain_settings());
         t.p->spam_box = std::string(300, 'x');
     },
     press_ok,
     [](const std::string &) {
         return "bad mailbox name \"" + std::string(300, 'x') +
                "\": a level longer than a host file name";
     }},
    {"OkSpamMailboxWithoutMacRomanName",
     [](DialogSlots &t) {
         t.settings(DialogSlots::plain_settings());
         t.p->spam_box = "Spam\xe4\xb8\xad";
     },
     press_ok,
     [](const std::string &) {
         return std::string("bad mailbox name \"Spam\xe4\xb8\xad\": no Mac OS Roman form");
     }},
    {"TrainNowOnAMailboxShortenedAfterItWasCounted",
     [](DialogSlots &t) {
         t.mailbox("A", {"a1", "a2"});
     },
     [](DialogSlots &t, Settings &s) {
         mark(s, "A", s.NoSpam);
         std::filesystem::resize_file(t.profile + "/Mail Folder/A", 3);
         s.TrainNow->click();
     },
     [](const std::string &) { return std::string("_Train: A: failed reading msg 2/2(1)"); }},
    {"TrainNowWhileTheEngineDies",
     [](DialogSlots &t) {
         t.mailbox("A", {"a1"});
         t.engine->train_error = "engine ended";
     },
     [](DialogSlots &, Settings &s) {
         mark(s, "A", s.OnlySpam);
         s.TrainNow->click();
     },
     [](const std::string &) { return std::string("_Train: engine ended"); }},
    {"ForgetTrainingWhenTheEngineCannotStartAgain",
     [](DialogSlots &t) {
         t.p->answers.push_back(kYes);
         t.engine->forget_error = "cannot start the engine";
     },
     [](DialogSlots &, Settings &s) { s.ForgetTraining->click(); },
     [](const std::string &) { return std::string("cannot start the engine"); }},
};

class SettingsButtons : public DialogSlots, public ::testing::WithParamInterface<SettingsCase>
{
};

// A file where the spam mailbox's folder should be is a refusal of the disk:
// told in the save notice, and OK goes on to close the dialog.
TEST_F(DialogSlots, OkWithAFileWhereTheSpamFolderGoesIsToldAndCloses)
{
    settings(DialogSlots::plain_settings());
    std::ofstream(profile + "/Mail Folder/Spam") << "a mailbox\n";
    p->spam_box = "Spam/Old";
    person.at<Settings>([this](Settings &s) { press_ok(*this, s); });
    {
        Settings dlg(p, nullptr);
        EXPECT_EQ(QDialog::Accepted, QOSGlue::runModal(&dlg));
    }
    EXPECT_EQ(0, p->failures());
    EXPECT_NE(std::string::npos, p->log_text.find("make_directory(" + profile +
                                                  "/Mail Folder/Spam): exists, mode 0100644"))
        << p->log_text;
}

TEST_P(SettingsButtons, FailureIsReportedAndTheDialogStaysOpen)
{
    const SettingsCase &c = GetParam();
    c.arrange(*this);
    person.at<Settings>([this, &c](Settings &s) { c.act(*this, s); });
    {
        Settings dlg(p, nullptr);
        EXPECT_EQ(QDialog::Rejected, QOSGlue::runModal(&dlg));
    } // destroyed here, after exec() has returned
    EXPECT_EQ(std::vector<bool>{true}, person.open_after_act);
    EXPECT_TRUE(reported("Settings::qt_invoke", c.failure(profile))) << p->log_text;
    EXPECT_EQ(1, p->failures());
    EXPECT_GE(engine->killed, 1) << "the failed plug-in stops its engine";
}

INSTANTIATE_TEST_SUITE_P(Roads, SettingsButtons, ::testing::ValuesIn(kSettingsCases), CaseName());

// --- the rule dialog ---------------------------------------------------------

// The rule form's OK with nothing to match: its refusal box fails to show.
void ok_with_failing_box(DialogSlots &t, AccRej &r)
{
    t.p->boxes_fail = true;
    r.OK->click();
    t.p->boxes_fail = false;
}

TEST_F(DialogSlots, RuleDialogOfTheSettingsDialog)
{
    person.at<Settings>([](Settings &s) { s.AddRule->click(); });
    person.at<AccRej>([this](AccRej &r) { ok_with_failing_box(*this, r); });
    {
        Settings dlg(p, nullptr);
        EXPECT_EQ(QDialog::Rejected, QOSGlue::runModal(&dlg));
        EXPECT_EQ(0, dlg.RuleList->count());
    }
    EXPECT_EQ((std::vector<bool>{true, true}), person.open_after_act);
    EXPECT_TRUE(reported("AccRej::qt_invoke", "cannot show a message box")) << p->log_text;
    EXPECT_EQ(1, p->failures());
}

TEST_F(DialogSlots, RuleDialogOfTheMessageCommands)
{
    char out[1024] = {};
    person.at<AccRej>([this](AccRej &r) {
        r.Rule->click(); // the training warning, answered OK
        r.FromAddrText->clear();
        ok_with_failing_box(*this, r);
    });
    {
        AccRej dlg(p, nullptr, 1, AccRej::FROM_ADDR, "", "", nullptr, out, sizeof out);
        EXPECT_EQ(QDialog::Rejected, QOSGlue::runModal(&dlg));
    }
    EXPECT_EQ(std::vector<bool>{true}, person.open_after_act);
    EXPECT_EQ(std::vector<std::string>{"Training Brevane"}, person.boxes);
    EXPECT_TRUE(reported("AccRej::qt_invoke", "cannot show a message box")) << p->log_text;
}

// --- the wizard --------------------------------------------------------------

class WizardSlots : public DialogSlots
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DialogSlots::SetUp());
        for (const char *page : {"welcome.html", "junk-mailbox.html", "train-msgs.html",
                                 "spamwatch.html", "theend.html"})
            write_file(profile + "/install/Brevane/getstart/" + page,
                       "<html><body><a href=\"#trainmbx\">Training</a></body></html>");
    }
    // The person follows the page's link to the Training tab.
    static void follow_link(GetStart &w)
    {
        emit w.Browser->anchorClicked(QUrl(QStringLiteral("#trainmbx")));
    }
};

TEST_F(WizardSlots, SettingsDialogOpenedFromAPage)
{
    p->answers.push_back(kYes);
    engine->forget_error = "cannot start the engine";
    person.at<GetStart>(follow_link);
    person.at<Settings>([](Settings &s) {
        EXPECT_EQ(1, s.Tab->currentIndex());
        s.ForgetTraining->click();
    });
    {
        GetStart wizard(p, nullptr);
        EXPECT_EQ(QDialog::Rejected, QOSGlue::runModal(&wizard));
        EXPECT_EQ("welcome.html", wizard.Browser->source().toString().toStdString());
    }
    EXPECT_EQ((std::vector<bool>{true, true}), person.open_after_act);
    EXPECT_TRUE(reported("Settings::qt_invoke", "cannot start the engine")) << p->log_text;
    EXPECT_EQ(1, p->failures());
}

TEST_F(WizardSlots, SettingsDialogThatCannotOpen)
{
    engine->counts_error = "engine gone";
    person.at<GetStart>(follow_link);
    {
        GetStart wizard(p, nullptr);
        EXPECT_EQ(QDialog::Rejected, QOSGlue::runModal(&wizard));
    }
    EXPECT_EQ(std::vector<bool>{true}, person.open_after_act);
    EXPECT_TRUE(reported("GetStart::qt_invoke", "engine gone")) << p->log_text;
    EXPECT_EQ(1, p->failures());
}

// --- the threaded progress form ----------------------------------------------

struct CancelledJob {
    Progress *form = nullptr;
    void run()
    {
        for (int step = 0; !form->mark(step); ++step)
            usleep(1000);
    }
    void on_cancel() { throw Exception("cannot stop the job"); }
};

TEST_F(DialogSlots, ProgressFormWhoseCancelFails)
{
    CancelledJob job;
    thunk0<CancelledJob, void> call(job, &CancelledJob::run);
    thunk0<CancelledJob, void> cancel(job, &CancelledJob::on_cancel);
    person.at<Progress>([](Progress &f) { f.Cancel->click(); });
    {
        Progress form(nullptr, &call, "Working", 1, 0);
        job.form = &form;
        form.set_cancel_func(&cancel);
        EXPECT_EQ(QDialog::Rejected, QOSGlue::runModal(&form));
    }
    // The form has no plug-in object of its own: the one plug-in object reports.
    EXPECT_TRUE(reported("Progress::qt_invoke", "cannot stop the job")) << p->log_text;
    EXPECT_EQ(1, p->failures());
}

// --- the statistics window -----------------------------------------------------

// Statistics whose clock fails once asked, as a reset asks it.
class StoppedClockStats : public Stats
{
public:
    using Stats::Stats;
    bool stopped = false;

protected:
    time_t clock() const override
    {
        if (stopped)
            throw Exception("clock stopped");
        return Stats::clock();
    }
};

TEST_F(DialogSlots, StatisticsWhoseResetFails)
{
    auto *stats = new StoppedClockStats(p);
    delete p->stats;
    p->stats = stats; // owned by p
    stats->stopped = true;
    person.at<ShowStats>([](ShowStats &w) { w.reset->click(); }); // the question: Yes
    {
        ShowStats w(p, nullptr);
        EXPECT_EQ(QDialog::Rejected, QOSGlue::runModal(&w));
    }
    EXPECT_EQ(std::vector<bool>{true}, person.open_after_act);
    EXPECT_TRUE(reported("ShowStats::qt_invoke", "clock stopped")) << p->log_text;
    EXPECT_EQ(1, p->failures());
}

} // namespace
