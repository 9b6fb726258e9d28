#include "qt_application.h"

#include <QApplication>
#include <QByteArray>

#include <clocale>

namespace
{

// QApplication keeps argc and argv for its whole life: static storage.
char arg_program[] = "Brevane";
char arg_platform[] = "-platform";
char arg_offscreen[] = "offscreen";
int app_argc = 0;
char *app_argv[4] = {nullptr, nullptr, nullptr, nullptr};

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

} // namespace

bool qt_display_available()
{
    return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
}

QApplication *make_qt_application()
{
    app_argc = 0;
    app_argv[app_argc++] = arg_program;
    if (!qt_display_available() && platform_needs_display()) {
        app_argv[app_argc++] = arg_platform;
        app_argv[app_argc++] = arg_offscreen;
    }
    app_argv[app_argc] = nullptr;
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    auto *app = new QApplication(app_argc, app_argv);
    // Qt sets the locale from the environment; numbers are formatted with "." always.
    setlocale(LC_NUMERIC, "C");
    return app;
}
