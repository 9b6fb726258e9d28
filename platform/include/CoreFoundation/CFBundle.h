#pragma once
// CFBundle. A bundle is a folder with Contents/Info.plist. By identifier: the
// enclosing ".bundle" (or ".app") of each loaded module (dladdr /
// dl_iterate_phdr), identifier read from its Info.plist. The main bundle: the
// running program's enclosing ".app", else the program's folder.
// Bundles are never freed: Get calls hand out no reference.

#include "CFURL.h"

typedef struct __CFBundle *CFBundleRef;

CFTypeID CFBundleGetTypeID();
// Null when no loaded module lies in a bundle with that identifier.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);
CFBundleRef CFBundleGetMainBundle();
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);    // the bundle folder's file URL
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle); // null when Info.plist names none
