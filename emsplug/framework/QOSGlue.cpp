// The Qt application guard and the one place where the plug-in's modal dialogs run.

#include "QOSGlue.h"

#include "Exception.h"
#include "qt_application.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include <cstdio>
#include <limits>

const int QOSGlue::kRunExec = std::numeric_limits<int>::min();
int QOSGlue::exists = 0;
const char *QOSGlue::file = "unset";
int QOSGlue::line = 0;

namespace
{

const int kMaxButtons = 3;

QOSGlue::Responder &responder()
{
    static QOSGlue::Responder r;
    return r;
}

// What the dialog shows, as told on standard error in place of showing it; a
// dialog without a text of its own is named.
QString main_text(const QDialog &dialog)
{
    QString text;
    if (const auto *box = qobject_cast<const QMessageBox *>(&dialog))
        text = box->text();
    else if (const auto *offered = dynamic_cast<const QOSGlue::Summary *>(&dialog))
        text = offered->summary();
    return text.isEmpty() ? dialog.objectName() : text;
}

// Unattended: the box's default button is pressed, so the answer is what that
// button gives; any other dialog keeps its current result (nothing is accepted).
int unattended_answer(QDialog &dialog, QString &pressed)
{
    auto *box = qobject_cast<QMessageBox *>(&dialog);
    if (!box)
        return dialog.result();
    QAbstractButton *button = box->defaultButton();
    if (!button && !box->buttons().isEmpty())
        button = box->buttons().first();
    if (!button)
        return box->result();
    pressed = button->text();
    button->click();
    return box->result();
}

void report_unattended(const QDialog &dialog, const QString &what, const QString &pressed,
                       int answer)
{
    const QString answered = pressed.isEmpty() ? QString::number(answer) : pressed;
    fprintf(stderr, "QOSGlue: no one to answer \"%s\"\n%s\nanswered: %s\n",
            dialog.windowTitle().toUtf8().constData(), what.toUtf8().constData(),
            answered.toUtf8().constData());
    fflush(stderr);
}

int run_box(QMessageBox::Icon icon, const QString &caption, const QString &text,
            const QString &button0, const QString &button1, const QString &button2,
            int defaultButton, int escapeButton, QOSGlue *glue, QWidget *parent)
{
    QMessageBox box(icon, caption, text, QMessageBox::NoButton,
                    parent ? parent->window() : nullptr);
    box.setObjectName(QStringLiteral("QOSGlue::messageBox"));
    box.setModal(true);
    // Buttons of our own, left to right as given; the box's result is the position
    // among the buttons that exist, mapped back to the caller's index here.
    const QString texts[kMaxButtons] = {button0, button1, button2};
    QPushButton *buttons[kMaxButtons] = {};
    int index_of[kMaxButtons] = {};
    int count = 0;
    for (int i = 0; i < kMaxButtons; ++i) {
        if (i > 0 && texts[i].isEmpty())
            continue;
        buttons[i] = box.addButton(texts[i], QMessageBox::ActionRole);
        index_of[count++] = i;
    }
    if (defaultButton >= 0 && defaultButton < kMaxButtons && buttons[defaultButton])
        box.setDefaultButton(buttons[defaultButton]);
    if (escapeButton >= 0 && escapeButton < kMaxButtons && buttons[escapeButton])
        box.setEscapeButton(buttons[escapeButton]);
    box.setCursor(Qt::ArrowCursor);
    const int result = glue ? glue->doModal(&box) : QOSGlue::runModal(&box);
    return result >= 0 && result < count ? index_of[result] : -1;
}

} // namespace

QOSGlue::QOSGlue(int parent, int parent2, QImage *icon, const char *src_file, int src_line)
    : parent_(parent), parent2_(parent2), icon_(icon)
{
    if (!src_file)
        src_file = "?";
    if (exists)
        throw Exception("QOSGlue(%s:%d) already created at %s:%d", src_file, src_line, file, line);
    // A program that has its own application (a Qt host, the dialog tests) keeps it.
    if (!QApplication::instance())
        app_ = make_qt_application();
    exists = 1;
    file = src_file;
    line = src_line;
}

QOSGlue::~QOSGlue()
{
    delete app_;
    file = "deleted";
    exists = 0;
}

int QOSGlue::doModal(QDialog *dialog)
{
    if (!dialog)
        return 0;
    if (icon_ && !icon_->isNull())
        dialog->setWindowIcon(QIcon(QPixmap::fromImage(*icon_)));
    return runModal(dialog);
}

int QOSGlue::messageBox(QMessageBox::Icon icon, const QString &caption, const QString &text,
                        const QString &button0, const QString &button1, const QString &button2,
                        int defaultButton, int escapeButton)
{
    return run_box(icon, caption, text, button0, button1, button2, defaultButton, escapeButton,
                   this, nullptr);
}

int QOSGlue::modalBox(QMessageBox::Icon icon, const QString &caption, const QString &text,
                      const QString &button0, const QString &button1, const QString &button2,
                      int defaultButton, int escapeButton, QWidget *parent)
{
    return run_box(icon, caption, text, button0, button1, button2, defaultButton, escapeButton,
                   nullptr, parent);
}

long QOSGlue::windowOf(QWidget *widget)
{
    return widget ? static_cast<long>(widget->window()->winId()) : 0L;
}

int QOSGlue::runModal(QDialog *dialog)
{
    if (!dialog)
        return 0;
    if (responder()) {
        // The responder may close the dialog, and one that deletes itself on
        // close may be gone once events run.
        QPointer<QDialog> alive(dialog);
        dialog->show();
        const int answer = responder()(*dialog);
        if (answer == kRunExec)
            return alive ? alive->exec() : 0;
        if (alive && alive->isVisible())
            alive->done(answer);
        return answer;
    }
    if (isUnattended()) {
        // Told before the answer: pressing a button may change what the dialog shows.
        const QString text = main_text(*dialog);
        QString pressed;
        const int answer = unattended_answer(*dialog, pressed);
        report_unattended(*dialog, text, pressed, answer);
        return answer;
    }
    return dialog->exec();
}

bool QOSGlue::isUnattended()
{
    if (!QGuiApplication::instance())
        return !qt_display_available();
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void QOSGlue::setResponder(Responder r)
{
    responder() = std::move(r);
}
