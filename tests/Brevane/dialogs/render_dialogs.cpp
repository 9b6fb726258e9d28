// Renders every dialog and each settings tab to a PNG file for review:
//   render_dialogs OUTPUT-FOLDER
// Runs on the offscreen platform; a throw-away profile stands in for the host.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdint>
#include <cstdio>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "AccRej.h"
#include "DialogFixture.h"
#include "GetMailbox.h"
#include "GetStart.h"
#include "Progress.h"
#include "Settings.h"
#include "ShowStats.h"
#include "Stats.h"
#include "TocFile.h"
#include "TrainBox.h"

namespace
{

bool save(QWidget &w, const QString &folder, const char *name)
{
    // processEvents lets the shown widget lay out and paint before grab copies it.
    w.show();
    QApplication::processEvents();
    const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    const bool ok = w.grab().save(path);
    // Each file is reported on standard output; a failed save makes the run fail without stopping
    // it.
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toUtf8().constData());
    return ok;
}

// A mailbox of `n` short messages with its table of contents, so that a
// marked row shows its count.
void counted_mailbox(DialogBrevane &b, const std::string &name, int n)
{
    std::string text;
    std::vector<std::pair<std::int32_t, std::int32_t>> records;
    for (int i = 0; i < n; ++i) {
        const std::string m = "From ???@??? Mon Dec  7 09:00:00 2026\rSubject: note " +
                              std::to_string(i) + "\r\rHello\r";
        // Each record is the message's byte offset and length within the mailbox text; the first
        // starts at 0 and each later one starts where the one before it ends.
        records.emplace_back(std::int32_t(text.size()), std::int32_t(m.size()));
        text += m;
    }
    b.make_mailbox(name, text);
    // The count passed to write_toc equals the number of records.
    write_toc(b.mailbox_dir() + "/" + name, std::int16_t(n), records);
}

// Puts the named row of the training list into a column, as the user does.
void mark(Settings &settings, const char *name, QPushButton *column)
{
    // MatchRecursive also finds rows nested under a folder row; a name that is absent leaves the
    // list unmarked.
    const auto rows = settings.MailboxList->findItems(QString::fromLatin1(name),
                                                      Qt::MatchExactly | Qt::MatchRecursive);
    if (rows.isEmpty())
        return;
    // The column buttons act on the current row, so the row is selected before the click.
    settings.MailboxList->setCurrentItem(rows.first());
    column->click();
}

// The shipped wizard pages, copied into the throw-away installation folder.
bool install_wizard_pages(const std::string &install_dir)
{
    const QString to = QString::fromStdString(install_dir + "/Brevane/getstart");
    const QDir from(QString::fromUtf8(WIZARD_PAGES));
    bool ok = QDir().mkpath(to);
    for (const QString &page : from.entryList(QDir::Files))
        ok = QFile::copy(from.filePath(page), to + QLatin1Char('/') + page) && ok;
    return ok;
}

bool render_wizard(DialogBrevane &b, const QString &folder)
{
    GetStart wizard(&b, nullptr);
    const char *names[] = {"getstart-0-welcome", "getstart-1-junk-mailbox", "getstart-2-train-msgs",
                           "getstart-3-spamwatch", "getstart-4-theend"};
    // The first page shows without a click, and each later page follows one click on Next, so five
    // names take four clicks.
    bool ok = save(wizard, folder, names[0]);
    for (int page = 1; page < int(sizeof names / sizeof names[0]); ++page) {
        wizard.Next->click();
        ok = save(wizard, folder, names[page]) && ok;
    }
    return ok;
}

// A month of mail with a few corrections, counted today.
bool render_statistics(DialogBrevane &b, const QString &folder)
{
    b.stats = new Stats(&b);
    const struct {
        // Pointers to Stats members let one loop call each counter its given number of times.
        void (Stats::*count)();
        int times;
    } counts[] = {
        {&Stats::ham, 180}, {&Stats::spam, 95}, {&Stats::false_p, 2}, {&Stats::false_n, 7}};
    for (const auto &c : counts)
        for (int i = 0; i < c.times; ++i)
            (b.stats->*c.count)();
    ShowStats window(&b, nullptr);
    return save(window, folder, "statistics");
}

// The form while a training job runs: the job waits until the form is drawn.
bool render_progress(const QString &folder)
{
    struct Job {
        std::promise<void> drawn;
        void run() { drawn.get_future().wait(); }
    } job;
    thunk0<Job, void> call(job, &Job::run);
    Progress form(nullptr, &call, "Training on \"archive\" (12 of 30)...", 1, 0);
    // The bar is set to the same 12 of 30 that the label states.
    form.Bar->setMaximum(30);
    form.Bar->setValue(12);
    const bool ok = save(form, folder, "progress-form");
    // set_value comes only after save: the form is grabbed while run is still blocked, and run
    // returns once this call is made.
    job.drawn.set_value();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // A wrong argument count exits with 2, which keeps it apart from 1 for a failed render.
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_dialogs OUTPUT-FOLDER\n");
        return 2;
    }
    // A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps references to argc and argv for the application's lifetime, so they are static;
    // only the program name is passed, so the output folder is never read as a Qt option.
    static int qt_argc = 1;
    static char *qt_argv[] = {argv[0], nullptr};
    // Application attributes must be set before QApplication is constructed.
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication app(qt_argc, qt_argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    // The temporary folder holds the host profile, the mailboxes and the installation, and is
    // removed when main returns.
    QTemporaryDir dir;
    DialogBrevane b;
    b.use_host(dir.path().toStdString(), 6);
    b.set_install_dir(dir.path().toStdString() + "/inst-Zo\xC3\xAB/Brevane.bundle");
    b.classifier = new FakeClassifier;
    b.config_eudora = 1;
    b.spam_box = "Junk";
    b.trash_box = "Trash";
    b.trash_spam = 1;
    b.trash_thresh = 90;
    b.accept_from = {"friend@example.com"};
    b.reject_subject = {"cheap pills *"};
    // Out, Junk and Trash are created empty; the three mailboxes below also get messages and
    // tables of contents.
    for (const char *box : {"Out", "Junk", "Trash"})
        b.make_mailbox(box);
    counted_mailbox(b, "In", 12);
    counted_mailbox(b, "archive", 30);
    counted_mailbox(b, "Lists/announce", 5);
    ScriptedAnswers quiet; // no box may block the rendering

    bool ok = true;
    {
        // Each dialog lives in its own block, so it is destroyed before the next one is made.
        Settings settings(&b, nullptr);
        const char *names[] = {"settings-0-general", "settings-1-training", "settings-2-rules",
                               "settings-3-spam-actions"};
        for (int i = 0; i < settings.Tab->count(); ++i) {
            settings.Tab->setCurrentIndex(i);
            // Only tab 1 gets marks, made while it is shown, so its picture has rows in both
            // columns.
            if (i == 1) {
                mark(settings, "In", settings.NoSpam);
                mark(settings, "archive", settings.OnlySpam);
                mark(settings, "Lists", settings.NoSpam);
            }
            ok = save(settings, folder, names[i]) && ok;
        }
    }
    {
        // The message form starts from an empty line buffer.
        char line[1024] = {};
        AccRej message(&b, nullptr, 1, AccRej::FROM_DOM, "joe@example.com", "me@example.org",
                       "Hello there", line, sizeof line);
        ok = save(message, folder, "accrej-message-form") && ok;
    }
    {
        char line[1024] = "Accept Subj weekly report *";
        // The rule form reads its line from line and writes the result back into the same buffer.
        AccRej rule(&b, nullptr, line, line, sizeof line);
        ok = save(rule, folder, "accrej-rule-form") && ok;
    }
    {
        Settings settings(&b, nullptr);
        TrainBox *boxes = TrainBox::create(&b, &settings);
        boxes->AddBoxes();
        GetMailbox picker(&b, &settings, nullptr);
        // UpdateList fills the picker from the mailboxes that AddBoxes collected.
        boxes->UpdateList(picker.List);
        picker.List->setColumnCount(1);
        ok = save(picker, folder, "mailbox-picker") && ok;
        delete boxes;
    }
    // The wizard is drawn only if its pages were installed, since && stops at the first false.
    ok = install_wizard_pages(b.install_dir()) && render_wizard(b, folder) && ok;
    ok = render_statistics(b, folder) && ok;
    ok = render_progress(folder) && ok;
    // The exit code is 0 only when every picture was written.
    return ok ? 0 : 1;
}
