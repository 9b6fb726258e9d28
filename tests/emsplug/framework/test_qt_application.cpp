// The toolkit's application inside the host's process: a display that the
// environment names but that cannot be opened is told once on standard error,
// and the process goes on as with no display.
#include "qt_application.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{

// Qt's own warnings go to the plug-in's log in the host; here they go nowhere.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

TEST(QtApplication, ADisplayThatCannotBeOpenedIsToldOnceAndNotTriedAgain)
{
    qInstallMessageHandler(quiet);
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("DISPLAY", ":9999"); // no such X server
    for (const char *told : {"cannot open the display \":9999\"; going on without one\n", ""}) {
        testing::internal::CaptureStderr();
        const std::unique_ptr<QApplication> app(make_qt_application());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), told);
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(QGuiApplication::platformName(), QLatin1String("offscreen"));
        EXPECT_FALSE(qt_display_available()) << "windows are answered as with no display";
    }
}

TEST(QtApplication, NoDisplayRunsOffscreenWithoutAWord)
{
    qInstallMessageHandler(quiet);
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("DISPLAY");
    testing::internal::CaptureStderr();
    const std::unique_ptr<QApplication> app(make_qt_application());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(QGuiApplication::platformName(), QLatin1String("offscreen"));
}

std::vector<std::string> g_messages;
void keep(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    g_messages.push_back(msg.toStdString());
}

bool any_starts_with(const std::vector<std::string> &messages, const std::string &start)
{
    for (const std::string &m : messages)
        if (m.compare(0, start.size(), start) == 0)
            return true;
    return false;
}

// The runtime folder is looked at while the application starts: its absence is
// no news for the user, a folder in a bad state still is.
TEST(QtApplication, OnlyTheMissingRuntimeFolderGoesUntold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(0, chmod(QFile::encodeName(dir.path()).constData(), 0755));
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    const struct {
        bool runtime_dir_set; // to a folder open to others
        const char *told;
        bool expected;
    } cases[] = {
        {false, "QStandardPaths: XDG_RUNTIME_DIR not set", false},
        {true, "QStandardPaths: wrong permissions on runtime directory", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.told);
        if (c.runtime_dir_set)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        g_messages.clear();
        qInstallMessageHandler(keep);
        const std::unique_ptr<QApplication> app(make_qt_application());
        qWarning("after");
        EXPECT_EQ(any_starts_with(g_messages, c.told), c.expected);
        EXPECT_EQ(g_messages.back(), "after") << "the handler in place is put back";
        qInstallMessageHandler(quiet);
    }
}

} // namespace
