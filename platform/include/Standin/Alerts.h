#pragma once
// The alert responder: tests and scripted runs answer standard alerts here.

#include <functional>
#include <string>
#include <vector>

#include "../Carbon/Dialogs.h"

namespace standin
{

struct AlertButton {
    DialogItemIndex item; // kAlertStdAlertOKButton, ...CancelButton, ...OtherButton
    std::string text;     // UTF-8
};

struct AlertRequest {
    AlertType kind = kAlertPlainAlert;
    std::string title;                // UTF-8, the window's title; may be empty
    std::string message;              // UTF-8
    std::string explanation;          // UTF-8, may be empty
    std::vector<AlertButton> buttons; // in item order
    DialogItemIndex defaultItem = kAlertStdAlertOKButton;
    DialogItemIndex cancelItem = 0;
    unsigned position = kWindowDefaultPosition;
};

// Answers the item hit; an item the alert does not have makes the run fail.
using AlertResponder = std::function<DialogItemIndex(const AlertRequest &)>;

// Installs the responder (an empty one restores answerWithoutWindow) and
// returns the previous one.
AlertResponder setAlertResponder(AlertResponder responder);

// The answer when no window can ask: the alert's kind, texts and buttons go
// to standard error, then the terminal is asked when standard input is one,
// else the default button answers (the first button when it has none).
DialogItemIndex answerWithoutWindow(const AlertRequest &request);

// "stop", "note", "caution" or "plain".
const char *alertKindName(AlertType kind);

} // namespace standin
