#pragma once
// LaunchServices. The registry of applications is the ".app" folders with a
// Contents/Info.plist found under the folders named by LS_APPLICATION_ROOTS
// (colon-separated; default /Applications and $HOME/Applications), each
// root in turn, its applications in path order. Symbolic links to folders
// are not followed, and no bundle is searched inside another.

#include "../CoreFoundation/CoreFoundation.h"

typedef OptionBits LSInitializeFlags;
enum { kLSInitializeDefaults = 1 };
constexpr OSStatus kLSApplicationNotFoundErr = -10814;
constexpr OSStatus kLSLaunchFailedErr = -10810;

OSStatus LSInit(LSInitializeFlags inFlags);
// A new array of file URLs (the caller releases it). When no root can be
// listed, kLSApplicationNotFoundErr and *theList null.
OSStatus _LSCopyAllApplicationURLs(CFArrayRef *theList);
// Hands an http/https URL or an existing file's URL to the system's opener
// (Standin/Opener.h); kLSLaunchFailedErr when it is refused, with one line on
// standard error: "Cannot open ADDRESS: REASON" (a file by its path).
// outLaunchedURL may be null.
OSStatus LSOpenCFURLRef(CFURLRef inURL, CFURLRef *outLaunchedURL);
