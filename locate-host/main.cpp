// locate-host: prints the path of every Eudora application bundle that the
// application registry knows, one per line. Always exits 0.
#include <Carbon/Carbon.h>

#include "EudoraPaths.h"

int main()
{
    LSInit(kLSInitializeDefaults);
    CFArrayRef apps = nullptr;
    // A registry that cannot be listed leaves the list null: nothing to print.
    if (_LSCopyAllApplicationURLs(&apps) == noErr && apps) {
        print_eudora_paths(apps);
        CFRelease(apps);
    }
    return 0;
}
