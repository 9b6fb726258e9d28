#pragma once
// Scoped guard for every host entry that shows a window: the one Qt application
// object exists for the length of the call. Every modal dialog and box of the
// plug-in runs through here (doModal, or runModal for dialogs opened from within a
// dialog), so that nothing blocks when no person can answer: on the "offscreen" or
// "minimal" platform the dialog is not run; its caption and text go to standard
// error and the default button (or the dialog's current result) is the answer.
// A dialog says what it shows there through QOSGlue::Summary, others by their
// object name. Tests install a responder that answers in the person's place.

#include <functional>

#include <QMessageBox>
#include <QString>

class QApplication;
class QDialog;
class QImage;
class QWidget;

class QOSGlue
{
public:
    // Offered by a dialog beside QDialog: its main text in a few plain lines, for
    // standard error when no one can answer it.
    class Summary
    {
    public:
        virtual ~Summary() = default;
        virtual QString summary() const = 0;
    };

    // Sees the dialog (already shown, may drive its widgets) and returns the answer
    // that doModal gives; the dialog is closed afterwards if it is still open. A box
    // of messageBox answers the position of the pressed button among those it shows
    // (what its result() holds after a click).
    using Responder = std::function<int(QDialog &)>;

    // Throws Exception "QOSGlue(%s:%d) already created at %s:%d" while another lives.
    QOSGlue(int parent, int parent2, QImage *icon, const char *file, int line);
    virtual ~QOSGlue();
    QOSGlue(const QOSGlue &) = delete;
    QOSGlue &operator=(const QOSGlue &) = delete;

    // Dialogs are top-level windows on this platform.
    QWidget *w() const { return nullptr; }

    // Runs the dialog modally (with the guard's icon) and answers its result.
    int doModal(QDialog *dialog);

    // A box with up to three buttons (empty texts: no button); answers the 0-based
    // index of the pressed button.
    int messageBox(QMessageBox::Icon icon, const QString &caption, const QString &text,
                   const QString &button0, const QString &button1 = QString(),
                   const QString &button2 = QString(), int defaultButton = 0,
                   int escapeButton = -1);

    // The choke point itself, for dialogs and toolkit boxes opened while a guard
    // lives but without access to it (nested dialogs). Answers the dialog's result.
    static int runModal(QDialog *dialog);
    // The toolkit's warning/question box (0-based index of the pressed button),
    // run through runModal over the window of `parent` (none when null).
    static int modalBox(QMessageBox::Icon icon, const QString &caption, const QString &text,
                        const QString &button0, const QString &button1 = QString(),
                        const QString &button2 = QString(), int defaultButton = 0,
                        int escapeButton = -1, QWidget *parent = nullptr);

    // The window handle of the widget's window, as message boxes given by flags
    // take their parent (mbprintf); 0 for none.
    static long windowOf(QWidget *widget);

    // True when no person can answer (offscreen or minimal platform).
    static bool isUnattended();

    // Test hook: a responder answers every modal run; it takes precedence over the
    // unattended answer. An empty function removes it.
    static void setResponder(Responder responder);
    // A responder's answer that runs the dialog through its own exec(), as with a
    // person at the screen; the responder has set up timers that drive it.
    static const int kRunExec;

    static int exists;       // 1 while a guard lives
    static const char *file; // source file of the living guard: "unset", "deleted"
    static int line;         // its line

private:
    [[maybe_unused]] int parent_; // the host's windows: kept, not used on this platform
    [[maybe_unused]] int parent2_;
    QApplication *app_ = nullptr; // null when an application already existed
    QImage *icon_;                // not owned, may be null
};
