// The system's opener: what is handed on, and how.
#include <LaunchServices/LaunchServices.h>
#include <Standin/Opener.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include "TempDir.h"

using namespace standin;

TEST(Opener, OnlyWebAddressesAndExistingPathsAreHandedOn)
{
    TempDir t;
    // write returns the file's absolute path, which the expected handed-on values reuse.
    std::string page = t.write("help.html", "<p>");
    // A file named "-rf" exists so that the relative target passes the existence check.
    t.write("-rf", "");
    // The relative "-rf" resolves against this directory and is expected back as the absolute
    // t/-rf.
    ASSERT_EQ(chdir(t.path().c_str()), 0);
    struct Case {
        std::string target;
        bool accepted;
        std::string handedOn;
    } cases[] = {
        {"https://example.com/help-3.0.html#imap_help", true,
         "https://example.com/help-3.0.html#imap_help"},
        {"HTTP://example.com", true, "HTTP://example.com"},
        {page, true, page},
        {"file://" + page, true, page},
        {"file://localhost" + t.path() + "/help%2Ehtml", true, page},
        {"-rf", true, t / "-rf"}, // made absolute: never an option of the opener
        {"http://", false, ""},
        {"http://example.com/a b", false, ""},
        {"https://example.com/\n--help", false, ""},
        {"ftp://example.com/", false, ""},
        {"javascript:alert(1)", false, ""},
        {"mailto:x@example.com", false, ""},
        {t / "missing.html", false, ""},
        {"file://otherhost" + page, false, ""},
        {"file://" + t.path() + "/help%00.html", false, ""},
        {"", false, ""},
    };
    std::vector<std::string> opened;
    // The hook records each target and returns 0, so no real opener runs and an accepted target
    // makes openTarget return 0.
    setOpenerHook([&](const std::string &target) {
        opened.push_back(target);
        return 0;
    });
    for (const Case &c : cases) {
        opened.clear();
        // An accepted target must be handed on exactly once, in the expected form. A file URL is
        // reduced to its path, and %2E is decoded to a dot. A refused target hands on nothing.
        EXPECT_EQ(openTarget(c.target) == 0, c.accepted) << c.target;
        EXPECT_EQ(opened,
                  c.accepted ? std::vector<std::string>{c.handedOn} : std::vector<std::string>{})
            << c.target;
    }
    // Clears the hook so later tests do not record into a vector that no longer exists.
    setOpenerHook(nullptr);
}

TEST(Opener, LaunchServicesOpensThroughTheOpener)
{
    std::string opened;
    setOpenerHook([&](const std::string &target) {
        opened = target;
        return 0;
    });
    const std::string url = "https://example.com/";
    CFURLRef u = CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(url.data()),
                                      CFIndex(url.size()), kCFStringEncodingUTF8, nullptr);
    EXPECT_EQ(LSOpenCFURLRef(u, nullptr), noErr);
    EXPECT_EQ(opened, url);
    CFRelease(u);
    // A hook returning nonzero stands for an opener that fails. LSOpenCFURLRef is expected to turn
    // that into kLSLaunchFailedErr.
    setOpenerHook([](const std::string &) { return 1; });
    // "/" exists and is accepted, so the only failure left is the hook's 1.
    CFURLRef dir = CFURLCreateWithFileSystemPath(nullptr, CFSTR("/"), kCFURLPOSIXPathStyle, true);
    EXPECT_EQ(LSOpenCFURLRef(dir, nullptr), kLSLaunchFailedErr);
    CFRelease(dir);
    setOpenerHook(nullptr);
}
