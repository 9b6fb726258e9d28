#pragma once
// Icon Services over ".icns" files in their real format ("icns", total
// length, then typed elements of type, length and data). An icon suite is a
// handle whose block holds the elements read, in the same form.

#include "Files.h"

typedef Handle IconFamilyHandle;
typedef Handle IconSuiteRef;
typedef UInt32 IconSelectorValue;
enum : UInt32 { kSelectorAllAvailableData = 0xFFFFFFFF };

// fnfErr for a missing file; paramErr for a file that is not a whole icns.
OSErr ReadIconFile(const FSSpec *iconFile, IconFamilyHandle *iconFamily);
// Every element is taken whatever the selector.
OSErr IconFamilyToIconSuite(IconFamilyHandle iconFamily, IconSelectorValue whichIcons,
                            IconSuiteRef *iconSuite);
OSErr DisposeIconSuite(IconSuiteRef theIconSuite, Boolean disposeData);
