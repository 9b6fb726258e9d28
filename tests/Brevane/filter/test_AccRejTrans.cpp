// The Accept, Reject and Show Report commands on one message: the rule dialog
// driven as the user would, then training or a new rule; the report box.

#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QRadioButton>

#include <fstream>
#include <string>

#include "AccRej.h"
#include "AccRejTrans.h"
#include "CaseName.h"
#include "DialogFixture.h"
#include "DialogSeams.h"
#include "EuConfigureBrevane.h"
#include "ShowReport.h"
#include "Stats.h"
#include "rfc822.h"

namespace
{

// Exercises the Accept, Reject and Show Report commands by writing a message to a temporary file
// and translating it through each command, with every dialog answered by scripted steps queued on
// `answers`. The fixture builds a host with a fake classifier and statistics. Each test can then
// check what was trained, which rule sets changed, what reached the ini text, and which boxes were
// shown. Steps run in the order they were queued, and a step may press a nested box before it
// clicks its own dialog's buttons.
const char kHeaders[] = "From: Joe <joe@example.com>\r\nTo: me@example.org\r\n"
                        "Subject: cheap <pills> & more\r\n";
// Every command run in these tests must return this value; the tests compare against it without
// interpreting it.
const int kUnchanged = 12;

class CommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Version 6 is the default here; the Training cases and the Show Report loop call use_host
        // again with their own version after SetUp.
        b.use_host(dir.path().toStdString(), 6);
        // The fake is handed to b, which owns it; the raw pointer is kept only to inspect what was
        // trained or classified.
        b.classifier = classifier = new FakeClassifier;
        b.stats = new Stats(&b);
    }

    // Translates the message through the command; answers its result.
    int run(EmsTranslator &command, const std::string &headers = kHeaders)
    {
        // Kept as a member because header.rawHeaders points into it, so it must outlive the
        // translate call.
        raw = headers;
        const std::string path = dir.path().toStdString() + "/msg.txt";
        // The host's rendering of the message: its headers, an empty line, the body.
        std::ofstream(path) << headers << "\r\nplease buy now\r\n";
        emsHeaderDataS header{};
        header.size = emsHeaderDataS::kSize;
        header.rawHeaders = &raw[0];
        return command.translate(path.c_str(), nullptr, &header, nullptr, nullptr, nullptr,
                                 nullptr);
    }

    Stats::row_t counts() const
    {
        Stats::row_t row;
        b.stats->sum_between(&row, 0, 0);
        return row;
    }

    QTemporaryDir dir;
    DialogBrevane b{with_dialogs()};
    FakeClassifier *classifier = nullptr; // owned by b
    ScriptedAnswers answers;
    std::string raw;
};

// Accepts the dialog as it opens, with its preselected choice of training, and hands the dialog's
// result back to the command.
ScriptedAnswers::Step press_ok()
{
    return [](QDialog &d) {
        dynamic_cast<AccRej &>(d).OK->click();
        return d.result();
    };
}

// kind picks the command, version the host version, type the class the fake must be trained with,
// letter a substring the log must hold, and tip whether a "Brevane Tip|" box must follow the
// dialog.
struct TrainCase {
    const char *name;
    int kind;
    int version;
    IClassify::msgtype_t type;
    const char *letter;
    bool tip;
};
using table_case::operator<<;

class Training : public CommandTest, public ::testing::WithParamInterface<TrainCase>
{
};

TEST_P(Training, TrainsCorrectsTheStatisticsAndTips)
{
    const TrainCase &c = GetParam();
    b.use_host(dir.path().toStdString(), c.version);
    AccRejTrans command(c.kind, &b, "x", "x", "x", nullptr, nullptr, "x");
    answers.then(press_ok());
    EXPECT_EQ(kUnchanged, run(command));

    ASSERT_EQ(1u, classifier->trained.size());
    EXPECT_EQ(c.type, classifier->trained[0].type);
    EXPECT_NE(std::string::npos, classifier->trained[0].text.find("please buy now"));
    const Stats::row_t row = counts();
    // Accepting a message counts a false positive and rejecting one counts a false negative; with
    // one message, exactly one of the two is 1.
    EXPECT_EQ(c.kind == AccRejTrans::ACCEPT ? 1u : 0u, row.false_p);
    EXPECT_EQ(c.kind == AccRejTrans::REJECT ? 1u : 0u, row.false_n);
    EXPECT_NE(std::string::npos, b.log_text.find(c.letter));
    // The tip counts only as the second of exactly two boxes: the dialog first, then the tip.
    const bool tipped = answers.seen.size() == 2 && answers.seen[1].find("Brevane Tip|") == 0;
    EXPECT_EQ(c.tip, tipped);
    // The training path must leave both rule sets empty.
    EXPECT_TRUE(b.accept_from.empty() && b.reject_from.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Training,
    ::testing::Values(TrainCase{"AcceptV6", AccRejTrans::ACCEPT, 6, IClassify::NONSPAM,
                                "training as ham: H, 42", true},
                      TrainCase{"RejectV5", AccRejTrans::REJECT, 5, IClassify::SPAM,
                                "training as spam: S, 42", false}),
    CaseName());

TEST_F(CommandTest, RejectRuleIsFiledSavedAndMatchesAtOnce)
{
    AccRejTrans command(AccRejTrans::REJECT, &b, "x", "x", "x", nullptr, nullptr, "x");
    answers.then([this](QDialog &d) {
        auto &dlg = dynamic_cast<AccRej &>(d);
        EXPECT_TRUE(dlg.Reject->isChecked());
        EXPECT_TRUE(dlg.FromDom->isChecked());
        EXPECT_EQ("cheap <pills> & more", dlg.SubjText->text().toStdString());
        answers.press(0); // the training warning
        dlg.Rule->click();
        dlg.OK->click();
        return d.result();
    });
    EXPECT_EQ(kUnchanged, run(command));

    EXPECT_TRUE(classifier->trained.empty());
    EXPECT_EQ(Brevane::rule_set{"*@*example.com"}, b.reject_from);
    EXPECT_NE(std::string::npos, b.ini_text().find("*@*example.com")) << "saved at once";
    std::string why;
    EXPECT_EQ(2, b.check_accrej(std::string(kHeaders) + "\r\nhello\r\n", why));
}

// A rule past the cap of its set is refused with a message; nothing is saved.
TEST_F(CommandTest, RuleForAFullSetIsRefusedWithAMessage)
{
    // Fills the set to its cap with distinct domains; the message expected below shows a cap of
    // 10000.
    for (size_t i = 0; i < Brevane::kMaxRules; ++i)
        b.reject_from.insert("*@*" + std::to_string(i) + ".example");
    AccRejTrans command(AccRejTrans::REJECT, &b, "x", "x", "x", nullptr, nullptr, "x");
    answers.then([this](QDialog &d) {
        auto &dlg = dynamic_cast<AccRej &>(d);
        answers.press(0); // the training warning
        dlg.Rule->click();
        dlg.OK->click();
        return d.result();
    });
    EXPECT_EQ(kUnchanged, run(command));
    EXPECT_EQ(Brevane::kMaxRules, b.reject_from.size());
    EXPECT_EQ(0u, b.reject_from.count("*@*example.com"));
    // The filled set was never saved either, so finding no "reject_from" at all shows that the
    // refusal saved nothing.
    EXPECT_EQ(std::string::npos, b.ini_text().find("reject_from")) << "nothing saved";
    ASSERT_EQ(1u, b.boxes.size());
    EXPECT_EQ("Brevane keeps at most 10000 Reject From rules, and it has 10000.  Remove one of "
              "them before you add another.",
              b.boxes[0].text);
}

TEST_F(CommandTest, CancelTrainsNothingAndAddsNoRule)
{
    AccRejTrans command(AccRejTrans::ACCEPT, &b, "x", "x", "x", nullptr, nullptr, "x");
    // Returning 0 stands for closing the dialog without OK.
    answers.then([](QDialog &) { return 0; });
    EXPECT_EQ(kUnchanged, run(command));
    EXPECT_TRUE(classifier->trained.empty());
    EXPECT_TRUE(b.accept_from.empty());
    EXPECT_EQ(0u, counts().false_p);
}

TEST_F(CommandTest, MessageWithoutFromOrSubject)
{
    AccRejTrans command(AccRejTrans::ACCEPT, &b, "x", "x", "x", nullptr, nullptr, "x");
    answers.then([](QDialog &d) {
        auto &dlg = dynamic_cast<AccRej &>(d);
        EXPECT_TRUE(dlg.Accept->isChecked());
        EXPECT_TRUE(dlg.FromAddr->isChecked());
        EXPECT_TRUE(dlg.FromAddrText->text().isEmpty());
        EXPECT_TRUE(dlg.SubjText->text().isEmpty());
        EXPECT_EQ("me@example.org", dlg.ToAddrText->text().toStdString());
        return 0;
    });
    // With only a To header, the dialog falls back to Accept and From Address, leaves both text
    // fields empty, and still fills in the To address.
    run(command, "To: me@example.org\r\n");
    EXPECT_EQ(1u, answers.seen.size());
}

// The rule line holds no more than the dialog shows of a stranger's Subject.
TEST_F(CommandTest, LongSubjectIsShownByItsFirstBytes)
{
    // The Subject runs past kRFC822_ShownLength by "tail", and only the leading run of 's' may
    // reach the field.
    const std::string shown(kRFC822_ShownLength, 's');
    AccRejTrans command(AccRejTrans::ACCEPT, &b, "x", "x", "x", nullptr, nullptr, "x");
    answers.then([&shown](QDialog &d) {
        EXPECT_EQ(shown, dynamic_cast<AccRej &>(d).SubjText->text().toStdString());
        return 0;
    });
    run(command, "From: joe@example.com\r\nSubject: " + shown + "tail\r\n");
    EXPECT_EQ(1u, answers.seen.size());
}

TEST_F(CommandTest, GateClosedByARestartRefusesTheCommand)
{
    // A pending restart closes the gate: Show Report shows only a "Brevane Disabled|" box and
    // never asks the classifier.
    b.restart_required = 1;
    ShowReport report(&b, "x", "x", "x", nullptr, nullptr, "x");
    EXPECT_EQ(kUnchanged, run(report));
    ASSERT_EQ(1u, answers.seen.size());
    EXPECT_EQ(0u, answers.seen[0].find("Brevane Disabled|"));
    EXPECT_TRUE(classifier->classified.empty());
}

TEST_F(CommandTest, ShowReportEscapesTheReportAndNotesEudoraFive)
{
    b.accept_from = {"joe@example.com"};
    // The same report is built for hosts 5 and 6; only version 5 or below gets the Eudora 5 note.
    for (int version : {5, 6}) {
        SCOPED_TRACE(version);
        b.use_host(dir.path().toStdString(), version);
        answers.seen.clear();
        ShowReport command(&b, "x", "x", "x", nullptr, nullptr, "x");
        EXPECT_EQ(kUnchanged, run(command));
        ASSERT_EQ(1u, answers.seen.size());
        const std::string &box = answers.seen[0];
        EXPECT_EQ(0u, box.find("Brevane Report|<p>The Brevane report for this message"));
        EXPECT_EQ(version <= 5, box.find("<b>especially with Eudora 5</b>") != std::string::npos);
        EXPECT_NE(std::string::npos, box.find("Rule matched: "));
        EXPECT_NE(std::string::npos, box.find("joe@example.com"));
        const size_t pre = box.find("<pre>\n");
        const size_t end = box.find("</pre>");
        ASSERT_LT(pre, end);
        // The offset 6 skips "<pre>\n". No '<' inside shows that the Subject's "<pills>" and any
        // other markup were escaped.
        const std::string report = box.substr(pre + 6, end - pre - 6);
        EXPECT_EQ(std::string::npos, report.find('<')) << report;
        EXPECT_NE(std::string::npos, report.find("42")) << "the classifier's score, not -1";
    }
}

// With a user's filter template that deletes, the report names Delete above its threshold.
TEST_F(CommandTest, ShowReportNamesDeleteWhenTheUsersFiltersDelete)
{
    // A score of 95 is above the delete threshold of 90, and the user's template below has a
    // Delete action, so the report must name Delete.
    b.config_eudora = 1;
    b.delete_spam = 1;
    b.delete_thresh = 90;
    classifier->score = 95;
    QDir().mkpath(QString::fromStdString(b.config_dir() + "/Brevane"));
    std::ofstream(b.config_dir() + "/Brevane/eufilt.txt")
        << "rule x\nheader \xC7"
           "Body\xC8\nverb contains\nvalue SPAM: Action: Delete\ntransfer :Trash\n";
    std::string rules;
    // Reads the template into the host as a start would; without this step the report would not
    // see the user's filter.
    EuGetFilter(&b, rules); // as each start does
    ShowReport command(&b, "x", "x", "x", nullptr, nullptr, "x");
    EXPECT_EQ(kUnchanged, run(command));
    ASSERT_EQ(1u, answers.seen.size());
    EXPECT_NE(std::string::npos, answers.seen[0].find("Score: 95")) << answers.seen[0];
    EXPECT_NE(std::string::npos, answers.seen[0].find("Action: Delete")) << answers.seen[0];
}

} // namespace
