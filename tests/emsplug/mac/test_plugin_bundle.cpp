// A plug-in bundle as the build assembles it: the module exports the host's
// entries and nothing else, and the bundle is found by its identifier.
#include <Carbon/Carbon.h>
#include <CoreFoundation/CoreFoundation.h>
#include <Standin/FileSpec.h>

#include <gtest/gtest.h>

#include "ReadFile.h"

#include <climits>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace
{

// The bundle's root comes from the PROBE_BUNDLE macro, and the loadable module sits at the
// bundle's Contents/MacOS/Probe path.
const std::string kBundle = PROBE_BUNDLE;
const std::string kModule = kBundle + "/Contents/MacOS/Probe";

// The whole set of names the module may export. The first test compares sets for equality, so any
// new entry point has to be listed here as well.
const char *const kEntries[] = {
    "ems_plugin_version", "ems_plugin_init",    "ems_translator_info", "ems_can_translate",
    "ems_translate_file", "ems_plugin_config",  "ems_plugin_finish",   "ems_attacher_info",
    "ems_attacher_hook",  "ems_special_info",   "ems_special_hook",    "ems_idle",
    "ems_score_junk",     "ems_user_mark_junk",
};

// Runs nm on the module through popen and keeps the third field of each output line that has at
// least three fields. If popen fails, the set comes back empty, and the caller's comparison then
// fails.
std::set<std::string> exported_symbols(const std::string &module)
{
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + module + "'";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return names;
    char line[1024];
    while (fgets(line, sizeof line, p)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            names.insert(name);
    }
    // A nonzero exit status fails the test, but the names already read are still returned.
    EXPECT_EQ(pclose(p), 0);
    return names;
}

// Set equality means an extra export fails the test just as a missing one does. Loading the module
// then confirms that each entry resolves at run time.
TEST(PluginBundle, ModuleExportsOnlyTheEntries)
{
    const std::set<std::string> expected(std::begin(kEntries), std::end(kEntries));
    EXPECT_EQ(exported_symbols(kModule), expected);

    void *module = dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    for (const char *entry : kEntries)
        EXPECT_NE(dlsym(module, entry), nullptr) << entry;
    // These inner names must stay hidden, so dlsym has to return null for each of them.
    for (const char *inner : {"win_ems_plugin_init", "create_plugin", "link_mac_emsapi"})
        EXPECT_EQ(dlsym(module, inner), nullptr) << inner;
}

// The module is loaded before the lookup, because the test's premise is that the bundle is found
// by its identifier only once its code is loaded.
TEST(PluginBundle, IsFoundByItsIdentifierOnceLoaded)
{
    ASSERT_NE(dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
    CFStringRef id = CFStringCreateWithCString(nullptr, PROBE_IDENTIFIER, kCFStringEncodingUTF8);
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(id);
    ASSERT_NE(bundle, nullptr);
    CFURLRef url = CFBundleCopyBundleURL(bundle);
    UInt8 path[1024];
    // Passing true resolves the URL against its base, which gives an absolute path to compare with
    // realpath's result; realpath also resolves links on the expected side.
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, path, sizeof path));
    char real[PATH_MAX];
    ASSERT_NE(realpath(kBundle.c_str(), real), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(path)), std::string(real));
    CFRelease(url);
    CFRelease(id);
}

TEST(PluginBundle, ResourcesAndShippedFolder)
{
    const std::string text = read_file(kBundle + "/Contents/Info.plist");
    // The macro is spliced in by literal concatenation. The check expects the identifier's string
    // element on the line after its key, indented by one tab.
    EXPECT_NE(text.find("<key>CFBundleIdentifier</key>\n\t<string>" PROBE_IDENTIFIER "</string>"),
              std::string::npos)
        << text;

    for (const char *icon : {"logo", "attach"}) {
        FSSpec spec;
        ASSERT_EQ(standin::pathToFSSpec(kBundle + "/Contents/Resources/" + icon + ".icns", &spec),
                  noErr);
        IconFamilyHandle family = 0;
        ASSERT_EQ(ReadIconFile(&spec, &family), noErr) << icon;
        IconSuiteRef suite = 0;
        EXPECT_EQ(IconFamilyToIconSuite(family, kSelectorAllAvailableData, &suite), noErr);
        // A nonzero handle size shows that the icon family produced suite data.
        EXPECT_GT(GetHandleSize(suite), 0);
    }

    const std::string shipped = kBundle + "/Probe";
    // access follows the link, so this checks that its target is executable.
    EXPECT_EQ(access((shipped + "/brevane.exe").c_str(), X_OK), 0) << "a link to the engine";
    char target[PATH_MAX] = {};
    // readlink writes no terminating NUL. Zero-filling the buffer and passing one byte less than
    // its size keeps the result terminated.
    ASSERT_GT(readlink((shipped + "/brevane.exe").c_str(), target, sizeof target - 1), 0);
    // Only the last path component of the link's target is compared, including its leading slash.
    EXPECT_EQ(std::string(target).substr(std::string(target).rfind('/')), "/crm");
    EXPECT_EQ(access((shipped + "/probe_bundle.cpp").c_str(), R_OK), 0);
}

} // namespace
