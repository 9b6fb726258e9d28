// The Qt application guard: one at a time, the application's life, and the modal
// choke point (responder first, else the unattended answer).

#include "CaseName.h"
#include "Exception.h"
#include "QOSGlue.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <string>
#include <vector>

namespace
{

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

TEST(QOSGlueGuard, OneAtATimeWithBothPositionsInTheRefusal)
{
    // Expects the static file field still to read "unset", so this test relies on no guard having
    // been made earlier in the process.
    EXPECT_STREQ("unset", QOSGlue::file);
    {
        // The last two arguments are the position reported in the refusal; the nullptr is the
        // icon, as the responder test below shows by passing an image there.
        QOSGlue first(0, 0, nullptr, "first.cpp", 10);
        EXPECT_EQ(1, QOSGlue::exists);
        EXPECT_NE(nullptr, QApplication::instance());
        try {
            // The exception leaves the constructor, so the language never runs this object's
            // destructor, and exists stays at 1 for the living guard.
            QOSGlue second(0, 0, nullptr, "second.cpp", 20);
            FAIL() << "a second guard was created";
        } catch (const Exception &e) {
            // The refusal names the new guard's position in parentheses, then the living guard's
            // position after "already created at".
            EXPECT_STREQ("QOSGlue(second.cpp:20) already created at first.cpp:10", e.c_str());
        }
        // The living guard is unaffected.
        EXPECT_EQ(1, QOSGlue::exists);
        EXPECT_STREQ("first.cpp", QOSGlue::file);
        EXPECT_EQ(10, QOSGlue::line);
    }
    // Leaving the scope destroys the first guard: exists drops to 0, file becomes "deleted" and
    // the QApplication is gone, so the guard owns the application's life.
    EXPECT_EQ(0, QOSGlue::exists);
    EXPECT_STREQ("deleted", QOSGlue::file);
    EXPECT_EQ(nullptr, QApplication::instance());

    // With no guard alive, a new one may be made, and it creates a fresh application.
    QOSGlue again(0, 0, nullptr, "third.cpp", 30);
    EXPECT_STREQ("third.cpp", QOSGlue::file);
    EXPECT_NE(nullptr, QApplication::instance());
}

TEST(QOSGlueGuard, ApplicationKeepsNumbersLocaleFreeAndMenuBarOff)
{
    // __FILE__ and __LINE__ give the guard its position, which a refused second guard would quote.
    QOSGlue glue(0, 0, nullptr, __FILE__, __LINE__);
    // Passing nullptr to setlocale only queries it, so this checks that the guard leaves numeric
    // formatting at "C" rather than following a user locale.
    EXPECT_STREQ("C", setlocale(LC_NUMERIC, nullptr));
    EXPECT_TRUE(QApplication::testAttribute(Qt::AA_DontUseNativeMenuBar));
    EXPECT_TRUE(QOSGlue::isUnattended()); // the tests run offscreen
}

// One responder action on a box, and the answer it must give.
struct BoxCase {
    const char *name;
    const char *b1, *b2;
    // Both are indexes into the three button texts, and they are passed straight to messageBox.
    int defaultButton, escapeButton;
    int press; // button index to click; -1: the Escape key; -2: the Return key
    // The index messageBox must return after the press.
    int expected;
    int buttons; // buttons the box shows
};

// Traces: in "three_buttons_escape" the escape button is 2, so Escape answers 2. In
// "click_third_with_empty_second" b1 is empty, so only two buttons show, yet clicking "C" still
// answers 2: the index keeps the text's place among the three.
const BoxCase kBoxCases[] = {
    {"one_button", "", "", 0, -1, 0, 0, 1},
    {"three_buttons_escape", "B", "C", 0, 2, -1, 2, 3},
    {"three_buttons_return_default", "B", "C", 1, 2, -2, 1, 3},
    {"click_second", "B", "", 0, 1, 1, 1, 2},
    {"click_third_with_empty_second", "", "C", 0, 2, 2, 2, 2},
};

using table_case::operator<<;

class QOSGlueBox : public ::testing::TestWithParam<BoxCase>
{
};

TEST_P(QOSGlueBox, AnswersTheIndexOfThePressedButton)
{
    const BoxCase &c = GetParam();
    QOSGlue glue(0, 0, nullptr, __FILE__, __LINE__);
    int shown = -1;
    QString objectName;
    // The responder receives the box as a QDialog; the cast relies on messageBox handing it a
    // QMessageBox, and the object name checked below shows that it did.
    QOSGlue::setResponder([&](QDialog &dialog) {
        auto &box = static_cast<QMessageBox &>(dialog);
        shown = box.buttons().size();
        objectName = box.objectName();
        const QString texts[3] = {QStringLiteral("A"), QString::fromLatin1(c.b1),
                                  QString::fromLatin1(c.b2)};
        if (c.press == -1) {
            QTest::keyClick(&box, Qt::Key_Escape);
        } else if (c.press == -2) {
            QTest::keyClick(&box, Qt::Key_Return);
        } else {
            // The button is found by its text, not by its place in buttons(), so the test does not
            // depend on the order in which the box lists them.
            for (QAbstractButton *b : box.buttons())
                if (b->text() == texts[c.press])
                    b->click();
        }
        // Whatever the responder hands back, messageBox is expected to answer the case's expected
        // index.
        return box.result();
    });
    EXPECT_EQ(c.expected, glue.messageBox(QMessageBox::Warning, QStringLiteral("Caption"),
                                          QStringLiteral("Text"), QStringLiteral("A"),
                                          QString::fromLatin1(c.b1), QString::fromLatin1(c.b2),
                                          c.defaultButton, c.escapeButton));
    // Empty texts add no button: one_button shows 1, and a case with one empty text shows 2.
    EXPECT_EQ(c.buttons, shown);
    EXPECT_EQ(QStringLiteral("QOSGlue::messageBox"), objectName);
}

INSTANTIATE_TEST_SUITE_P(Table, QOSGlueBox, ::testing::ValuesIn(kBoxCases), CaseName());

TEST(QOSGlueUnattended, BoxAnswersItsDefaultButtonAndTellsStandardError)
{
    QOSGlue glue(0, 0, nullptr, __FILE__, __LINE__);
    // Capture starts before the call so that the unattended report goes into the string read at
    // 126.
    CaptureStderr();
    // With no responder in effect, the box answers its default button, index 1, which is "&No".
    // Standard error is expected to carry the caption, the text and that button's label.
    const int answer = glue.messageBox(QMessageBox::Question, QStringLiteral("Brevane Warning"),
                                       QStringLiteral("Shall we?"), QStringLiteral("&Yes"),
                                       QStringLiteral("&No"), QStringLiteral("&Help"), 1, 0);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(1, answer);
    EXPECT_NE(std::string::npos, err.find("Brevane Warning"));
    EXPECT_NE(std::string::npos, err.find("Shall we?"));
    EXPECT_NE(std::string::npos, err.find("&No"));
}

// Unattended, doModal answers Rejected without running the dialog. The accepted signal never
// fires, the window is never left shown, and the report names the title.
TEST(QOSGlueUnattended, DialogIsNotRunAndKeepsItsResult)
{
    QOSGlue glue(0, 0, nullptr, __FILE__, __LINE__);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Settings"));
    bool accepted = false;
    QObject::connect(&dialog, &QDialog::accepted, [&] { accepted = true; });
    CaptureStderr();
    EXPECT_EQ(QDialog::Rejected, glue.doModal(&dialog));
    EXPECT_NE(std::string::npos, GetCapturedStderr().find("Settings"));
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(dialog.isVisible());
}

// Mixing in QOSGlue::Summary lets the unattended report print summary() in place of the dialog's
// object name.
class Figures : public QDialog, public QOSGlue::Summary
{
public:
    QString summary() const override { return QStringLiteral("Total 3\nSpam 1"); }
};

// Standard error shows the dialog's own text where it offers one, else its name.
TEST(QOSGlueUnattended, DialogTellsItsSummaryOrItsName)
{
    QOSGlue glue(0, 0, nullptr, __FILE__, __LINE__);
    Figures figures;
    QDialog plain;
    // Each expected report is exact: a line quoting the title, then the summary or the object
    // name, then "answered: 0", where 0 is QDialog::Rejected.
    const struct {
        QDialog *dialog;
        const char *told;
    } cases[] = {
        {&figures, "QOSGlue: no one to answer \"Figures\"\nTotal 3\nSpam 1\nanswered: 0\n"},
        {&plain, "QOSGlue: no one to answer \"Plain\"\nPlainDlg\nanswered: 0\n"},
    };
    figures.setWindowTitle(QStringLiteral("Figures"));
    figures.setObjectName(QStringLiteral("FiguresDlg"));
    plain.setWindowTitle(QStringLiteral("Plain"));
    plain.setObjectName(QStringLiteral("PlainDlg"));
    for (const auto &c : cases) {
        // Each dialog gets its own capture, so each report is compared whole.
        CaptureStderr();
        EXPECT_EQ(QDialog::Rejected, glue.doModal(c.dialog));
        EXPECT_EQ(c.told, GetCapturedStderr());
    }
}

TEST(QOSGlueResponder, ClosesTheDialogWithTheAnswerAndSetsTheIcon)
{
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    QOSGlue glue(0, 0, &icon, __FILE__, __LINE__);
    QDialog dialog;
    bool visible_in_responder = false;
    // The responder sees the dialog already shown and answers 7. doModal returns 7, sets it as the
    // dialog's result and hides the dialog again.
    QOSGlue::setResponder([&](QDialog &d) {
        visible_in_responder = d.isVisible();
        return 7;
    });
    CaptureStderr();
    EXPECT_EQ(7, glue.doModal(&dialog));
    EXPECT_EQ("", GetCapturedStderr()); // the responder answered, nothing unattended
    EXPECT_TRUE(visible_in_responder);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(7, dialog.result());
    EXPECT_FALSE(dialog.windowIcon().isNull());
}

// The outer dialog's responder opens a dialog and a box itself through the static runModal and
// modalBox. The same responder is entered again for each, so seen records "outer", "inner", "box"
// in that order, then the box's answer.
TEST(QOSGlueResponder, NestedDialogsRunThroughTheSameChokePoint)
{
    QOSGlue glue(0, 0, nullptr, __FILE__, __LINE__);
    QStringList seen;
    QOSGlue::setResponder([&](QDialog &d) {
        seen << d.windowTitle();
        if (d.windowTitle() == QStringLiteral("outer")) {
            QDialog inner;
            inner.setWindowTitle(QStringLiteral("inner"));
            // The inner dialog's answer, 1, equals QDialog::Accepted.
            EXPECT_EQ(QDialog::Accepted, QOSGlue::runModal(&inner));
            seen << QString::number(QOSGlue::modalBox(QMessageBox::Warning, QStringLiteral("box"),
                                                      QStringLiteral("t"), QStringLiteral("a"),
                                                      QStringLiteral("b")));
        }
        // The single return value serves both roles: 1 is Accepted for dialogs and the second
        // button's index for the box.
        return 1; // the box: its second button
    });
    QDialog outer;
    outer.setWindowTitle(QStringLiteral("outer"));
    EXPECT_EQ(1, glue.doModal(&outer));
    EXPECT_EQ("outer inner box 1", seen.join(QLatin1Char(' ')).toStdString());
}

TEST(QOSGlueResponder, CanHaveTheDialogRunByExec)
{
    QOSGlue glue(0, 0, nullptr, __FILE__, __LINE__);
    bool in_loop = false;
    QOSGlue::setResponder([&](QDialog &d) {
        // Runs only once exec() has started the dialog's event loop.
        QTimer::singleShot(0, &d, [&] {
            in_loop = true;
            d.done(5);
        });
        return QOSGlue::kRunExec;
    });
    QDialog dialog;
    EXPECT_EQ(5, glue.doModal(&dialog));
    // The responder is cleared because the lambda holds references to this test's locals, which
    // end with the test.
    QOSGlue::setResponder(QOSGlue::Responder());
    EXPECT_TRUE(in_loop);
    EXPECT_FALSE(dialog.isVisible());
}

// A box asked for over a widget is shown over that widget's window.
TEST(QOSGlueResponder, BoxOverTheParentsWindow)
{
    QOSGlue glue(0, 0, nullptr, __FILE__, __LINE__);
    QDialog window;
    QWidget inside(&window);
    std::vector<QWidget *> parents;
    QOSGlue::setResponder([&](QDialog &d) {
        parents.push_back(d.parentWidget());
        return 0;
    });
    // One box with no parent and one over a widget inside the dialog. The responder is expected to
    // see no parent, then the widget's top-level window rather than the widget.
    for (QWidget *parent : {static_cast<QWidget *>(nullptr), &inside})
        QOSGlue::modalBox(QMessageBox::Warning, QStringLiteral("box"), QStringLiteral("t"),
                          QStringLiteral("OK"), QString(), QString(), 0, -1, parent);
    QOSGlue::setResponder(nullptr);
    EXPECT_EQ((std::vector<QWidget *>{nullptr, &window}), parents);
    // windowOf answers 0 for no widget, and the native id of the enclosing window for a widget
    // inside it.
    EXPECT_EQ(0L, QOSGlue::windowOf(nullptr));
    EXPECT_EQ(static_cast<long>(window.winId()), QOSGlue::windowOf(&inside));
}

} // namespace
