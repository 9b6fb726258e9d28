// Renders every dialog and each settings tab to a PNG file for review:
//   render_dialogs OUTPUT-FOLDER
// Runs on the offscreen platform; a throw-away profile stands in for the host.

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>
#include <string>

#include "AccRej.h"
#include "DialogFixture.h"
#include "GetMailbox.h"
#include "Settings.h"
#include "TrainBox.h"

namespace
{

bool save(QWidget &w, const QString &folder, const char *name)
{
    w.show();
    QApplication::processEvents();
    const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toUtf8().constData());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_dialogs OUTPUT-FOLDER\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qt_argc = 1;
    static char *qt_argv[] = {argv[0], nullptr};
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication app(qt_argc, qt_argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    QTemporaryDir dir;
    DialogBrevane b;
    b.use_host(dir.path().toStdString(), 6);
    b.classifier = new FakeClassifier;
    b.config_eudora = 1;
    b.spam_box = "Junk";
    b.trash_box = "Trash";
    b.trash_spam = 1;
    b.trash_thresh = 90;
    b.accept_from = {"friend@example.com"};
    b.reject_subject = {"cheap pills *"};
    for (const char *box : {"In", "Out", "Junk", "Trash", "archive", "Lists/announce"})
        b.make_mailbox(box);
    ScriptedAnswers quiet; // no box may block the rendering

    bool ok = true;
    Settings::Host host;
    host.configure = nullptr;
    host.my_addrs = nullptr;
    {
        Settings settings(&b, nullptr, host);
        const char *names[] = {"settings-0-general", "settings-1-training", "settings-2-rules",
                               "settings-3-spam-actions"};
        for (int i = 0; i < settings.Tab->count(); ++i) {
            settings.Tab->setCurrentIndex(i);
            ok = save(settings, folder, names[i]) && ok;
        }
    }
    {
        char line[1024] = {};
        AccRej message(&b, nullptr, 1, AccRej::FROM_DOM, "joe@example.com", "me@example.org",
                       "Hello there", line, sizeof line);
        ok = save(message, folder, "accrej-message-form") && ok;
    }
    {
        char line[1024] = "Accept Subj weekly report *";
        AccRej rule(&b, nullptr, line, line, sizeof line);
        ok = save(rule, folder, "accrej-rule-form") && ok;
    }
    {
        Settings settings(&b, nullptr, host);
        TrainBox *boxes = TrainBox::create(&b, &settings);
        boxes->AddBoxes();
        GetMailbox picker(&b, &settings, nullptr);
        boxes->UpdateList(picker.List);
        picker.List->setColumnCount(1);
        ok = save(picker, folder, "mailbox-picker") && ok;
        delete boxes;
    }
    return ok ? 0 : 1;
}
