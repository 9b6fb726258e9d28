// locate-host: prints the path of every Eudora application bundle that the
// application registry knows, one per line. Exits 0 whatever it finds; only
// a wrong command line exits 2.
#include <Carbon/Carbon.h>

#include "EudoraPaths.h"

#include <cstdio>
#include <cstring>

namespace
{

const char kUsage[] = "usage: locate-host [-h | --help]\n"
                      "Prints the path of every Eudora.app that the application registry knows,\n"
                      "one per line; the registry searches the colon-separated folders of\n"
                      "LS_APPLICATION_ROOTS, or when it names none, /Applications and\n"
                      "$HOME/Applications.\n";

constexpr int kExitUsage = 2;

int unexpected(const char *argument)
{
    std::fprintf(stderr, "locate-host: unexpected argument \"%s\"\n%s", argument, kUsage);
    return kExitUsage;
}

} // namespace

int main(int argc, char **argv)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        return unexpected(argv[i]);
    }
    if (i < argc)
        return unexpected(argv[i]); // it takes no operands
    LSInit(kLSInitializeDefaults);
    CFArrayRef apps = nullptr;
    CFIndex printed = 0;
    // A registry that cannot be listed leaves the list null: nothing to print.
    if (_LSCopyAllApplicationURLs(&apps) == noErr && apps) {
        printed = print_eudora_paths(apps);
        CFRelease(apps);
    }
    if (printed == 0)
        std::fprintf(stderr, "locate-host: no Eudora.app found below %s\n",
                     registry_folders().c_str());
    return 0;
}
