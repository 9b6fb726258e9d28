// The accept/reject rule dialog: rule lines both ways, the message form's
// preselection, the training warning and the refusals of OK.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "AccRej.h"
#include "CaseName.h"
#include "Exception.h"
#include "QOSGlue.h"
#include "Settings.h"
#include "Standin/Opener.h"
#include "TestBrevane.h"

namespace
{

// Buffer size given to every dialog; a written line is cut to one less, leaving room for the
// terminating zero.
const int kLineSize = 1024;

class AccRejTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here stops the test before any dialog is made.
        ASSERT_TRUE(dir.isValid());
        b.use_folders(dir.path().toStdString(), 6);
        // Every toolkit dialog is recorded as its title, a bar and its message-box text, then
        // answered at once with 0, so no test blocks on a modal box.
        QOSGlue::setResponder([this](QDialog &d) {
            auto *box = qobject_cast<QMessageBox *>(&d);
            toolkit_boxes.push_back(
                (d.windowTitle() + QLatin1Char('|') + (box ? box->text() : QString()))
                    .toStdString());
            return 0;
        });
    }
    // The responder is cleared so that no later test calls a lambda bound to this destroyed
    // fixture.
    void TearDown() override { QOSGlue::setResponder(QOSGlue::Responder()); }

    // Rule form on `buf`, which holds the line and receives the result.
    void set_line(const char *line) { std::strcpy(buf, line); }

    QTemporaryDir dir;
    TestBrevane b;
    // Zeroed, so a form that reads buf before set_line sees an empty line.
    char buf[kLineSize] = {};
    // Kept apart from b.boxes, which the tests check for the dialog's own refusals.
    std::vector<std::string> toolkit_boxes;
};

// One rule line together with the choice and the type it should show; name labels the test
// instance.
struct LineCase {
    const char *name;
    const char *line;
    int reject;
    int type;
    const char *field_text; // shown in the type's text field
};
using table_case::operator<<;

// Each of the six types appears once as Accept and once as Reject. Domain rules are written as
// "*@*" followed by the domain, while the field shows the domain alone; the subject case checks
// that & and angle brackets come back unchanged.
const LineCase kLines[] = {
    {"AcceptFromAddr", "Accept From joe@example.com", 0, AccRej::FROM_ADDR, "joe@example.com"},
    {"RejectFromAddr", "Reject From joe@example.com", 1, AccRej::FROM_ADDR, "joe@example.com"},
    {"AcceptFromDom", "Accept From *@*example.com", 0, AccRej::FROM_DOM, "example.com"},
    {"RejectFromDom", "Reject From *@*example.com", 1, AccRej::FROM_DOM, "example.com"},
    {"AcceptToAddr", "Accept To me@example.org", 0, AccRej::TO_ADDR, "me@example.org"},
    {"RejectToAddr", "Reject To me@example.org", 1, AccRej::TO_ADDR, "me@example.org"},
    {"AcceptToDom", "Accept To *@*example.org", 0, AccRej::TO_DOM, "example.org"},
    {"RejectToDom", "Reject To *@*example.org", 1, AccRej::TO_DOM, "example.org"},
    {"AcceptSubj", "Accept Subj weekly report *", 0, AccRej::SUBJ, "weekly report *"},
    {"RejectSubj", "Reject Subj cheap & <fast>", 1, AccRej::SUBJ, "cheap & <fast>"},
    {"AcceptAttach", "Accept Attachment notes.txt", 0, AccRej::ATTACH, "notes.txt"},
    {"RejectAttach", "Reject Attachment *.scr", 1, AccRej::ATTACH, "*.scr"},
};

class RuleLine : public AccRejTest, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(RuleLine, ParsedShownAndWrittenBackUnchanged)
{
    const LineCase &c = GetParam();
    set_line(c.line);
    // The same buf is given as the line to read and as the buffer to write.
    AccRej dlg(&b, nullptr, buf, buf, kLineSize);

    // A rule form starts with Rule chosen and Train disabled.
    EXPECT_EQ(c.reject != 0, dlg.Reject->isChecked());
    EXPECT_EQ(c.reject == 0, dlg.Accept->isChecked());
    EXPECT_TRUE(dlg.Rule->isChecked());
    EXPECT_FALSE(dlg.Train->isEnabled());
    EXPECT_TRUE(dlg.type_to_button(c.type)->isChecked());
    // All six type buttons are enabled, but only the chosen type's text field.
    for (int t = 0; t < 6; ++t) {
        EXPECT_TRUE(dlg.type_to_button(t)->isEnabled()) << t;
        EXPECT_EQ(t == c.type, dlg.type_to_text(t)->isEnabled()) << t;
    }
    EXPECT_EQ(c.field_text, dlg.type_to_text(c.type)->text().toStdString());

    // OK without edits must write back the exact line and log it.
    dlg.OK->click();
    EXPECT_EQ(QDialog::Accepted, dlg.result());
    EXPECT_STREQ(c.line, buf);
    EXPECT_EQ(1, dlg.rule);
    EXPECT_EQ(0, dlg.train);
    EXPECT_EQ(c.reject, dlg.reject);
    EXPECT_TRUE(b.boxes.empty());
    // The log entry is a tab, "new rule: " and the line.
    EXPECT_NE(std::string::npos, b.log_text.find(std::string("\tnew rule: ") + c.line));
}

// CaseName names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(AllTypes, RuleLine, ::testing::ValuesIn(kLines), CaseName());

TEST_F(AccRejTest, AddressRuleShowsItsTextInBothAddressAndBothDomainFields)
{
    // One address pattern fills both address fields as written and both domain fields with the
    // part after "*@*".
    set_line("Reject To *@*spam.example");
    AccRej dlg(&b, nullptr, buf, buf, kLineSize);
    EXPECT_EQ("*@*spam.example", dlg.FromAddrText->text().toStdString());
    EXPECT_EQ("*@*spam.example", dlg.ToAddrText->text().toStdString());
    EXPECT_EQ("spam.example", dlg.FromDomText->text().toStdString());
    EXPECT_EQ("spam.example", dlg.ToDomText->text().toStdString());
}

TEST_F(AccRejTest, LineWithoutAcceptOrRejectIsParsedFromItsStart)
{
    set_line("Subj hello");
    AccRej dlg(&b, nullptr, buf, buf, kLineSize);
    // A line without a leading Accept or Reject counts as Accept, and OK writes the word back in
    // front of it.
    EXPECT_TRUE(dlg.Accept->isChecked());
    EXPECT_TRUE(dlg.Subj->isChecked());
    EXPECT_EQ("hello", dlg.SubjText->text().toStdString());
    dlg.OK->click();
    EXPECT_STREQ("Accept Subj hello", buf);
}

struct FormCase {
    const char *name;
    int reject;
    int type;
};

class MessageForm : public AccRejTest, public ::testing::WithParamInterface<FormCase>
{
};

TEST_P(MessageForm, PreselectsTrainingAndShowsTheMessage)
{
    const FormCase &c = GetParam();
    // The message form takes the choice, the preselected type, sender, recipient and a null
    // subject, and writes into buf.
    AccRej dlg(&b, nullptr, c.reject, c.type, "joe@example.com", "me@example.org", nullptr, buf,
               kLineSize);

    EXPECT_EQ(c.reject != 0, dlg.Reject->isChecked());
    EXPECT_TRUE(dlg.Train->isChecked());
    EXPECT_TRUE(dlg.type_to_button(c.type)->isChecked());
    EXPECT_EQ("joe@example.com", dlg.FromAddrText->text().toStdString());
    EXPECT_EQ("example.com", dlg.FromDomText->text().toStdString());
    EXPECT_EQ("me@example.org", dlg.ToAddrText->text().toStdString());
    EXPECT_EQ("example.org", dlg.ToDomText->text().toStdString());
    EXPECT_TRUE(dlg.SubjText->text().isEmpty());
    // While training is chosen, every type button and text field is disabled.
    for (int t = 0; t < 6; ++t) {
        EXPECT_FALSE(dlg.type_to_button(t)->isEnabled()) << t;
        EXPECT_FALSE(dlg.type_to_text(t)->isEnabled()) << t;
    }

    dlg.OK->click();
    EXPECT_EQ(QDialog::Accepted, dlg.result());
    EXPECT_EQ(1, dlg.train);
    EXPECT_EQ(0, dlg.rule);
    EXPECT_EQ(c.reject, dlg.reject);
    // OK on a training choice raises no toolkit box.
    EXPECT_TRUE(toolkit_boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, MessageForm,
                         ::testing::Values(FormCase{"Accept", 0, AccRej::FROM_ADDR},
                                           FormCase{"Reject", 1, AccRej::FROM_DOM}),
                         CaseName());

// What standard error shows of the dialog when no one can answer it: the
// message, then the choice as it stands.
TEST_F(AccRejTest, SummaryIsTheMessageAndTheChoice)
{
    AccRej message(&b, nullptr, 1, AccRej::FROM_DOM, "joe@example.com", "me@example.org", nullptr,
                   buf, kLineSize);
    // A null subject is shown as (none).
    const std::string about = "from joe@example.com, to me@example.org, subject (none)\n";
    EXPECT_EQ(about + "Reject: train Brevane on this message", message.summary().toStdString());
    // Clicking Rule switches the summary to a rule of the preselected type, built from the
    // sender's domain.
    message.Rule->click();
    EXPECT_EQ(about + "Reject: the rule \"Reject From *@*example.com\"",
              message.summary().toStdString());

    set_line("Accept To *@*spam.example");
    AccRej rule(&b, nullptr, buf, buf, kLineSize);
    EXPECT_EQ("Accept: the rule \"Accept To *@*spam.example\"", rule.summary().toStdString());
}

TEST_F(AccRejTest, SwitchingFromRejectToAcceptKeepsTraining)
{
    // An empty recipient is accepted.
    AccRej dlg(&b, nullptr, 1, AccRej::FROM_DOM, "joe@example.com", "", nullptr, buf, kLineSize);
    // Switching to Accept keeps Train chosen, so OK reports train 1 and reject 0.
    dlg.Accept->click();
    dlg.OK->click();
    EXPECT_EQ(QDialog::Accepted, dlg.result());
    EXPECT_EQ(0, dlg.reject);
    EXPECT_EQ(1, dlg.train);
}

TEST_F(AccRejTest, SwitchingToRuleWarnsThenEnablesTheTypes)
{
    // Both versions show the same training warning, and only version 6 adds a further passage to
    // it.
    for (int version : {5, 6}) {
        SCOPED_TRACE(version);
        toolkit_boxes.clear();
        b.use_folders(dir.path().toStdString(), version);
        AccRej dlg(&b, nullptr, 1, AccRej::FROM_DOM, "joe@example.com", "", nullptr, buf,
                   kLineSize);
        dlg.Rule->click();

        // Exactly one warning appears; the responder answers it with 0 and the dialog goes on to
        // the rule.
        ASSERT_EQ(1u, toolkit_boxes.size());
        EXPECT_EQ(0u, toolkit_boxes[0].find("Training Brevane|<p>Brevane is an advanced"));
        EXPECT_EQ(version > 5, toolkit_boxes[0].find("Junk or Not Junk") != std::string::npos);
        for (int t = 0; t < 6; ++t)
            EXPECT_TRUE(dlg.type_to_button(t)->isEnabled()) << t;
        // The preselected FROM_DOM type enables only its own text field.
        EXPECT_TRUE(dlg.FromDomText->isEnabled());
        EXPECT_FALSE(dlg.FromAddrText->isEnabled());

        dlg.OK->click();
        EXPECT_EQ(QDialog::Accepted, dlg.result());
        // The rule is built from the sender's domain as "*@*" followed by the domain.
        EXPECT_STREQ("Reject From *@*example.com", buf);
        EXPECT_EQ(1, dlg.rule);
        EXPECT_EQ(0, dlg.train);
    }
}

struct RefusalCase {
    const char *name;
    const char *line;    // the rule form's line
    const char *typed;   // typed over the field's text; null keeps it
    const char *refusal; // beginning of the warning; null: accepted
};

// A tab counts as a space, and attachment names follow the same rule as addresses; a subject may
// hold blanks, while blanks alone and empty text are refused alike.
const RefusalCase kRefusals[] = {
    {"AddressWithBlank", "Accept From joe smith@example.com", nullptr,
     "Email addresses and domain names may not contain spaces (\"joe smith@example.com\" does)."},
    {"DomainWithTab", "Accept From *@*exa\tmple.com", nullptr,
     "Email addresses and domain names may not contain spaces"},
    {"AttachmentWithBlank", "Reject Attachment my file.exe", nullptr,
     "Email addresses and domain names may not contain spaces"},
    {"SubjectWithBlanks", "Reject Subj buy now", nullptr, nullptr},
    {"OnlyBlanks", "Reject Subj    ", nullptr,
     "You must select a Message Criteria and enter at least one non-space character."},
    {"Empty", "Accept To ", nullptr,
     "You must select a Message Criteria and enter at least one non-space character."},
    {"NotLatin1", "Accept Subj x", "\xe2\x82\xac offer", "Rules may contain only"},
    {"Latin1Accented", "Accept Subj x", "caf\xc3\xa9", nullptr},
};

class Refusal : public AccRejTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(Refusal, OkRefusesOrAccepts)
{
    const RefusalCase &c = GetParam();
    set_line(c.line);
    AccRej dlg(&b, nullptr, buf, buf, kLineSize);
    dlg.show();
    // Typed text replaces the selected subject text; every case that types uses a Subj line, so
    // that field is the one shown.
    if (c.typed) {
        QLineEdit *field = dlg.SubjText;
        field->selectAll();
        // One key event per character, as a keyboard with these keys would send.
        for (QChar ch : QString::fromUtf8(c.typed)) {
            // A key event with no key code but with text inserts that text into a QLineEdit.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(field, &press);
        }
    }
    dlg.OK->click();

    // Accepted cases raise no box at all.
    if (!c.refusal) {
        EXPECT_EQ(QDialog::Accepted, dlg.result());
        EXPECT_TRUE(b.boxes.empty());
        return;
    }
    EXPECT_NE(QDialog::Accepted, dlg.result());
    // A refusal keeps the dialog open, with one box in b.boxes whose text begins with the expected
    // warning.
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(1u, b.boxes.size());
    EXPECT_EQ(0x30, b.boxes[0].flags);
    EXPECT_EQ(0u, b.boxes[0].text.find(c.refusal)) << b.boxes[0].text;
}

INSTANTIATE_TEST_SUITE_P(Texts, Refusal, ::testing::ValuesIn(kRefusals), CaseName());

TEST_F(AccRejTest, LatinOneTextIsWrittenAsItsBytes)
{
    set_line("Accept Subj x");
    AccRej dlg(&b, nullptr, buf, buf, kLineSize);
    // setText bypasses key events; buf receives the text in Latin-1, one byte per character.
    dlg.SubjText->setText(QString::fromUtf8("caf\xc3\xa9"));
    dlg.OK->click();
    EXPECT_STREQ("Accept Subj caf\xe9", buf);
}

TEST_F(AccRejTest, LongTextIsCutToFitTheBuffer)
{
    set_line("Accept Subj x");
    AccRej dlg(&b, nullptr, buf, buf, kLineSize);
    // The larger maximum lets all 2000 characters reach OK.
    dlg.SubjText->setMaxLength(4000);
    dlg.SubjText->setText(QString(2000, QLatin1Char('a')));
    dlg.OK->click();
    EXPECT_EQ(QDialog::Accepted, dlg.result());
    const std::string line(buf);
    // The line is cut to 1023 bytes plus the terminating zero, and its start is kept.
    EXPECT_EQ(size_t(kLineSize - 1), line.size());
    EXPECT_EQ(0u, line.find("Accept Subj aaa"));
}

TEST_F(AccRejTest, UnknownTypeThrows)
{
    set_line("Accept Subj x");
    AccRej dlg(&b, nullptr, buf, buf, kLineSize);
    // Valid types are 0 to 5; both 6 and -1 throw.
    EXPECT_THROW(dlg.type_to_button(6), Exception);
    EXPECT_THROW(dlg.type_to_text(-1), Exception);
}

TEST_F(AccRejTest, CancelLeavesTheBufferAlone)
{
    set_line("Accept From a@b.example");
    AccRej dlg(&b, nullptr, buf, buf, kLineSize);
    dlg.FromAddrText->setText(QStringLiteral("c@d.example"));
    // Cancel discards the edit, leaving buf as set_line wrote it.
    dlg.Cancel->click();
    EXPECT_EQ(QDialog::Rejected, dlg.result());
    EXPECT_STREQ("Accept From a@b.example", buf);
}

TEST_F(AccRejTest, HelpButtonsOpenTheBuildsHttpsPages)
{
    std::vector<std::string> opened;
    // The hook records each target instead of opening it.
    standin::setOpenerHook([&](const std::string &target) {
        opened.push_back(target);
        return 0;
    });
    set_line("Accept Subj x");
    AccRej dlg(&b, nullptr, buf, buf, kLineSize);
    dlg.Help->click();
    Settings settings(&b, nullptr);
    settings.Help->click();
    // The hook is restored here, while opened still exists, so no later test calls a hook bound to
    // it.
    standin::setOpenerHook(standin::OpenerHook());
    // Both buttons open the same help page, each at its own anchor.
    EXPECT_EQ((std::vector<std::string>{"https://www.brevane.example/help-3.0.html#accrej",
                                        "https://www.brevane.example/help-3.0.html#settings"}),
              opened);
}

} // namespace
