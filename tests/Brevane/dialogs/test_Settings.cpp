// The settings dialog: loading, the checks of OK, saving and host
// reconfiguration, and the slots of the rule list and spam-action controls.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "AccRej.h"
#include "CaseName.h"
#include "DialogFixture.h"
#include "Settings.h"
#include "SettingsDlg.h"
#include "TrainBoxIcons.h"
#include "strhelp.h"

namespace
{

int regenerations = 0;
int last_regenerate_size = 0;
// Counts calls and keeps the size field; last_regenerate_size is read only in a test whose call
// count is 1, so it never carries over between tests.
short regenerate(win_emsRegenerateDataS *data)
{
    ++regenerations;
    last_regenerate_size = data->size;
    return 0;
}

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        regenerations = 0;
        // Host level 6, against the 5 of OldHostLocksTheSpamReportOn, is the host on which
        // SpamReport stays the user's choice.
        b.use_host(dir.path().toStdString(), 6);
        // The raw pointer is kept so tests can read the fake's forgotten count.
        b.classifier = classifier = new FakeClassifier;
        // Sound settings whose mailboxes exist: OK changes nothing.
        b.config_eudora = 1;
        b.spam_box = "Junk";
        b.trash_spam = 1;
        b.trash_box = "Trash";
        // Thresholds ordered spam below trash below delete, the order the sliders keep.
        b.spam_thresh = 60;
        b.trash_thresh = 80;
        b.delete_thresh = 100;
        b.make_mailbox("Junk");
        b.make_mailbox("Trash");
        // WithoutRegenerateCallbackAChangeNeedsARestart clears this again to take the restart
        // path.
        b.set_regenerate(regenerate);
    }

    // The host's files as the dialog sees them: configuring is counted, the own
    // addresses are `own`.
    Brevane::Seams fake_host()
    {
        Brevane::Seams seams;
        // Each call counts one host reconfiguration; the tests assert how many times OK
        // reconfigured.
        seams.configure_host = [this](Brevane *, QWidget *) {
            ++configured;
            return 0;
        };
        // Hands back whatever own holds at call time, so OwnAddress can set it in its own SetUp.
        seams.my_addrs = [this](Brevane *, std::set<std::string> &out) { out = own; };
        return seams;
    }

    bool ini_has(const std::string &line) const
    {
        return b.ini_text().find(line) != std::string::npos;
    }

    QTemporaryDir dir;
    // The seams capture this and reach configured and own, which are declared after b; they are
    // touched only when the dialog calls them, after the fixture is built.
    DialogBrevane b{fake_host()};
    FakeClassifier *classifier = nullptr; // owned by b
    int configured = 0;
    std::set<std::string> own;
    ScriptedAnswers answers;
};

// The raw form has five tabs with Languages last, while the Settings dialog shows four; each
// slider is clamped to 50..100, so 10 reads back 50 and 120 reads back 100.
TEST(SettingsForm, FiveTabsInTheFormFourInTheDialog)
{
    SettingsDlg form;
    ASSERT_EQ(5, form.Tab->count());
    EXPECT_EQ("Languages", form.Tab->tabText(4).toStdString());
    EXPECT_EQ(50, form.SpamThresh->value());
    EXPECT_EQ(85, form.TrashThresh->value());
    EXPECT_EQ(100, form.DeleteThresh->value());
    for (QSlider *s : {form.SpamThresh, form.TrashThresh, form.DeleteThresh}) {
        s->setValue(10);
        EXPECT_EQ(50, s->value());
        s->setValue(120);
        EXPECT_EQ(100, s->value());
    }
    for (QLineEdit *n : {form.SpamNum, form.TrashNum, form.DeleteNum}) {
        // The number fields only mirror the sliders: read-only and never focused.
        EXPECT_EQ(Qt::NoFocus, n->focusPolicy());
        EXPECT_TRUE(n->isReadOnly());
    }
}

TEST_F(SettingsTest, DialogShowsFourTabsAndTheLoadedValues)
{
    b.accept_to = {"*@*example.com"};
    b.reject_subject = {"Buy now"};
    b.accept_from = {"zed@example.org"};
    Settings dlg(&b, nullptr);
    ASSERT_EQ(4, dlg.Tab->count());
    EXPECT_EQ("Spam Actions", dlg.Tab->tabText(3).toStdString());
    EXPECT_EQ("Trained: 1 KB non-spam, 2 KB spam", dlg.TrainCounts->text().toStdString());
    // Lines from all three rule sets come out in one list sorted by their text, each prefixed with
    // its verb and field.
    ASSERT_EQ(3, dlg.RuleList->count());
    EXPECT_EQ("Accept From zed@example.org", dlg.RuleList->item(0)->text().toStdString());
    EXPECT_EQ("Accept To *@*example.com", dlg.RuleList->item(1)->text().toStdString());
    EXPECT_EQ("Reject Subj Buy now", dlg.RuleList->item(2)->text().toStdString());
    EXPECT_EQ("60", dlg.SpamNum->text().toStdString());
    EXPECT_EQ(60, dlg.SpamThresh->value());
    EXPECT_EQ("Junk", dlg.SpamBox->text().toStdString());
    EXPECT_FALSE(dlg.EditRule->isEnabled());
    // Putting loaded values into the widgets runs none of the slots that show message boxes on a
    // toggle.
    EXPECT_TRUE(b.boxes.empty()) << "loading fires no slot";
}

// What standard error shows of the dialog when no one can answer it.
TEST_F(SettingsTest, SummaryNamesTheTabsAndCountsTheRules)
{
    b.accept_from = {"zed@example.org"};
    Settings one(&b, nullptr);
    // The summary lists every tab name, the current tab, and the rule count with a plural from two
    // on.
    EXPECT_EQ("tabs General, Training, Rules, Spam Actions; showing General; 1 rule",
              one.summary().toStdString());
    b.reject_subject = {"Buy now"};
    Settings two(&b, nullptr);
    two.Tab->setCurrentIndex(2);
    EXPECT_EQ("tabs General, Training, Rules, Spam Actions; showing Rules; 2 rules",
              two.summary().toStdString());
}

// Folders and mailboxes with accented names read as the user named them.
TEST_F(SettingsTest, NonAsciiFoldersReadAsNamed)
{
    // The paths hold UTF-8 bytes and are compared through fromUtf8, so the labels must decode them
    // as UTF-8.
    const std::string root = dir.path().toStdString() + "/Zo\xC3\xAB";
    // A second object, so the fixture's b keeps its plain host.
    DialogBrevane c{fake_host()};
    c.use_host(root, 6);
    c.set_install_dir(root + "/inst-Zo\xC3\xAB");
    c.classifier = new FakeClassifier;
    c.make_mailbox("Bo\xC3\xAEte");
    Settings dlg(&c, nullptr);
    EXPECT_EQ(QStringLiteral("Installed in: ") +
                  QString::fromUtf8((root + "/inst-Zo\xC3\xAB").c_str()),
              dlg.InstallDir->text());
    EXPECT_EQ(QStringLiteral("Mail folder: ") + QString::fromUtf8((root + "/mail").c_str()),
              dlg.MailDir->text());
    // The mailbox list lives on tab 1, the Training tab.
    dlg.Tab->setCurrentIndex(1);
    EXPECT_EQ(
        1, dlg.MailboxList
               ->findItems(QString::fromUtf8("Bo\xC3\xAEte"), Qt::MatchExactly | Qt::MatchRecursive)
               .size());
}

// The dialog fits a 1024-pixel screen: sized without the deleted Languages page.
TEST_F(SettingsTest, OpensNarrowerThanASmallScreen)
{
    Settings dlg(&b, nullptr);
    EXPECT_LE(dlg.width(), 1000);
    // At least its minimum size hint, so the narrow width clips nothing.
    EXPECT_GE(dlg.width(), dlg.minimumSizeHint().width());
    dlg.show();
    dlg.Tab->setCurrentIndex(1);
    EXPECT_LE(dlg.width(), 1000);
    EXPECT_LE(dlg.height(), 700);
}

// With the fixture's settings OK is accepted, reconfigures nothing, regenerates nothing, asks for
// no restart, shows no box and still writes the settings file.
TEST_F(SettingsTest, OkWithoutChangesOnlyWritesTheSettingsFile)
{
    Settings dlg(&b, nullptr);
    dlg.OK->click();
    EXPECT_EQ(QDialog::Accepted, dlg.result());
    EXPECT_EQ(0, configured);
    EXPECT_EQ(0, regenerations);
    EXPECT_EQ(0, b.restart_required);
    EXPECT_TRUE(b.boxes.empty());
    EXPECT_TRUE(ini_has("spam-thresh=60"));
}

// before runs on the object before the dialog is built, edit runs in the dialog before OK, and
// changed says whether the case must reconfigure and regenerate; name labels the instantiated
// test.
struct ActionCase {
    const char *name;
    std::function<void(DialogBrevane &)> before; // on the plug-in object
    std::function<void(Settings &)> edit;        // in the dialog
    bool changed;
};
using table_case::operator<<;

// The first five cases touch an action field and count as a change; the last two touch only rules
// or general options and must leave the host alone.
const ActionCase kActionCases[] = {
    {"QuarantineFieldTwo", [](DialogBrevane &b) { b.config_eudora = 2; }, nullptr, true},
    {"TrashUnchecked", nullptr, [](Settings &d) { d.TrashAction->setChecked(false); }, true},
    {"SpamSliderMoved", nullptr, [](Settings &d) { d.SpamThresh->setValue(70); }, true},
    {"TrashSliderMoved", nullptr, [](Settings &d) { d.TrashThresh->setValue(95); }, true},
    {"MarkRead", nullptr, [](Settings &d) { d.MarkRead->setChecked(true); }, true},
    {"RulesOnly", nullptr,
     [](Settings &d) { d.RuleList->addItem(QStringLiteral("Accept Subj x")); }, false},
    {"GeneralOptionsOnly", nullptr,
     [](Settings &d) {
         d.ShowGetStart->setChecked(true);
         d.AcceptAddrbook->setChecked(true);
     },
     false},
};

class ActionFields : public SettingsTest, public ::testing::WithParamInterface<ActionCase>
{
};

// A changed case reconfigures once and regenerates once with a struct of kSize, with no restart;
// config_eudora comes back at most 1 even from the 2 set by QuarantineFieldTwo.
TEST_P(ActionFields, ChangedActionsReconfigureAndRegenerate)
{
    const ActionCase &c = GetParam();
    if (c.before)
        c.before(b);
    Settings dlg(&b, nullptr);
    if (c.edit)
        c.edit(dlg);
    dlg.OK->click();
    EXPECT_EQ(QDialog::Accepted, dlg.result());
    EXPECT_EQ(c.changed ? 1 : 0, configured);
    EXPECT_EQ(c.changed ? 1 : 0, regenerations);
    if (c.changed) {
        EXPECT_EQ(win_emsRegenerateDataS::kSize, last_regenerate_size);
    }
    EXPECT_EQ(0, b.restart_required);
    EXPECT_LE(b.config_eudora, 1);
}

// Without a regenerate callback a change sets restart_required and shows one box with flags 0x30
// asking the user to exit; an unchanged case does neither.
TEST_P(ActionFields, WithoutRegenerateCallbackAChangeNeedsARestart)
{
    const ActionCase &c = GetParam();
    b.set_regenerate(nullptr);
    if (c.before)
        c.before(b);
    Settings dlg(&b, nullptr);
    if (c.edit)
        c.edit(dlg);
    dlg.OK->click();
    EXPECT_EQ(c.changed ? 1 : 0, b.restart_required);
    EXPECT_EQ(c.changed, !b.boxes.empty() && b.boxes[0].flags == 0x30 &&
                             b.boxes[0].text.find("require that you exit") != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, ActionFields, ::testing::ValuesIn(kActionCases), CaseName());

// A missing mailbox counts only when its action is checked: unchecked, OK changes nothing;
// checked, OK reconfigures, and with no create-mailbox callback it needs a restart instead of a
// regeneration.
TEST_F(SettingsTest, MissingMailboxOfACheckedActionOnly)
{
    b.trash_box = "Gone";
    {
        b.trash_spam = 0;
        Settings dlg(&b, nullptr);
        dlg.OK->click();
        EXPECT_EQ(0, configured) << "unchecked action: not missing";
        EXPECT_EQ(0, b.restart_required);
    }
    {
        b.trash_spam = 1;
        Settings dlg(&b, nullptr);
        dlg.OK->click();
        EXPECT_EQ(1, configured);
        EXPECT_EQ(1, b.restart_required) << "no create-mailbox callback";
        EXPECT_EQ(0, regenerations);
    }
}

TEST_F(SettingsTest, UnsetFlagShowsCheckedAndSavesOne)
{
    // -1 marks an unset flag; the dialog shows it checked and OK writes 1.
    b.reject_exec = -1;
    Settings dlg(&b, nullptr);
    EXPECT_TRUE(dlg.RejectExec->isChecked());
    dlg.OK->click();
    EXPECT_EQ(1, b.reject_exec);
}

// Each check box shows and writes its own field and no other.
TEST_F(SettingsTest, EachCheckBoxCarriesItsOwnField)
{
    // box points to a member of Ui::SettingsDlg, which Settings inherits, and field to an int of
    // Brevane, so one loop drives every pair.
    const struct {
        const char *name;
        QCheckBox *Ui::SettingsDlg::*box;
        int Brevane::*field;
    } flags[] = {
        {"AcceptAddrbook", &Settings::AcceptAddrbook, &Brevane::accept_addrbook},
        {"Disable", &Settings::Disable, &Brevane::disable},
        {"DisableSpamwatch", &Settings::DisableSpamwatch, &Brevane::disable_spamwatch},
        {"ShowGetStart", &Settings::ShowGetStart, &Brevane::show_getting_started},
        {"RejectExec", &Settings::RejectExec, &Brevane::reject_exec},
        {"TrainConfirm", &Settings::TrainConfirm, &Brevane::train_confirm},
        {"SpamReport", &Settings::SpamReport, &Brevane::spam_report},
        {"UserFilters", &Settings::UserFilters, &Brevane::user_filters},
        {"MarkRead", &Settings::MarkRead, &Brevane::mark_read},
    };
    // Each round sets only its own field to 1 and expects exactly that box checked, then moves the
    // check to another box and expects only that box's field saved.
    for (const auto &on : flags) {
        SCOPED_TRACE(on.name);
        for (const auto &f : flags)
            b.*f.field = &f == &on ? 1 : 0;
        Settings dlg(&b, nullptr);
        for (const auto &f : flags)
            EXPECT_EQ(&f == &on, (dlg.*f.box)->isChecked()) << f.name;
        // Unchecking asks nothing; another box is checked in its place.
        (dlg.*on.box)->setChecked(false);
        // The other box is flags[0], or flags[1] when the round's own box is flags[0].
        const auto &other = &on == &flags[0] ? flags[1] : flags[0];
        (dlg.*other.box)->setChecked(true);
        dlg.OK->click();
        for (const auto &f : flags)
            EXPECT_EQ(&f == &other ? 1 : 0, b.*f.field) << f.name;
    }
}

// On host 5 SpamReport is shown checked and disabled whatever spam_report holds, no box is shown
// on load, and OK writes 1.
TEST_F(SettingsTest, OldHostLocksTheSpamReportOn)
{
    b.use_host(dir.path().toStdString(), 5);
    b.spam_report = 0;
    Settings dlg(&b, nullptr);
    EXPECT_TRUE(dlg.SpamReport->isChecked());
    EXPECT_FALSE(dlg.SpamReport->isEnabled());
    EXPECT_FALSE(dlg.DisableSpamwatch->isChecked());
    EXPECT_TRUE(b.boxes.empty());
    dlg.OK->click();
    EXPECT_EQ(1, b.spam_report);
}

TEST_F(SettingsTest, NewHostLetsTheUserChooseTheReport)
{
    b.spam_report = 0;
    Settings dlg(&b, nullptr);
    EXPECT_TRUE(dlg.SpamReport->isEnabled());
    EXPECT_FALSE(dlg.SpamReport->isChecked());
    dlg.SpamReport->setChecked(true);
    // On host 6 checking the box shows one message, with flags 0x40.
    ASSERT_EQ(1u, b.boxes.size());
    EXPECT_EQ(0x40, b.boxes[0].flags);
    dlg.OK->click();
    EXPECT_EQ(1, b.spam_report);
}

TEST_F(SettingsTest, LoggingOnTellsWhereTheCopiesGo)
{
    Settings dlg(&b, nullptr);
    dlg.LogMsgs->setChecked(true);
    ASSERT_EQ(1u, b.boxes.size());
    // Turning logging on names the folder under config_dir where copies go; turning it off shows
    // nothing, and OK saves the final unchecked state as 0.
    EXPECT_NE(std::string::npos, b.boxes[0].text.find(b.config_dir() + "\\Brevane"));
    dlg.LogMsgs->setChecked(false);
    EXPECT_EQ(1u, b.boxes.size());
    dlg.OK->click();
    EXPECT_EQ(0, b.debug());
}

// Own address "A&B@Example.com"; an accept-to rule that matches it without regard
// to case, and one that does not.
class OwnAddress : public SettingsTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SettingsTest::SetUp());
        own = {"A&B@Example.com"};
        b.accept_to = {"a&b@*", "other@example.org"};
    }
};

TEST_F(OwnAddress, KeepItSavesTheRule)
{
    answers.press(0);
    Settings dlg(&b, nullptr);
    dlg.OK->click();
    ASSERT_EQ(1u, answers.seen.size());
    const std::string &box = answers.seen[0];
    // The box must begin with this text; the ampersands are escaped because the text is HTML.
    EXPECT_EQ(0u, box.find("Brevane Warning|<p>The rule \"Accept To a&amp;b@*\" matches your "
                           "email address \"A&amp;B@Example.com\"."));
    EXPECT_EQ(QDialog::Accepted, dlg.result());
    // Button 0 keeps every rule.
    EXPECT_EQ((Brevane::rule_set{"a&b@*", "other@example.org"}), b.accept_to);
}

TEST_F(OwnAddress, RemoveItDropsOnlyThatLine)
{
    answers.press(1);
    Settings dlg(&b, nullptr);
    dlg.OK->click();
    EXPECT_EQ(1u, answers.seen.size());
    EXPECT_EQ(QDialog::Accepted, dlg.result());
    // Button 1 drops only the matching line; the other rule is never asked about, so one box is
    // seen.
    EXPECT_EQ((Brevane::rule_set{"other@example.org"}), b.accept_to);
}

// Button 2 keeps the dialog open on the Rules tab with both lines, and no settings file is
// written.
TEST_F(OwnAddress, ReturnToRulesSavesNothing)
{
    answers.press(2);
    Settings dlg(&b, nullptr);
    dlg.show();
    dlg.OK->click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(2, dlg.Tab->currentIndex());
    EXPECT_EQ(2, dlg.RuleList->count());
    EXPECT_FALSE(b.ini_exists());
}

// The dialog's append_rule files through the plug-in object's.
TEST_F(SettingsTest, AppendRuleFilesIntoThePluginsRuleSets)
{
    // append_rule takes a whole rule line and files the text after its verb and field into the
    // matching set.
    Settings::append_rule(&b, "Reject Subj buy");
    EXPECT_EQ(Brevane::rule_set{"buy"}, b.reject_subject);
}

// Accept maps to whitelist_ and Reject to blacklist_, followed by from, to, subject or attachment;
// a To domain starting with @ becomes *@* plus the domain, while a subject starting with @ is
// kept; an unknown field leaves the bare prefix and an unknown verb gives an empty string.
TEST(MakeSaPref, Table)
{
    struct {
        const char *line;
        const char *pref;
    } cases[] = {
        {"Accept From joe@example.com", "whitelist_from joe@example.com"},
        {"Reject To @example.com", "blacklist_to *@*example.com"},
        {"Reject Subj @home", "blacklist_subject @home"},
        {"Accept Attachment x.pdf", "whitelist_attachment x.pdf"},
        {"Accept Bogus", "whitelist_"},
        {"Maybe From x", ""},
    };
    for (const auto &c : cases) {
        // Filled with junk first so each case shows the function overwrites the buffer.
        char out[256] = "junk";
        EXPECT_STREQ(c.pref, Settings::make_sa_pref(c.line, out)) << c.line;
    }
}

TEST(PrettyMailbox, Table)
{
    // The folder path, split on either slash, and a .mbx extension are dropped; any other
    // extension such as .mb stays.
    const char *cases[][2] = {
        {"Junk", "Junk"},           {"Lists/Junk", "Junk"}, {"Junk.mbx", "Junk"},
        {"a\\b\\Spam.mbx", "Spam"}, {"Abc", "Abc"},         {"x.mb", "x.mb"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c[1], pretty_mailbox(c[0])) << c[0];
}

TEST_F(SettingsTest, SlidersKeepSpamBelowTrashBelowDelete)
{
    b.spam_thresh = 50;
    b.trash_thresh = 75;
    b.delete_thresh = 100;
    Settings dlg(&b, nullptr);
    // Raising spam to 90 pushes trash up to 90 with it, and each number field follows its slider.
    dlg.SpamThresh->setValue(90);
    EXPECT_EQ(90, dlg.TrashThresh->value());
    EXPECT_EQ(100, dlg.DeleteThresh->value());
    EXPECT_EQ("90", dlg.SpamNum->text().toStdString());
    EXPECT_EQ("90", dlg.TrashNum->text().toStdString());
    EXPECT_EQ("100", dlg.DeleteNum->text().toStdString());

    // Trash cannot go below spam: 60 is held at 90.
    dlg.TrashThresh->setValue(60);
    EXPECT_EQ(90, dlg.TrashThresh->value());
    EXPECT_EQ("90", dlg.TrashNum->text().toStdString());
}

// Unchecking the quarantine box asks first with flags 0x124; 7, the no answer, leaves everything
// as it was, while 6, the yes answer, clears the trash and delete actions and disables the
// threshold and mailbox controls.
TEST_F(SettingsTest, UncheckingQuarantineAsksFirst)
{
    {
        b.answers = {7};
        Settings dlg(&b, nullptr);
        dlg.ConfigEudora->setChecked(false);
        ASSERT_EQ(1u, b.boxes.size());
        EXPECT_EQ(0x124, b.boxes[0].flags);
        EXPECT_TRUE(dlg.ConfigEudora->isChecked());
        EXPECT_TRUE(dlg.TrashAction->isChecked());
        EXPECT_TRUE(dlg.TrashThresh->isEnabled());
    }
    b.boxes.clear();
    b.answers = {6};
    Settings dlg(&b, nullptr);
    dlg.ConfigEudora->setChecked(false);
    EXPECT_FALSE(dlg.ConfigEudora->isChecked());
    EXPECT_FALSE(dlg.TrashAction->isChecked());
    EXPECT_FALSE(dlg.DeleteAction->isChecked());
    EXPECT_FALSE(dlg.SpamThresh->isEnabled());
    EXPECT_FALSE(dlg.TrashBox->isEnabled());
    dlg.ConfigEudora->setChecked(true);
    // Rechecking enables the controls again but leaves the cleared actions unchecked.
    EXPECT_FALSE(dlg.TrashAction->isChecked()) << "not checked back";
    EXPECT_TRUE(dlg.SpamThresh->isEnabled());
}

TEST_F(SettingsTest, UserFiltersNeedAYes)
{
    // Each round builds a fresh dialog; pressing 1 refuses and leaves the box unchecked, pressing
    // 0 checks it.
    for (int answer : {1, 0}) {
        answers.press(answer);
        Settings dlg(&b, nullptr);
        dlg.UserFilters->setChecked(true);
        EXPECT_EQ(answer == 0, dlg.UserFilters->isChecked()) << answer;
    }
    EXPECT_EQ(0u, answers.seen[0].find("Brevane Warning|<p>By checking this box"));
}

// Answers the rule dialog: picks a type, types its text, presses OK.
ScriptedAnswers::Step fill_rule(bool reject, int type, const char *text)
{
    // Clicks Accept or Reject, the type's button, fills that type's text field and presses OK,
    // returning the dialog's result as if exec had returned it.
    return [=](QDialog &d) {
        auto &dlg = dynamic_cast<AccRej &>(d);
        (reject ? dlg.Reject : dlg.Accept)->click();
        dlg.type_to_button(type)->click();
        dlg.type_to_text(type)->setText(QString::fromLatin1(text));
        dlg.OK->click();
        return dlg.result();
    };
}

ScriptedAnswers::Step press_ok()
{
    // Presses OK on the rule dialog as it was opened, so the rule comes back unchanged.
    return [](QDialog &d) {
        dynamic_cast<AccRej &>(d).OK->click();
        return d.result();
    };
}

std::vector<std::string> lines(const QListWidget *list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

TEST_F(SettingsTest, AddedRulesAreSortedWithoutCaseBlindDuplicates)
{
    b.accept_from = {"joe@example.com"};
    Settings dlg(&b, nullptr);
    answers.then(fill_rule(false, AccRej::FROM_ADDR, "JOE@example.com"));
    dlg.AddRule->click();
    answers.then(fill_rule(true, AccRej::SUBJ, "cheap"));
    dlg.AddRule->click();
    answers.then(fill_rule(false, AccRej::FROM_DOM, "example.org"));
    dlg.AddRule->click();
    answers.then([](QDialog &) { return 0; }); // cancelled
    dlg.AddRule->click();
    EXPECT_EQ((std::vector<std::string>{"Accept From *@*example.org", "Accept From joe@example.com",
                                        "Reject Subj cheap"}),
              lines(dlg.RuleList));
}

TEST_F(SettingsTest, EditingKeepsAnUnchangedLineAndMergesIntoAnExistingOne)
{
    b.accept_from = {"a@example.com", "b@example.com"};
    Settings dlg(&b, nullptr);
    dlg.RuleList->setCurrentRow(0);
    EXPECT_TRUE(dlg.EditRule->isEnabled());
    answers.then(press_ok());
    dlg.EditRule->click();
    EXPECT_EQ((std::vector<std::string>{"Accept From a@example.com", "Accept From b@example.com"}),
              lines(dlg.RuleList));

    dlg.RuleList->setCurrentRow(0);
    answers.then(fill_rule(false, AccRej::FROM_ADDR, "B@EXAMPLE.COM"));
    dlg.EditRule->click();
    EXPECT_EQ((std::vector<std::string>{"Accept From b@example.com"}), lines(dlg.RuleList));

    dlg.RuleList->setCurrentRow(0);
    dlg.RemoveRule->click();
    EXPECT_EQ(0, dlg.RuleList->count());
}

// A full set takes no new rule: the user is told, the list stays as it was.
// An edit within the set and a rule of another set still go in.
TEST_F(SettingsTest, FullRuleSetRefusesANewRule)
{
    // Zero-padded names sort in insertion order, so row 0 is the first one inserted.
    for (size_t i = 0; i < Brevane::kMaxRules; ++i)
        b.accept_from.insert(strprintf("r%05zu@example.com", i));
    Settings dlg(&b, nullptr);
    answers.then(fill_rule(false, AccRej::FROM_ADDR, "new@example.com"));
    dlg.AddRule->click();
    EXPECT_EQ(static_cast<int>(Brevane::kMaxRules), dlg.RuleList->count());
    ASSERT_EQ(1u, b.boxes.size());
    EXPECT_EQ(0x30, b.boxes[0].flags);
    EXPECT_EQ("Brevane keeps at most 10000 Accept From rules, and it has 10000.  Remove one of "
              "them before you add another.",
              b.boxes[0].text);

    // An edit within the full set keeps its count and still goes in, sorting first; a Reject From
    // rule belongs to another set and goes in last, with no second box.
    dlg.RuleList->setCurrentRow(0);
    answers.then(fill_rule(false, AccRej::FROM_ADDR, "edited@example.com"));
    dlg.EditRule->click();
    answers.then(fill_rule(true, AccRej::FROM_ADDR, "spam@example.net"));
    dlg.AddRule->click();
    EXPECT_EQ(1u, b.boxes.size());
    const std::vector<std::string> all = lines(dlg.RuleList);
    EXPECT_EQ(static_cast<size_t>(Brevane::kMaxRules + 1), all.size());
    EXPECT_EQ(all.front(), "Accept From edited@example.com");
    EXPECT_EQ(all.back(), "Reject From spam@example.net");
}

TEST_F(SettingsTest, ForgettingAsksThenForgets)
{
    Settings dlg(&b, nullptr);
    // 7 declines and forget is not called; 6 confirms and forget runs once.
    b.answers = {7};
    dlg.ForgetTraining->click();
    EXPECT_EQ(0, classifier->forgotten);
    b.answers = {6};
    dlg.ForgetTraining->click();
    EXPECT_EQ(1, classifier->forgotten);
    EXPECT_EQ(0x24, b.boxes.back().flags);
}

// The box shown while the classifier forgets leaves the training list's column
// heads in view.
TEST_F(SettingsTest, ForgettingLeavesTheColumnHeadsInView)
{
    // Records the frame of whichever visible progress dialog is on screen while forget runs.
    struct Watching : FakeClassifier {
        void forget() override
        {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<QProgressDialog *>(w) && w->isVisible())
                    shown = w->frameGeometry();
        }
        QRect shown;
    };
    auto *watching = new Watching;
    // b owns its classifier, so the fixture's one is deleted before the replacement is handed
    // over.
    delete b.classifier;
    b.classifier = watching;
    Settings dlg(&b, nullptr);
    dlg.show();
    // The Training tab puts the mailbox list and its header on screen, so the header has a global
    // position.
    dlg.Tab->setCurrentIndex(1);
    b.answers = {6};
    dlg.ForgetTraining->click();
    ASSERT_TRUE(watching->shown.isValid());
    const QHeaderView *heads = dlg.MailboxList->header();
    const QRect heads_rect(heads->mapToGlobal(QPoint(0, 0)), heads->size());
    EXPECT_FALSE(watching->shown.intersects(heads_rect));
}

} // namespace

namespace
{

// The first exact match at any depth of the tree, or nullptr when the name is absent.
QTreeWidgetItem *find_row(QTreeWidget *list, const char *name)
{
    const auto rows =
        list->findItems(QString::fromLatin1(name), Qt::MatchExactly | Qt::MatchRecursive);
    return rows.isEmpty() ? nullptr : rows.first();
}

// The Training tab with the mailbox "In" put into the No Spam column.
class PendingTraining : public SettingsTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SettingsTest::SetUp());
        // With confirmation off, the only box left on OK is the question about pending training.
        b.train_confirm = 0; // trains without the confirmation questions
    }

    void mark_in(Settings &dlg)
    {
        // Made after the dialog is built; the test expects it listed once the Training tab is
        // current.
        b.make_mailbox("In");
        dlg.Tab->setCurrentIndex(1);
        QTreeWidgetItem *in = find_row(dlg.MailboxList, "In");
        ASSERT_NE(nullptr, in);
        dlg.MailboxList->setCurrentItem(in);
        dlg.NoSpam->click();
        // Marking refills the list, yet the row stays and stays selected.
        ASSERT_NE(nullptr, find_row(dlg.MailboxList, "In"));
        EXPECT_TRUE(find_row(dlg.MailboxList, "In")->isSelected());
    }
};

// Rows keep the icons of their kind once marked: only folders open.
TEST_F(SettingsTest, MarkedMailboxesKeepTheirIconsAndFoldersOpen)
{
    // Lists/inner makes a folder Lists holding the mailbox inner.
    for (const char *name : {"In", "archive", "Lists/inner"})
        b.make_mailbox(name);
    Settings dlg(&b, nullptr);
    dlg.show();
    dlg.Tab->setCurrentIndex(1);
    const auto mark = [&dlg](const char *name, QPushButton *column) {
        QTreeWidgetItem *row = find_row(dlg.MailboxList, name);
        // ASSERT inside a lambda returns only from the lambda, so the test goes on after a missing
        // row.
        ASSERT_NE(nullptr, row) << name;
        dlg.MailboxList->setCurrentItem(row);
        column->click();
    };
    mark("In", dlg.NoSpam);
    mark("archive", dlg.OnlySpam);
    mark("Lists", dlg.NoSpam);

    const auto shows = [&dlg](const char *name, const char *icon) {
        QTreeWidgetItem *row = find_row(dlg.MailboxList, name);
        if (!row)
            return false;
        // Compares the row's icon at 16 by 16 with the named icon's image; a missing row counts as
        // a mismatch.
        const QImage expected = QPixmap(trainbox_icons::find(icon)).toImage();
        return row->icon(0).pixmap(16, 16).toImage() == expected;
    };
    EXPECT_TRUE(shows("In", "eu_in"));
    EXPECT_TRUE(shows("archive", "eu_mbox"));
    EXPECT_TRUE(shows("inner", "eu_mbox"));
    // The marked folder is open and shows the open-folder icon; collapsing it switches to the
    // closed one.
    EXPECT_TRUE(shows("Lists", "eu_ofold"));
    EXPECT_FALSE(find_row(dlg.MailboxList, "In")->isExpanded());
    EXPECT_FALSE(find_row(dlg.MailboxList, "archive")->isExpanded());

    find_row(dlg.MailboxList, "Lists")->setExpanded(false);
    EXPECT_TRUE(shows("Lists", "eu_cfold"));
    // The mark survives a refill: the next move leaves both mailboxes as they were.
    mark("Lists", dlg.Unclassified);
    EXPECT_TRUE(shows("In", "eu_in"));
    EXPECT_TRUE(shows("archive", "eu_mbox"));
}

TEST_F(PendingTraining, YesTrainsAndKeepsTheDialogOpen)
{
    Settings dlg(&b, nullptr);
    dlg.show();
    mark_in(dlg);
    b.answers = {6};
    // With In marked, OK asks with flags 0x24; yes trains, keeps the dialog open and writes no
    // settings file.
    dlg.OK->click();
    ASSERT_FALSE(b.boxes.empty());
    EXPECT_EQ(0x24, b.boxes[0].flags);
    EXPECT_EQ(0u, b.boxes[0].text.find("You have marked mailboxes as No Spam"));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(b.ini_exists());
    EXPECT_NE(std::string::npos, b.log_text.find("Training..."));

    b.boxes.clear();
    // Training cleared the pending marks, so the second OK asks nothing and accepts.
    dlg.OK->click();
    EXPECT_TRUE(b.boxes.empty()) << "nothing pending after the run";
    EXPECT_EQ(QDialog::Accepted, dlg.result());
}

TEST_F(PendingTraining, NoSavesWithoutTraining)
{
    Settings dlg(&b, nullptr);
    mark_in(dlg);
    // No skips training but still saves and closes.
    b.answers = {7};
    dlg.OK->click();
    EXPECT_EQ(QDialog::Accepted, dlg.result());
    EXPECT_EQ(std::string::npos, b.log_text.find("Training..."));
    EXPECT_TRUE(b.ini_exists());
}

TEST_F(SettingsTest, PickedSpamMailboxIsStoredRelativeToTheMailFolder)
{
    b.make_mailbox("Lists/Spam");
    Settings dlg(&b, nullptr);
    answers.then([](QDialog &d) {
        // The picker is reached through its object names; it has one column whose first row is
        // Total.
        auto *list = d.findChild<QTreeWidget *>(QStringLiteral("List"));
        EXPECT_EQ(1, list->columnCount());
        EXPECT_EQ("Total", list->topLevelItem(0)->text(0).toStdString());
        list->setCurrentItem(find_row(list, "Spam"));
        d.findChild<QPushButton *>(QStringLiteral("OK"))->click();
        return d.result();
    });
    dlg.SpamBox->click();
    // The button shows the picked mailbox's short name, and the plug-in keeps its old value until
    // OK stores the path under the mail folder and reconfigures once.
    EXPECT_EQ("Spam", dlg.SpamBox->text().toStdString());
    EXPECT_EQ("Trash", dlg.TrashBox->text().toStdString());
    EXPECT_EQ("Junk", b.spam_box) << "not before OK";
    dlg.OK->click();
    EXPECT_EQ("Lists/Spam", b.spam_box);
    EXPECT_EQ(1, configured);
}

TEST_F(SettingsTest, CancelledPickerChangesNothing)
{
    Settings dlg(&b, nullptr);
    // A step returning 0 cancels the picker, which changes neither the button nor the host.
    answers.then([](QDialog &) { return 0; });
    dlg.TrashBox->click();
    EXPECT_EQ("Trash", dlg.TrashBox->text().toStdString());
    dlg.OK->click();
    EXPECT_EQ(0, configured);
}

} // namespace
