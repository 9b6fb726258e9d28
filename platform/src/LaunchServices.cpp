// LaunchServices: the application registry and the opener.
#include <LaunchServices/LaunchServices.h>
#include <Standin/Opener.h>
#include <Standin/Registry.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CFObject.h"

namespace
{

// Depth is 0 in a root folder and grows by one per level, so folders down to 16 levels below a
// root are listed and none deeper.
constexpr int kMaxDepth = 16; // folders below a root that are searched

bool endsWith(const std::string &s, const std::string &suffix)
{
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isRegularFile(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Applications below folder; false when the folder cannot be listed.
bool findApplications(const std::string &folder, int depth, std::vector<std::string> *apps)
{
    DIR *d = opendir(folder.c_str());
    if (!d)
        return false;
    std::vector<std::string> subfolders;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // A root of "/" would otherwise give paths that begin with two slashes.
        std::string path = folder == "/" ? "/" + name : folder + "/" + name;
        struct stat st;
        // Links to folders are not followed: they could lead round in a circle.
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // A bundle is taken only when it holds a regular Contents/Info.plist; the search never
        // goes inside a bundle it takes, while a folder ending in ".app" without one is searched
        // like any other.
        if (endsWith(name, ".app") && isRegularFile(path + "/Contents/Info.plist"))
            apps->push_back(path);
        else if (depth < kMaxDepth)
            subfolders.push_back(path);
    }
    // The directory is closed before descending, so open directory handles do not pile up with
    // depth; a subfolder that cannot be listed is skipped, since its result is not checked.
    closedir(d);
    for (const std::string &sub : subfolders)
        findApplications(sub, depth + 1, apps);
    return true;
}

// The folder without repeated or trailing slashes, so that paths built on it
// have none.
std::string cleanFolder(const std::string &folder)
{
    // A slash is kept only when the previous kept character is not one, and a trailing slash is
    // dropped unless it is the whole path: "//Apps///" becomes "/Apps" and "/" stays "/".
    std::string clean;
    for (char c : folder) {
        if (c != '/' || clean.empty() || clean.back() != '/')
            clean += c;
    }
    if (clean.size() > 1 && clean.back() == '/')
        clean.pop_back();
    return clean;
}

} // namespace

standin::ApplicationRoots standin::applicationRoots()
{
    ApplicationRoots roots;
    if (const char *env = std::getenv("LS_APPLICATION_ROOTS")) {
        const std::string list = env;
        std::size_t start = 0;
        // The "<=" gives the text after the last colon its own pass: for "/A:/B", the first pass
        // takes "/A" and moves start to 3, the second finds no colon and takes "/B", and start
        // then passes the end. Empty entries, as in "a::b", are skipped.
        while (start <= list.size()) {
            std::size_t colon = list.find(':', start);
            if (colon == std::string::npos)
                colon = list.size();
            if (colon > start)
                roots.folders.push_back(cleanFolder(list.substr(start, colon - start)));
            start = colon + 1;
        }
        // A variable holding only colons or nothing lists no folder and falls back to the default
        // roots.
        roots.fromEnvironment = !roots.folders.empty();
        if (roots.fromEnvironment)
            return roots;
    }
    roots.folders.push_back("/Applications");
    if (const char *home = std::getenv("HOME"))
        roots.folders.push_back(cleanFolder(std::string(home) + "/Applications"));
    return roots;
}

OSStatus LSInit(LSInitializeFlags)
{
    // There is nothing to set up: the roots are read again on each listing.
    return noErr;
}

OSStatus _LSCopyAllApplicationURLs(CFArrayRef *theList)
{
    if (!theList)
        return paramErr;
    *theList = nullptr;
    bool listed = false;
    std::vector<CFURLRef> urls;
    for (const std::string &root : standin::applicationRoots().folders) {
        std::vector<std::string> apps;
        if (!findApplications(root, 0, &apps))
            continue;
        // A root counts as listed once it can be opened, even if it holds no applications, so an
        // empty array with noErr differs from the error for no readable root.
        listed = true;
        std::sort(apps.begin(), apps.end());
        for (const std::string &app : apps)
            urls.push_back(standin::makeFileURL(app, true));
    }
    if (!listed)
        return kLSApplicationNotFoundErr;
    std::vector<const void *> values(urls.begin(), urls.end());
    *theList =
        CFArrayCreate(nullptr, values.data(), CFIndex(values.size()), &kCFTypeArrayCallBacks);
    // The array retains each URL through kCFTypeArrayCallBacks, so the references made here are
    // released.
    for (CFURLRef u : urls)
        CFRelease(u);
    return noErr;
}

OSStatus LSOpenCFURLRef(CFURLRef inURL, CFURLRef *outLaunchedURL)
{
    if (outLaunchedURL)
        *outLaunchedURL = nullptr;
    auto *u = standin::urlOf(inURL);
    if (!u)
        return paramErr;
    std::string why;
    if (standin::openTarget(u->text, &why) == 0)
        return noErr;
    // As the system's launcher does, the reason goes to standard error; a file
    // is named by its path, so that it can be opened by hand.
    const bool file = u->hasPath && u->text.compare(0, 7, "file://") == 0;
    std::fprintf(stderr, "Cannot open %s: %s\n", (file ? u->path : u->text).c_str(), why.c_str());
    std::fflush(stderr);
    return kLSLaunchFailedErr;
}
