// locate-host: which registry entries it prints, as a function and as a program.
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EudoraPaths.h"
#include "TempDir.h"

namespace
{

CFURLRef urlFromText(const std::string &text)
{
    return CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text.data()),
                                CFIndex(text.size()), kCFStringEncodingUTF8, nullptr);
}

std::string printed(const std::vector<std::string> &urls)
{
    std::vector<const void *> values;
    for (const std::string &u : urls)
        values.push_back(urlFromText(u));
    CFArrayRef apps =
        CFArrayCreate(nullptr, values.data(), CFIndex(values.size()), &kCFTypeArrayCallBacks);
    for (const void *v : values)
        CFRelease(v);
    testing::internal::CaptureStdout();
    print_eudora_paths(apps);
    std::fflush(stdout);
    CFRelease(apps);
    return testing::internal::GetCapturedStdout();
}

// Runs the built program with the registry over the given roots.
std::string runProgram(const std::string &roots, int *status)
{
    setenv("LS_APPLICATION_ROOTS", roots.c_str(), 1);
    FILE *p = popen("'" BREVANE_BINARY_DIR "/bin/locate-host'", "r");
    std::string out;
    char buf[4096];
    std::size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    *status = p ? pclose(p) : -1;
    return out;
}

void makeApp(const TempDir &t, const std::string &path)
{
    ASSERT_EQ(std::system(("mkdir -p '" + (t / path) + "/Contents'").c_str()), 0);
    t.write(path + "/Contents/Info.plist", "<plist/>");
}

} // namespace

TEST(LocateHost, PrintsOnlyPathsEndingInEudoraApp)
{
    std::string tooLong = "file:///" + std::string(1100, 'd') + "/Eudora.app";
    std::string out = printed({
        "file:///Applications/Eudora.app/",
        "file:///Applications/eudora.app/",
        "file:///Applications/Eudora.app.bak/",
        "file:///Applications/MyEudora.app/",
        "file:///Pr%C3%B6grams/Eudora.app/", // not ASCII
        "udora.app",                         // shorter than the suffix
        "Eudora.app",                        // exactly the suffix
        "http://example.com",                // no path at all
        tooLong,
        "file:///Applications/Eudora%206/Eudora.app/",
    });
    EXPECT_EQ(out, "/Applications/Eudora.app\n/Applications/MyEudora.app\nEudora.app\n"
                   "/Applications/Eudora 6/Eudora.app\n");
}

TEST(LocateHost, ProgramListsTheRegistrysEudoraBundles)
{
    TempDir t;
    makeApp(t, "Applications/Eudora.app");
    makeApp(t, "Applications/Eudora 6/Eudora.app");
    makeApp(t, "Applications/eudora.app");
    makeApp(t, "Applications/Eudora.app.bak");
    makeApp(t, "Applications/MyEudora.app");
    makeApp(t, "Applications/Pr\xC3\xB6gramme/Eudora.app");
    int status = -1;
    std::string out = runProgram("/nonexistent:" + (t / "Applications"), &status);
    EXPECT_EQ(status, 0);
    std::string apps = t / "Applications";
    EXPECT_EQ(out,
              apps + "/Eudora 6/Eudora.app\n" + apps + "/Eudora.app\n" + apps + "/MyEudora.app\n");
}

TEST(LocateHost, UnlistableRegistryPrintsNothingAndSucceeds)
{
    int status = -1;
    EXPECT_EQ(runProgram("/nonexistent/a:/nonexistent/b", &status), "");
    EXPECT_EQ(status, 0);
}
