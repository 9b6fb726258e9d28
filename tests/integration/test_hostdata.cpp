// The host's side end to end: ems-host starts the plug-in on a profile it made,
// which configures the host's filters and mailboxes; and a training run in
// turns, cancelled and resumed, on mailboxes that ems-host imported, with the
// real engine.

#include "HostDataFixture.h"

#include <csignal>

#include <QApplication>
#include <QMessageBox>
#include <QProcess>

#include "EmsHostRun.h"
#include "SmallDatabases.h"
#include <QProgressDialog>

#include "CRM114.h"
#include "IClassify.h"
#include "QOSGlue.h"
#include "TrainBox.h"

namespace
{

// Wraps QString::fromStdString so the argument lists below stay short.
QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// Gives each test a fresh profile that ems-host init builds, with small databases placed in the
// plug-in's data folder under it.
class HostData : public HostDataFixture
{
protected:
    void SetUp() override
    {
        // A write to a closed pipe then fails with EPIPE instead of ending the test process.
        signal(SIGPIPE, SIG_IGN); // as the host runs
        ASSERT_TRUE(tmp.isValid());
        profile = tmp.path().toStdString() + "/profile";
        const HostRun init = ems_host({QStringLiteral("init"), q(profile)});
        ASSERT_EQ(0, init.exit) << init.err;
        // create_directories is a no-op if init already made the folder, and makes it otherwise.
        const std::string data = profile + "/Eudora Items/Plugins/Brevane";
        std::filesystem::create_directories(data);
        ASSERT_TRUE(make_small_databases(q(data)));
    }
    // Runs ems-host info against the built bundle, with the host version given; the tests pass 7
    // and 5, and each checks what that version leaves in the profile.
    HostRun start(int version)
    {
        return ems_host({QStringLiteral("--profile"), q(profile), QStringLiteral("--bundle"),
                         QStringLiteral(BREVANE_BUNDLE), QStringLiteral("--host-version"),
                         QString::number(version), QStringLiteral("info")});
    }
    std::string plugin_filter() const
    {
        return read_file(profile + "/Eudora Items/Plugins/Plugin Filters/Brevane.pre");
    }
    // Each message is preceded by a "From " separator line and followed by a blank line, then the
    // whole text is imported under the given mailbox name. The ASSERT only returns from this
    // helper, so a caller goes on after a failed import.
    void import(const std::string &mailbox, const std::vector<std::string> &messages)
    {
        std::string mbox;
        for (const std::string &m : messages)
            mbox += "From sender@example.org Mon Dec 14 10:00:00 2026\n" + m + "\n";
        const std::string path = tmp.path().toStdString() + "/" + mailbox + ".mbox";
        write_file(path, mbox);
        const HostRun r = ems_host({QStringLiteral("--profile"), q(profile),
                                    QStringLiteral("import-mbox"), q(path), q(mailbox)});
        ASSERT_EQ(0, r.exit) << r.err;
    }
};

TEST_F(HostData, StartUpWritesTheJunkScoreRule)
{
    const HostRun run = start(7);
    ASSERT_EQ(0, run.exit) << run.err;
    // Rule lines end in carriage returns, and the file must hold exactly this one rule, moving
    // mail whose score header is greater than 50 to Junk.
    EXPECT_EQ("rule \xC7Junk Score\xC8:50\rid 1\rincoming\rheader \xC7Junk Score\xC8\rverb "
              "greater\rvalue 50\rtransfer :Junk\rstop\r",
              plugin_filter());
}

TEST_F(HostData, OldHostGetsItsSpamMailboxFromTheHostAndTheReportRule)
{
    // The older version's rule among the user's own.
    const std::string user = "rule Mine\rid 3\rincoming\rheader To\rverb contains\rvalue "
                             "me\rtransfer :In\r";
    // The literal is split after each "\xC7" because "B" is a hex digit, and "\xC7B..." would be
    // read as one longer escape.
    const std::string old = "rule \xC7"
                            "Body\xC8:SPAM: Brevane identified\rid 1\rincoming\rheader \xC7"
                            "Body\xC8\rverb contains\rvalue SPAM: Brevane identified this message "
                            "as spam.\rpriority 5\rtransfer :Brevane\rstop\r";
    write_file(profile + "/Eudora Filters", old + user);

    // After this run with version 5, the Junk mailbox the host made is reported on standard error
    // and exists. The plug-in filter opens with the old rule's first line and sends quarantined
    // mail to it. The user's filters keep only their own rule, after a bare carriage return, with
    // the untouched text saved in the .bak file.
    const HostRun run = start(5);
    ASSERT_EQ(0, run.exit) << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("ems-host: mailbox " + profile + "/Mail Folder/_Junk created"))
        << run.err;
    EXPECT_TRUE(exists(profile + "/Mail Folder/_Junk"));
    const std::string rules = plugin_filter();
    EXPECT_EQ(0u, rules.rfind("rule \xC7"
                              "Body\xC8:SPAM: Brevane identified\r",
                              0));
    EXPECT_NE(std::string::npos, rules.find("value SPAM: Action: Quarantine\rtransfer :_Junk\r"));
    EXPECT_EQ("\r" + user, read_file(profile + "/Eudora Filters"));
    EXPECT_EQ(old + user, read_file(profile + "/Eudora Filters.bak"));
}

// The real engine, with the user's Cancel pressed in the progress dialog after
// a given number of messages.
class CancellingEngine : public IClassify
{
public:
    // Takes ownership of the wrapped engine, which the destructor deletes.
    explicit CancellingEngine(IClassify *engine) : real(engine) {}
    ~CancellingEngine() override { delete real; }
    void start(const std::string &dir) override { real->start(dir); }
    void classify(const std::string &text, int *percent) override { real->classify(text, percent); }
    // Records the type only after the real training returns. When the count reaches cancel_after,
    // it cancels every open progress dialog, as a user pressing Cancel would. With cancel_after at
    // 0 the count, already at least 1, never matches.
    void train(const std::string &text, msgtype_t type, int warn, int *passes,
               int *percent) override
    {
        real->train(text, type, warn, passes, percent);
        order.push_back(type);
        if (static_cast<int>(order.size()) == cancel_after)
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QProgressDialog *>(w))
                    dialog->cancel();
    }
    // Stream trainings pass straight through and are not recorded in order.
    void train(std::istream *in, msgtype_t type, int warn, int *passes, int *percent) override
    {
        real->train(in, type, warn, passes, percent);
    }
    void forget() override { real->forget(); }
    void train_complete() override { real->train_complete(); }
    void train_counts(std::string &out) override { real->train_counts(out); }
    void kill() override { real->kill(); }

    IClassify *real;
    int cancel_after = 0;
    // The types of the text trainings, in the order they were made, kept across both Train calls.
    std::vector<msgtype_t> order;
};

// The number appears in both subject and body, so each message has its own text.
std::string spam(int i)
{
    return "Subject: cheap pills offer " + std::to_string(i) +
           "\nFrom: deals@spam.example\n\nbuy cheap pills now, viagra discount, click here to win "
           "money fast, casino bonus " +
           std::to_string(i) + "\n";
}
std::string ham(int i)
{
    return "Subject: project meeting " + std::to_string(i) +
           "\nFrom: colleague@example.org\n\nthe project review meeting moves to thursday "
           "afternoon, please bring the schedule and the minutes " +
           std::to_string(i) + "\n";
}

TEST_F(HostData, TrainingOnImportedMailboxesInTurnsWithCancelAndResume)
{
    std::vector<std::string> hams, spams;
    for (int i = 0; i < 4; ++i) {
        hams.push_back(ham(i));
        spams.push_back(spam(i));
    }
    import("Good", hams);
    import("Bad", spams);

    HostBrevane &p = plugin(7);
    p.set_install_dir(BREVANE_BUNDLE);
    // The plug-in's classifier becomes the wrapper, which owns the CRM114 engine.
    auto *engine = new CancellingEngine(new CRM114(&p));
    p.classifier = engine;
    engine->start(p.config_dir() + "/Brevane");
    ASSERT_EQ(0, p.restart_required) << p.log_text;
    std::vector<std::string> summaries;
    // Every dialog is answered 0 without being shown, and each message box's text is kept, so the
    // summary of each run can be checked.
    QOSGlue::setResponder([&](QDialog &d) {
        if (auto *box = qobject_cast<QMessageBox *>(&d))
            summaries.push_back(box->text().toStdString());
        return 0;
    });

    std::unique_ptr<TrainBox> list(TrainBox::create(&p, nullptr));
    list->AddBoxes();
    const std::string folder = profile + "/Mail Folder/";
    // Good is marked as holding no spam and Bad as holding only spam.
    list->MoveBox(list->boxes.at(folder + "Good"), Box::NO_SPAM);
    list->MoveBox(list->boxes.at(folder + "Bad"), Box::ONLY_SPAM);
    EXPECT_EQ(4, list->boxes.at(folder + "Good")->count);
    EXPECT_TRUE(p.logged("TOC: Bad, toccnt 4, tocwaste 0, entries 4\n")) << p.log_text;

    // Cancelling after the third training leaves one mailbox pending, and the first summary counts
    // 3 examined messages.
    engine->cancel_after = 3;
    list->Train(0);
    EXPECT_TRUE(p.logged("\tS: Bad\n\tH: Good\n\t8 msgs, 2 boxcnt\n")) << p.log_text;
    EXPECT_TRUE(p.logged("(cancelled)\n")) << p.log_text;
    EXPECT_EQ(1, list->pending());
    // One message from each mailbox in turn, "Bad" before "Good" in path order.
    EXPECT_EQ(
        (std::vector<IClassify::msgtype_t>{IClassify::SPAM, IClassify::NONSPAM, IClassify::SPAM}),
        engine->order);

    // The resumed run trains the remaining five, 8 in all, and examined then holds only this run's
    // 5.
    engine->cancel_after = 0;
    list->Train(0);
    EXPECT_EQ(8u, engine->order.size());
    EXPECT_EQ(0, list->pending());
    EXPECT_EQ(5, list->examined);
    ASSERT_EQ(2u, summaries.size());
    EXPECT_NE(std::string::npos, summaries[0].find("examined 3 messages")) << summaries[0];
    EXPECT_NE(std::string::npos, summaries[1].find("examined 5 messages")) << summaries[1];
    EXPECT_NE(std::string::npos, summaries[1].find("<blockquote>")) << summaries[1];
    EXPECT_NE(std::string::npos, summaries[1].find(" KB non-spam, ")) << summaries[1];
    EXPECT_EQ(std::string::npos, summaries[1].find("%")) << summaries[1];

    // Each message's letter: S-U or H-J when trained, s or h when already known.
    const std::size_t letters = p.log_text.find("\t8 msgs, 2 boxcnt\n") + 18;
    EXPECT_NE(std::string::npos, p.log_text.find_first_of("STUstu", letters));

    // spam(9) and ham(9) were never trained, so their scores show what the training taught.
    int spam_score = -1, ham_score = -1;
    engine->classify(spam(9), &spam_score);
    engine->classify(ham(9), &ham_score);
    EXPECT_GT(spam_score, ham_score);
    // The responder is cleared because the lambda holds summaries by reference, and summaries ends
    // with this test.
    QOSGlue::setResponder(nullptr);
}

} // namespace
