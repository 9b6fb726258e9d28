#pragma once
// Standard alerts. The stand-in takes the answer from the responder the
// program installed (Standin/Alerts.h); without one it writes the alert's
// kind, texts and buttons to standard error and asks on the terminal when
// standard input is one, else it answers the default button.

#include "../CoreFoundation/CFString.h"
#include "MacTypes.h"

typedef SInt16 AlertType;
enum { kAlertStopAlert = 0, kAlertNoteAlert = 1, kAlertCautionAlert = 2, kAlertPlainAlert = 3 };

typedef SInt16 DialogItemIndex;
enum { kAlertStdAlertOKButton = 1, kAlertStdAlertCancelButton = 2, kAlertStdAlertOtherButton = 3 };

enum {
    kWindowDefaultPosition = 0,
    kWindowAlertPositionMainScreen = 0x300A,
    kWindowAlertPositionParentWindow = 0xB00A,
    kWindowAlertPositionParentWindowScreen = 0x700A,
};

enum { kStdCFStringAlertVersionOne = 1 };

// defaultText null gives "OK"; cancelText and otherText null give no such
// button. defaultButton and cancelButton are item numbers (0: none).
struct AlertStdCFStringAlertParamRec {
    UInt32 version;
    Boolean movable;
    Boolean helpButton;
    CFStringRef defaultText;
    CFStringRef cancelText;
    CFStringRef otherText;
    SInt16 defaultButton;
    SInt16 cancelButton;
    UInt16 position;
    OptionBits flags;
};

typedef struct OpaqueDialogPtr *DialogRef;
typedef struct OpaqueWindowPtr *WindowRef;
typedef void *ModalFilterUPP;

// "OK" only, OK the default, no cancel button, default position.
OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamRec *param, UInt32 version);
// param may be null (the defaults). paramErr for an unknown kind or a null out argument.
OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec *param, DialogRef *outAlert);
// The alert's window, null for a null alert.
WindowRef GetDialogWindow(DialogRef dialog);
// The window's title: what the window system shows in its frame; the alert's
// own texts leave it out. paramErr for a null window.
OSStatus SetWindowTitleWithCFString(WindowRef inWindow, CFStringRef inString);
// Runs and disposes the alert; paramErr when the answer names no button of it.
OSStatus RunStandardAlert(DialogRef inAlert, ModalFilterUPP filterProc,
                          DialogItemIndex *outItemHit);
