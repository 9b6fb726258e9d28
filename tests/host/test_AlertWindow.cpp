// The host's alert window: what it shows, what the person's press answers, and
// when the platform's own answer stays.
#include "AlertWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>

using standin::AlertRequest;

namespace
{

// Made as MessageBox makes them: OK (or Yes) is item 1, Cancel (or No) item 2.
AlertRequest request(AlertType kind, std::vector<standin::AlertButton> buttons,
                     DialogItemIndex defaultItem, DialogItemIndex cancelItem)
{
    // Every request carries the same message, which holds markup and a non-ASCII letter. Tests can
    // then check that the box shows the text as plain characters and keeps its UTF-8.
    AlertRequest r;
    r.kind = kind;
    r.message = "Are all Eudora mailbox windows currently closed? <b>é</b>";
    r.buttons = std::move(buttons);
    r.defaultItem = defaultItem;
    r.cancelItem = cancelItem;
    return r;
}

// Yes is both the item that Return takes and the one reported when the box is cancelled by the
// platform's default answer.
const AlertRequest kYesNo =
    request(kAlertNoteAlert, {{kAlertStdAlertOKButton, "Yes"}, {kAlertStdAlertCancelButton, "No"}},
            kAlertStdAlertOKButton, kAlertStdAlertCancelButton);

// The test's literals ("é", "’") are UTF-8 bytes, so expected texts are built with fromUtf8 to
// compare equal to the box's QStrings.
QString utf8(const char *s)
{
    return QString::fromUtf8(s);
}

// Qt's own warnings (a display that cannot be opened) are not the test's.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// The application of the tests that need one; the toolkit on no display.
class OffscreenApp
{
public:
    // The platform must be chosen before the QApplication is constructed. "offscreen" lets the
    // widgets be made and shown with no display.
    OffscreenApp()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }

private:
    // The argument storage lives in the object because QApplication keeps referring to argc and
    // argv for its whole life. name_ holds "ems-host" plus its terminating NUL in 9 chars.
    char name_[9] = "ems-host";
    char *argv_[2] = {name_, nullptr};
    int argc_ = 1;
    // Declared last, so it is destroyed before the argument storage it refers to.
    std::unique_ptr<QApplication> app_;
};

} // namespace

TEST(AlertWindow, TheBoxShowsTheAlertsTextsIconAndButtons)
{
    const OffscreenApp app;
    struct Case {
        AlertType kind;
        QMessageBox::Icon icon;
    } cases[] = {
        {kAlertStopAlert, QMessageBox::Critical},
        {kAlertNoteAlert, QMessageBox::Information},
        {kAlertCautionAlert, QMessageBox::Warning},
        {kAlertPlainAlert, QMessageBox::NoIcon},
    };
    // Each alert kind must map to its icon. The cancel item is made both the default and the
    // escape button, so both lookups below should find "Cancel".
    for (const Case &c : cases) {
        AlertRequest r = request(c.kind,
                                 {{kAlertStdAlertOKButton, "OK"},
                                  {kAlertStdAlertCancelButton, "Cancel"},
                                  {kAlertStdAlertOtherButton, "Don’t"}},
                                 kAlertStdAlertCancelButton, kAlertStdAlertCancelButton);
        r.explanation = "Old summaries may be lost.";
        r.title = "Brevane";
        const std::unique_ptr<QMessageBox> box = AlertWindow::makeBox(r);
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->text(), utf8(r.message.c_str())) << "shown as it is, not as markup";
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->informativeText(), utf8("Old summaries may be lost."));
        EXPECT_EQ(box->windowTitle(), utf8("Brevane")) << "titled as the plug-in titled it";
        QStringList texts;
        // The test does not depend on the order in which the box lays out its buttons, so the
        // texts are sorted before comparing.
        for (QAbstractButton *b : box->buttons())
            texts << b->text();
        texts.sort();
        EXPECT_EQ(texts.join(QLatin1Char('|')), utf8("Cancel|Don’t|OK"));
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), utf8("Cancel"));
        ASSERT_NE(box->escapeButton(), nullptr);
        EXPECT_EQ(box->escapeButton()->text(), utf8("Cancel"));
    }
}

TEST(AlertWindow, ThePersonsPressIsTheAnswer)
{
    const OffscreenApp app;
    const AlertRequest noFirst = request(
        kAlertCautionAlert, {{kAlertStdAlertOKButton, "Yes"}, {kAlertStdAlertCancelButton, "No"}},
        kAlertStdAlertCancelButton, kAlertStdAlertCancelButton);
    const AlertRequest three = request(kAlertStopAlert,
                                       {{kAlertStdAlertOKButton, "OK"},
                                        {kAlertStdAlertCancelButton, "Cancel"},
                                        {kAlertStdAlertOtherButton, "Other"}},
                                       kAlertStdAlertOKButton, kAlertStdAlertCancelButton);
    struct Case {
        const char *name;
        const AlertRequest &alert;
        const char *click; // a button's text, else a key
        Qt::Key key;
        DialogItemIndex expected;
    } cases[] = {
        {"Yes", kYesNo, "Yes", Qt::Key_unknown, kAlertStdAlertOKButton},
        {"No", kYesNo, "No", Qt::Key_unknown, kAlertStdAlertCancelButton},
        {"Return takes Yes", kYesNo, nullptr, Qt::Key_Return, kAlertStdAlertOKButton},
        {"Return takes No first", noFirst, nullptr, Qt::Key_Return, kAlertStdAlertCancelButton},
        {"Escape cancels", three, nullptr, Qt::Key_Escape, kAlertStdAlertCancelButton},
        {"the third button", three, "Other", Qt::Key_unknown, kAlertStdAlertOtherButton},
    };
    for (const Case &c : cases) {
        bool shown = false;
        // Runs once the box's own event loop has started, as a person's press would.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown = box->isVisible();
            // Without a button text, a key is sent instead. Return must choose the default item
            // and Escape the cancel item, as the case table expects.
            if (!c.click) {
                QTest::keyClick(box, c.key);
                return;
            }
            for (QAbstractButton *b : box->buttons())
                if (b->text() == utf8(c.click))
                    b->click();
        });
        EXPECT_EQ(AlertWindow::ask(c.alert), c.expected) << c.name;
        EXPECT_TRUE(shown) << c.name;
    }
}

TEST(AlertWindow, WhereNoOneSeesAWindowThePlatformAnswers)
{
    // stdin now reads /dev/null. With the offscreen platform no window can be shown, and answer
    // returns the request's default item while writing the alert to stderr. For noFirst the
    // default is Cancel, so Cancel comes back.
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    const AlertRequest noFirst = request(
        kAlertCautionAlert, {{kAlertStdAlertOKButton, "Yes"}, {kAlertStdAlertCancelButton, "No"}},
        kAlertStdAlertCancelButton, kAlertStdAlertCancelButton);
    {
        const OffscreenApp app;
        EXPECT_FALSE(AlertWindow::canShow());
        testing::internal::CaptureStderr();
        EXPECT_EQ(AlertWindow::answer(noFirst), kAlertStdAlertCancelButton);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("alert (caution): Are all Eudora mailbox windows"), std::string::npos)
            << err;
    }
    // Widgets belong to the main thread: another thread is answered the same way.
    qputenv("DISPLAY", ":0");
    qunsetenv("QT_QPA_PLATFORM");
    EXPECT_TRUE(AlertWindow::canShow());
    bool onWorker = true;
    std::thread([&] { onWorker = AlertWindow::canShow(); }).join();
    EXPECT_FALSE(onWorker);
}

TEST(AlertWindow, ADisplayIsSoughtOnlyWhereTheEnvironmentNamesOne)
{
    struct Case {
        const char *display;
        const char *wayland;
        const char *platform;
        bool expected;
    } cases[] = {
        {":0", "", "", true},           {"", "wayland-0", "", true}, {":0", "", "xcb", true},
        {":0", "", "offscreen", false}, // as the host sets it with no display
        {":0", "", "minimal", false},   {"", "", "", false},
    };
    // A display is sought only when DISPLAY or WAYLAND_DISPLAY is non-empty and the platform is
    // unset or "xcb". "offscreen" and "minimal" say no even with DISPLAY set, and an empty
    // environment says no.
    for (const Case &c : cases) {
        qputenv("DISPLAY", c.display);
        qputenv("WAYLAND_DISPLAY", c.wayland);
        qputenv("QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(AlertWindow::canShow(), c.expected)
            << c.display << "|" << c.wayland << "|" << c.platform;
    }
}

TEST(AlertWindow, TheApplicationOfAnAlertGoesWithIt)
{
    // When no application exists, the guard makes one and removes it when it goes. When one
    // already runs, the guard leaves that same instance in place.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    {
        const AlertWindow::Application made;
        EXPECT_NE(QCoreApplication::instance(), nullptr);
    }
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "the plug-in's guard makes its own";
    const OffscreenApp running;
    QCoreApplication *app = QCoreApplication::instance();
    {
        const AlertWindow::Application kept;
    }
    EXPECT_EQ(QCoreApplication::instance(), app);
}

TEST(AlertWindow, ADisplayThatCannotBeOpenedLeavesTheAnswerToThePlatform)
{
    // Silences Qt's complaint about the display it cannot reach, so the captured stderr holds only
    // the alert's own text.
    qInstallMessageHandler(quiet);
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("WAYLAND_DISPLAY");
    // canShow says yes because a display is named, but opening it fails. answer then falls back to
    // the default item (OK for kYesNo), prints the alert to stderr, and leaves no application
    // behind.
    qputenv("DISPLAY", ":9999"); // no such X server
    ASSERT_TRUE(AlertWindow::canShow());
    testing::internal::CaptureStderr();
    EXPECT_EQ(AlertWindow::answer(kYesNo), kAlertStdAlertOKButton);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("alert (note): Are all Eudora"), std::string::npos) << err;
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    // After one failed attempt, canShow answers no, so later alerts go straight to the platform's
    // answer.
    EXPECT_FALSE(AlertWindow::canShow()) << "not tried again";
}
