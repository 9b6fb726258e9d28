// locate-host: which registry entries it prints, as a function and as a program.
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "EudoraPaths.h"
#include "TempDir.h"

namespace
{

// Follows the Create rule: the caller owns the returned URL and must release it.
CFURLRef urlFromText(const std::string &text)
{
    return CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text.data()),
                                CFIndex(text.size()), kCFStringEncodingUTF8, nullptr);
}

std::string printed(const std::vector<std::string> &urls)
{
    // Each URL is created here and released below once the array holds it.
    std::vector<const void *> values;
    for (const std::string &u : urls)
        values.push_back(urlFromText(u));
    // kCFTypeArrayCallBacks makes the array retain every value, so releasing the URLs right after
    // leaves the array as their only owner until it is released too.
    CFArrayRef apps =
        CFArrayCreate(nullptr, values.data(), CFIndex(values.size()), &kCFTypeArrayCallBacks);
    for (const void *v : values)
        CFRelease(v);
    // Output is caught from stdout; the flush pushes anything left in the C stdio buffer out
    // before capture ends, so no line is lost.
    testing::internal::CaptureStdout();
    print_eudora_paths(apps);
    std::fflush(stdout);
    CFRelease(apps);
    return testing::internal::GetCapturedStdout();
}

// Runs the built program with the registry over the given roots; *err gets
// its standard error when asked for.
std::string runProgram(const std::string &roots, int *status, const std::string &args = "",
                       std::string *err = nullptr)
{
    // The child started by popen inherits this process's environment, so it sees these roots; the
    // variable stays set after the call.
    setenv("LS_APPLICATION_ROOTS", roots.c_str(), 1);
    TempDir t;
    const std::string errFile = t / "err";
    // Paths are single-quoted so spaces survive the shell, but `args` goes in unquoted, so "--
    // --help" reaches the program as two arguments.
    FILE *p = popen(
        ("'" BREVANE_BINARY_DIR "/bin/locate-host' " + args + " 2>'" + errFile + "'").c_str(), "r");
    std::string out;
    char buf[4096];
    std::size_t n;
    // Reads to end of file; if popen failed, `p` is null, the loop is skipped and the output is
    // empty.
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // pclose gives the wait status: a normal exit with 2 yields 2, while a failed pclose or a
    // death by signal yields -1.
    const int raw = p ? pclose(p) : -1;
    *status = raw >= 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (err)
        *err = read_file(errFile);
    return out;
}

// A folder with Contents/Info.plist, so it has the shape of an application bundle; mkdir -p makes
// every missing parent, such as "Eudora 6".
void makeApp(const TempDir &t, const std::string &path)
{
    ASSERT_EQ(std::system(("mkdir -p '" + (t / path) + "/Contents'").c_str()), 0);
    t.write(path + "/Contents/Info.plist", "<plist/>");
}

} // namespace

TEST(LocateHost, PrintsOnlyPathsEndingInEudoraApp)
{
    // A path of over a thousand characters: the expected output leaves it out.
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
    // Only the case-sensitive suffix counts, so "eudora.app" and "Eudora.app.bak" drop out and
    // "MyEudora.app" stays; the trailing slash is gone, %20 becomes a space, the non-ASCII path is
    // skipped, and input order is kept.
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
    std::string err;
    // The first root does not exist and must be passed over quietly; "--" alone ends the options
    // with no argument after it.
    std::string out = runProgram("/nonexistent:" + (t / "Applications"), &status, "--", &err);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "");
    std::string apps = t / "Applications";
    // "Eudora 6" comes before "Eudora.app", as in byte order, where a space (0x20) sorts below a
    // dot (0x2E).
    EXPECT_EQ(out,
              apps + "/Eudora 6/Eudora.app\n" + apps + "/Eudora.app\n" + apps + "/MyEudora.app\n");
}

TEST(LocateHost, UnlistableRegistryPrintsNothingAndSucceeds)
{
    int status = -1;
    // With no root that can be listed, there is no output and the exit is still 0.
    EXPECT_EQ(runProgram("/nonexistent/a:/nonexistent/b", &status), "");
    EXPECT_EQ(status, 0);
}

TEST(LocateHost, FindingNothingSaysWhichFoldersWereSearched)
{
    TempDir t;
    makeApp(t, "Applications/Other.app");
    std::string err;
    int status = -1;
    const std::string roots = "/nonexistent/a:" + (t / "Applications");
    EXPECT_EQ(runProgram(roots, &status, "", &err), "");
    EXPECT_EQ(status, 0);
    // The message repeats the variable's value verbatim, missing folders included.
    EXPECT_EQ(err, "locate-host: no Eudora.app found below the folders of LS_APPLICATION_ROOTS (" +
                       roots + ")\n");
}

TEST(LocateHost, CommandLine)
{
    const struct {
        const char *name;
        const char *args;
        int status;
        // Expected prefixes, checked with rfind(x, 0) == 0, which holds only when the text starts
        // with x.
        const char *out; // its beginning
        const char *err; // its beginning
    } cases[] = {
        {"-h", "-h", 0, "usage: locate-host", ""},
        {"--help", "--help", 0, "usage: locate-host", ""},
        {"help after --", "-- --help", 2, "",
         "locate-host: unexpected argument \"--help\"\nusage: "},
        {"an argument", "Eudora", 2, "", "locate-host: unexpected argument \"Eudora\"\nusage: "},
        {"an unknown option", "-x", 2, "", "locate-host: unexpected argument \"-x\"\nusage: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        int status = -1;
        // A single missing root, so only the command line decides what is printed.
        const std::string out = runProgram("/nonexistent", &status, c.args, &err);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
        EXPECT_EQ(err.rfind(c.err, 0), 0u) << err;
        // An empty prefix matches any text, so an empty expectation is checked as exactly empty.
        if (!*c.err) {
            EXPECT_EQ(err, "");
        }
        if (!*c.out) {
            EXPECT_EQ(out, "");
        }
    }
}

TEST(LocateHost, TheRegistrysDefaultFoldersAreNamed)
{
    // HOME is fixed so the second default folder is known.
    setenv("HOME", "/home/ann", 1);
    // Set but naming no folder, the variable counts as unset.
    for (const char *roots : {static_cast<const char *>(nullptr), "", ":"}) {
        // Three cases: unset, empty, and a lone colon, which names no folder.
        if (roots)
            setenv("LS_APPLICATION_ROOTS", roots, 1);
        else
            unsetenv("LS_APPLICATION_ROOTS");
        EXPECT_EQ(registry_folders(), "/Applications or /home/ann/Applications")
            << (roots ? roots : "unset");
    }
}

// A folder given with a slash at its end gives paths without a doubled one.
TEST(LocateHost, AFolderEndingInASlashGivesPlainPaths)
{
    TempDir t;
    makeApp(t, "Applications/sub/Eudora.app");
    int status = -1;
    std::string err;
    // The root keeps its trailing slash, yet the expected path has a single one before "sub".
    EXPECT_EQ(runProgram(t / "Applications/", &status, "", &err),
              (t / "Applications") + "/sub/Eudora.app\n");
    EXPECT_EQ(err, "");
}
