#include "AlertWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QtGlobal>

#include <clocale>
#include <unistd.h>

namespace
{

// The button's alert item, kept on the button itself: a button box orders its
// buttons by role, not as they were added.
const char kItemProperty[] = "alertItem";

// QApplication keeps argc and argv for its whole life: static storage.
char argProgram[] = "ems-host";
char argPlatform[] = "-platform";
QByteArray platformList; // the platform named (xcb by default), then "offscreen"
int appArgc = 0;
char *appArgv[4] = {};

// A display that could not be opened is not tried again for later alerts.
bool displayFailed = false;

bool isHeadless(const QString &platform)
{
    return platform.startsWith(QLatin1String("offscreen")) ||
           platform.startsWith(QLatin1String("minimal"));
}

QString utf8(const std::string &s)
{
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

QMessageBox::Icon iconOf(AlertType kind)
{
    switch (kind) {
    case kAlertStopAlert:
        return QMessageBox::Critical;
    case kAlertNoteAlert:
        return QMessageBox::Information;
    case kAlertCautionAlert:
        return QMessageBox::Warning;
    default:
        return QMessageBox::NoIcon;
    }
}

QMessageBox::ButtonRole roleOf(DialogItemIndex item)
{
    switch (item) {
    case kAlertStdAlertOKButton:
        return QMessageBox::AcceptRole;
    case kAlertStdAlertCancelButton:
        return QMessageBox::RejectRole;
    default:
        return QMessageBox::ActionRole;
    }
}

} // namespace

void AlertWindow::install()
{
    standin::setAlertResponder(&AlertWindow::answer);
}

DialogItemIndex AlertWindow::answer(const standin::AlertRequest &request)
{
    if (!canShow())
        return standin::answerWithoutWindow(request);
    const Application app;
    if (!app.onDisplay())
        return standin::answerWithoutWindow(request);
    return ask(request);
}

bool AlertWindow::canShow()
{
    // Widgets live on the main thread only, with the application made there.
    if (gettid() != getpid())
        return false;
    if (QCoreApplication::instance()) {
        return qobject_cast<QApplication *>(QCoreApplication::instance()) &&
               !isHeadless(QGuiApplication::platformName());
    }
    const bool displayNamed =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return displayNamed && !displayFailed &&
           !isHeadless(QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM")));
}

std::unique_ptr<QMessageBox> AlertWindow::makeBox(const standin::AlertRequest &request)
{
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(utf8(request.title));
    box->setIcon(iconOf(request.kind));
    box->setTextFormat(Qt::PlainText);
    box->setText(utf8(request.message));
    box->setInformativeText(utf8(request.explanation));
    for (const standin::AlertButton &b : request.buttons) {
        QPushButton *button = box->addButton(utf8(b.text), roleOf(b.item));
        button->setProperty(kItemProperty, int(b.item));
        if (b.item == request.defaultItem)
            box->setDefaultButton(button);
        if (b.item == request.cancelItem)
            box->setEscapeButton(button);
    }
    return box;
}

DialogItemIndex AlertWindow::itemOf(const QMessageBox &box, const standin::AlertRequest &request)
{
    QAbstractButton *pressed = box.clickedButton();
    if (!pressed)
        pressed = box.escapeButton();
    return pressed ? DialogItemIndex(pressed->property(kItemProperty).toInt())
                   : request.defaultItem;
}

DialogItemIndex AlertWindow::ask(const standin::AlertRequest &request)
{
    const std::unique_ptr<QMessageBox> box = makeBox(request);
    box->exec();
    return itemOf(*box, request);
}

AlertWindow::Application::Application()
{
    if (QCoreApplication::instance())
        return;
    const QByteArray wanted = qgetenv("QT_QPA_PLATFORM");
    // Qt takes the first platform of the list that starts; a display that
    // cannot be opened would otherwise end the host.
    platformList = (wanted.isEmpty() ? QByteArray("xcb") : wanted) + ";offscreen";
    appArgc = 0;
    appArgv[appArgc++] = argProgram;
    appArgv[appArgc++] = argPlatform;
    appArgv[appArgc++] = platformList.data();
    appArgv[appArgc] = nullptr;
    made_ = new QApplication(appArgc, appArgv);
    // Qt sets the locale from the environment; the host's numbers keep their ".".
    setlocale(LC_NUMERIC, "C");
    if (!onDisplay())
        displayFailed = true;
}

AlertWindow::Application::~Application()
{
    delete made_;
}

bool AlertWindow::Application::onDisplay() const
{
    return !isHeadless(QGuiApplication::platformName());
}
