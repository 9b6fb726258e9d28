// Lists the Eudora application bundles among the registry's applications.
#include "EudoraPaths.h"

#include <Standin/Registry.h>

#include <cstdio>
#include <cstring>

namespace
{

const char kSuffix[] = "Eudora.app"; // compared with its NUL: only at the very end
constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;
constexpr CFIndex kPathBuffer = 1024;

} // namespace

CFIndex print_eudora_paths(CFArrayRef apps)
{
    CFIndex printed = 0;
    CFIndex count = CFArrayGetCount(apps);
    for (CFIndex i = 0; i < count; ++i) {
        auto url = static_cast<CFURLRef>(CFArrayGetValueAtIndex(apps, i));
        CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
        if (!path) // a URL without a path names no bundle
            continue;
        char buf[kPathBuffer];
        // A path with a character outside ASCII, or longer than 1,023 bytes, fails the conversion
        // and is skipped, though it is still released below.
        if (CFStringGetCString(path, buf, kPathBuffer, kCFStringEncodingASCII)) {
            std::size_t len = std::strlen(buf);
            // The NUL takes part in the comparison, so the suffix must close the path:
            // /Applications/Eudora.app matches, Eudora.app.old does not, and OtherEudora.app does.
            if (len >= kSuffixLength &&
                std::memcmp(buf + len - kSuffixLength, kSuffix, kSuffixLength + 1) == 0)
                printed += std::puts(buf) >= 0 ? 1 : 0;
        }
        CFRelease(path);
    }
    return printed;
}

std::string registry_folders()
{
    const standin::ApplicationRoots roots = standin::applicationRoots();
    std::string folders;
    for (const std::string &folder : roots.folders) {
        if (!folders.empty())
            folders += roots.fromEnvironment ? ":" : " or ";
        folders += folder;
    }
    return roots.fromEnvironment ? "the folders of LS_APPLICATION_ROOTS (" + folders + ")"
                                 : folders;
}
