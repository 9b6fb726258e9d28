#include "qt_application.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <clocale>
#include <cstdio>

namespace
{

// QApplication keeps argc and argv for its whole life: static storage.
char arg_program[] = "Brevane";
char arg_platform[] = "-platform";
char arg_offscreen[] = "offscreen";
// The platform wanted, then "offscreen": Qt takes the first of the list that
// starts, where a display that cannot be opened would otherwise abort the host.
QByteArray platform_list;
int app_argc = 0;
char *app_argv[4] = {nullptr, nullptr, nullptr, nullptr};

// Once a display could not be opened, the process runs as with none: it is not
// tried, nor told about, again.
bool display_failed = false;

// Starting up, the toolkit looks in the user's runtime folder for a sandbox's
// marker file, and warns when the environment names no such folder. The
// plug-in keeps nothing there and the look answers "no sandbox" either way, so
// that one warning is dropped while the application is made; every other
// message goes on to the handler that was in place.
const char kNoRuntimeFolder[] = "QStandardPaths: XDG_RUNTIME_DIR not set";

class RuntimeFolderWarningDropped
{
public:
    RuntimeFolderWarningDropped() { previous_ = qInstallMessageHandler(filter); }
    ~RuntimeFolderWarningDropped() { qInstallMessageHandler(previous_); }
    RuntimeFolderWarningDropped(const RuntimeFolderWarningDropped &) = delete;
    RuntimeFolderWarningDropped &operator=(const RuntimeFolderWarningDropped &) = delete;

private:
    static void filter(QtMsgType type, const QMessageLogContext &context, const QString &msg)
    {
        if (type == QtWarningMsg && msg.startsWith(QLatin1String(kNoRuntimeFolder)))
            return;
        previous_(type, context, msg);
    }
    // A message handler is a plain function: the one it hands on to is kept here
    // for the length of the application's construction.
    static QtMessageHandler previous_;
};
QtMessageHandler RuntimeFolderWarningDropped::previous_ = nullptr;

bool env_set(const char *name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

// A platform named in the environment that needs no display is left alone.
bool platform_needs_display()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
}

// The display the environment names, for the line that says it cannot be opened.
QByteArray display_name()
{
    return env_set("DISPLAY") ? qgetenv("DISPLAY") : qgetenv("WAYLAND_DISPLAY");
}

} // namespace

bool qt_display_available()
{
    return !display_failed && (env_set("DISPLAY") || env_set("WAYLAND_DISPLAY"));
}

QApplication *make_qt_application()
{
    const bool try_display = qt_display_available() && platform_needs_display();
    app_argc = 0;
    app_argv[app_argc++] = arg_program;
    if (try_display) {
        const QByteArray wanted = qgetenv("QT_QPA_PLATFORM");
        platform_list = (wanted.isEmpty() ? QByteArray("xcb") : wanted) + ";offscreen";
        app_argv[app_argc++] = arg_platform;
        app_argv[app_argc++] = platform_list.data();
    } else if (platform_needs_display()) {
        app_argv[app_argc++] = arg_platform;
        app_argv[app_argc++] = arg_offscreen;
    }
    app_argv[app_argc] = nullptr;
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication *app = nullptr;
    {
        const RuntimeFolderWarningDropped quiet;
        app = new QApplication(app_argc, app_argv);
    }
    // Qt sets the locale from the environment; numbers are formatted with "." always.
    setlocale(LC_NUMERIC, "C");
    if (try_display && QGuiApplication::platformName() == QLatin1String(arg_offscreen)) {
        display_failed = true;
        std::fprintf(stderr, "cannot open the display \"%s\"; going on without one\n",
                     display_name().constData());
        std::fflush(stderr);
    }
    return app;
}
