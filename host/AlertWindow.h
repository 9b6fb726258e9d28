#pragma once
// The host's answer to the plug-in's standard alerts. With a display, a person
// is asked in a window that shows the alert's texts, icon and buttons; without
// one (or off the main thread, or when the display cannot be opened) the
// platform's own answer stays: standard error, then the terminal or the
// default button.

#include <Standin/Alerts.h>

#include <memory>

class QApplication;
class QMessageBox;

class AlertWindow
{
public:
    // Installs the responder for the whole process.
    static void install();

    // The responder: the window when a person can see one, else the platform's answer.
    static DialogItemIndex answer(const standin::AlertRequest &request);

    // True when a window reaches a person: the toolkit runs on a display, or
    // none runs yet and the environment names one that has not failed to open.
    static bool canShow();

    // The alert as a modal box: the window titled as the plug-in titled it,
    // plain text, the buttons in item order, the default and cancel items as
    // its default and escape buttons.
    static std::unique_ptr<QMessageBox> makeBox(const standin::AlertRequest &request);

    // The item of the pressed button; the escape button's (else the default
    // item) when the box closed without one.
    static DialogItemIndex itemOf(const QMessageBox &box, const standin::AlertRequest &request);

    // Runs the box and answers the item the person pressed. Needs the toolkit
    // on a display (see Application).
    static DialogItemIndex ask(const standin::AlertRequest &request);

    // The toolkit for the length of one alert: the application that already
    // runs (a dialog of the plug-in is open), else one made here and deleted
    // afterwards, so that the plug-in's own guard finds none.
    class Application
    {
    public:
        Application();
        ~Application();
        Application(const Application &) = delete;
        Application &operator=(const Application &) = delete;

        // False when the display named could not be opened; that is remembered.
        bool onDisplay() const;

    private:
        QApplication *made_ = nullptr;
    };
};
