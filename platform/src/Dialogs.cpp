// Standard alerts: answered by the responder, or written to standard error
// and answered on the terminal or by the default button.
#include <Carbon/Dialogs.h>
#include <Standin/Alerts.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "CFObject.h"

namespace
{

// Runs standard alerts without a window system. CreateStandardAlert turns the parameters into an
// AlertRequest whose address serves as both the DialogRef and the WindowRef. RunStandardAlert asks
// the installed responder, or answerWithoutWindow when none is set, for a button item. It then
// deletes the request, so a ref is good for one run only. The responder is shared process-wide and
// guarded by responderMutex.
std::mutex responderMutex;
// Empty until setAlertResponder installs one; while it is empty, alerts go to answerWithoutWindow.
standin::AlertResponder responder;

std::string textOf(CFStringRef s)
{
    auto *o = standin::stringOf(s);
    return o ? o->utf8 : std::string();
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void describe(const standin::AlertRequest &r)
{
    // Prints, for example, "alert (caution): Save?" followed by "  buttons: [1] Save (default) [2]
    // Cancel".
    std::string line = std::string("alert (") + standin::alertKindName(r.kind) + "): " + r.message;
    if (!r.explanation.empty())
        line += "\n  " + r.explanation;
    line += "\n  buttons:";
    for (const auto &b : r.buttons)
        line += " [" + std::to_string(b.item) + "] " + b.text +
                (b.item == r.defaultItem ? " (default)" : "");
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Reads the answer at the terminal: a button number or text; empty or end of input: the default.
DialogItemIndex askTerminal(const standin::AlertRequest &r, DialogItemIndex fallback)
{
    // Loops until an answer names a button, matching either the item number or the label
    // regardless of case. An unknown answer prompts again rather than picking a button.
    while (true) {
        std::fprintf(stderr, "answer: ");
        std::fflush(stderr);
        std::string line;
        if (!std::getline(std::cin, line))
            return fallback;
        // Trailing whitespace, such as a carriage return, is removed before matching.
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (line.empty())
            return fallback;
        for (const auto &b : r.buttons)
            if (line == std::to_string(b.item) || lower(line) == lower(b.text))
                return b.item;
    }
}

bool hasItem(const standin::AlertRequest &r, DialogItemIndex item)
{
    for (const auto &b : r.buttons)
        if (b.item == item)
            return true;
    return false;
}

} // namespace

namespace standin
{

AlertResponder setAlertResponder(AlertResponder newResponder)
{
    std::lock_guard<std::mutex> lock(responderMutex);
    // The previous responder is returned so a caller can put it back later.
    AlertResponder old = std::move(responder);
    responder = std::move(newResponder);
    return old;
}

DialogItemIndex answerWithoutWindow(const AlertRequest &r)
{
    describe(r);
    if (r.buttons.empty())
        return 0;
    // An alert without a default button still needs an answer when nobody is asked.
    const DialogItemIndex fallback = hasItem(r, r.defaultItem) ? r.defaultItem : r.buttons[0].item;
    // When standard input is not a terminal, the fallback is taken at once, so runs without a
    // terminal never wait for input.
    return isatty(STDIN_FILENO) ? askTerminal(r, fallback) : fallback;
}

const char *alertKindName(AlertType kind)
{
    switch (kind) {
    case kAlertStopAlert:
        return "stop";
    case kAlertNoteAlert:
        return "note";
    case kAlertCautionAlert:
        return "caution";
    default:
        return "plain";
    }
}

} // namespace standin

OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamRec *param, UInt32 version)
{
    if (!param || version != kStdCFStringAlertVersionOne)
        return paramErr;
    *param = AlertStdCFStringAlertParamRec();
    // All other fields stay zero. With no button texts, CreateStandardAlert therefore builds only
    // the OK button, and it is the default.
    param->version = version;
    param->movable = false;
    param->defaultButton = kAlertStdAlertOKButton;
    param->position = kWindowDefaultPosition;
    return noErr;
}

OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec *param, DialogRef *outAlert)
{
    // This range check relies on the alert kinds running from kAlertStopAlert to kAlertPlainAlert.
    if (!outAlert || alertType < kAlertStopAlert || alertType > kAlertPlainAlert)
        return paramErr;
    AlertStdCFStringAlertParamRec defaults;
    GetStandardAlertDefaultParams(&defaults, kStdCFStringAlertVersionOne);
    const AlertStdCFStringAlertParamRec &p = param ? *param : defaults;
    auto *r = new standin::AlertRequest;
    r->kind = alertType;
    r->message = textOf(error);
    r->explanation = textOf(explanation);
    // The OK button is always added, and added first; its label is "OK" unless defaultText is
    // given.
    r->buttons.push_back({kAlertStdAlertOKButton, p.defaultText ? textOf(p.defaultText) : "OK"});
    if (p.cancelText)
        r->buttons.push_back({kAlertStdAlertCancelButton, textOf(p.cancelText)});
    if (p.otherText)
        r->buttons.push_back({kAlertStdAlertOtherButton, textOf(p.otherText)});
    // defaultItem may name a button that was not added, such as cancel without cancelText;
    // answerWithoutWindow then falls back to the first button.
    r->defaultItem = p.defaultButton;
    r->cancelItem = p.cancelButton;
    r->position = p.position;
    *outAlert = reinterpret_cast<DialogRef>(r);
    return noErr;
}

// An alert is its own window.
WindowRef GetDialogWindow(DialogRef dialog)
{
    return reinterpret_cast<WindowRef>(dialog);
}

OSStatus SetWindowTitleWithCFString(WindowRef inWindow, CFStringRef inString)
{
    auto *r = reinterpret_cast<standin::AlertRequest *>(inWindow);
    if (!r)
        return paramErr;
    // The title is stored on the request, but describe does not print it.
    r->title = textOf(inString);
    return noErr;
}

OSStatus RunStandardAlert(DialogRef inAlert, ModalFilterUPP, DialogItemIndex *outItemHit)
{
    auto *r = reinterpret_cast<standin::AlertRequest *>(inAlert);
    if (!r)
        return paramErr;
    standin::AlertResponder answer;
    {
        std::lock_guard<std::mutex> lock(responderMutex);
        // The responder is copied under the lock and called outside it, so it can call
        // setAlertResponder or run another alert without deadlocking.
        answer = responder;
    }
    const DialogItemIndex item = answer ? answer(*r) : standin::answerWithoutWindow(*r);
    bool known = hasItem(*r, item);
    delete r;
    // An item that is not one of the alert's buttons gives paramErr and leaves outItemHit
    // unchanged; the request has already been freed either way.
    if (!known || !outItemHit)
        return paramErr;
    *outItemHit = item;
    return noErr;
}
