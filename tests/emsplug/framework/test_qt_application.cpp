// The toolkit's application inside the host's process: a display that the
// environment names but that cannot be opened is told once on standard error,
// and the process goes on as with no display.
#include "qt_application.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

} // namespace
