// The application registry from LS_APPLICATION_ROOTS.
#include <LaunchServices/LaunchServices.h>
#include <Standin/Registry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TempDir.h"

namespace
{

// The shell's mkdir -p makes nested bundles such as "Eudora 6/Eudora.app" in one step. With
// withPlist false the bundle gets no Info.plist. The ASSERT returns only from makeApp.
void makeApp(const TempDir &t, const std::string &path, bool withPlist = true)
{
    std::string dir = t / path;
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/Contents'").c_str()), 0);
    if (withPlist)
        t.write(path + "/Contents/Info.plist", "<plist/>");
}

// Turns the registry into file-system paths and sets *err. A URL whose path does not fit the
// 1024-byte buffer is left out of the result.
std::vector<std::string> registry(OSStatus *err)
{
    CFArrayRef list = nullptr;
    *err = _LSCopyAllApplicationURLs(&list);
    std::vector<std::string> paths;
    for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
        UInt8 buf[1024];
        auto url = static_cast<CFURLRef>(CFArrayGetValueAtIndex(list, i));
        if (CFURLGetFileSystemRepresentation(url, true, buf, sizeof buf))
            paths.push_back(reinterpret_cast<char *>(buf));
    }
    CFRelease(list);
    return paths;
}

} // namespace

TEST(LaunchServices, ListsAppsOfEachRootInPathOrder)
{
    TempDir a, b;
    makeApp(a, "Zed.app");
    makeApp(a, "Eudora 6/Eudora.app");
    makeApp(a, "Eudora.app");
    // Expected absent: a bundle's contents are not searched.
    makeApp(a, "Eudora.app/Contents/Helper.app"); // not searched inside a bundle
    // Expected absent: a folder ending in .app is not listed without its Info.plist.
    makeApp(a, "NoPlist.app", false);
    makeApp(b, "Eudora.app");
    // b/loop links back to a. The expected list shows a's apps only under a's own paths, never
    // through b/loop.
    ASSERT_EQ(std::system(("ln -s '" + a.path() + "' '" + (b / "loop") + "'").c_str()), 0);
    // Roots are b, an empty entry, a folder that does not exist, then a. Only b and a add apps.
    setenv("LS_APPLICATION_ROOTS", (b.path() + "::/nonexistent:" + a.path()).c_str(), 1);
    ASSERT_EQ(LSInit(kLSInitializeDefaults), noErr);
    OSStatus err;
    // Eudora.app appears once per root, so duplicates across roots are kept. Within a, "Eudora 6"
    // sorts before "Eudora.app" because a space is below a dot.
    std::vector<std::string> expected = {b / "Eudora.app", a / "Eudora 6/Eudora.app",
                                         a / "Eudora.app", a / "Zed.app"};
    EXPECT_EQ(registry(&err), expected);
    EXPECT_EQ(err, noErr);
}

TEST(LaunchServices, NoListableRootIsAnError)
{
    setenv("LS_APPLICATION_ROOTS", "/nonexistent/one:/nonexistent/two", 1);
    // Starts from a non-null value so the test proves the failing call writes nullptr.
    CFArrayRef list = reinterpret_cast<CFArrayRef>(&list);
    EXPECT_EQ(_LSCopyAllApplicationURLs(&list), kLSApplicationNotFoundErr);
    EXPECT_EQ(list, nullptr);
    TempDir empty;
    setenv("LS_APPLICATION_ROOTS", empty.path().c_str(), 1);
    OSStatus err;
    // An empty but listable root is not an error: the list is empty and err is noErr.
    EXPECT_TRUE(registry(&err).empty());
    EXPECT_EQ(err, noErr);
}

// The folders are searched as written, less repeated or trailing slashes; a
// variable that names no folder is as one unset.
TEST(LaunchServices, RootsAreCleanAndAnEmptyListIsTheDefault)
{
    TempDir home;
    makeApp(home, "Applications/Home.app");
    // The trailing slash on HOME must not show up as a doubled slash in the default root's
    // results.
    setenv("HOME", (home.path() + "/").c_str(), 1);
    for (const char *roots : {"", ":", "::"}) {
        setenv("LS_APPLICATION_ROOTS", roots, 1);
        OSStatus err;
        EXPECT_EQ(registry(&err), std::vector<std::string>{home / "Applications/Home.app"})
            << "\"" << roots << "\"";
    }
    TempDir a;
    makeApp(a, "sub/Eudora.app");
    // The trailing "//" is dropped, and sub, which is not a bundle, is searched into.
    setenv("LS_APPLICATION_ROOTS", (a.path() + "//").c_str(), 1);
    OSStatus err;
    EXPECT_EQ(registry(&err), std::vector<std::string>{a / "sub/Eudora.app"});
    setenv("LS_APPLICATION_ROOTS", "/", 1);
    // A lone "/" is kept as the root itself rather than trimmed to nothing.
    EXPECT_EQ(standin::applicationRoots().folders, std::vector<std::string>{"/"});
}
