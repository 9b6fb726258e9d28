// CoreFoundation: strings, arrays, URLs, bundles.
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../../platform/src/Bundles.h"

namespace
{

// Converts s into a buffer of size bytes and returns only the text before the first NUL. A refused
// conversion comes back as the marker "<failed>", which the case tables compare against. A
// conversion is refused when the buffer is too small or the target encoding cannot hold a
// character.
std::string cString(CFStringRef s, CFStringEncoding enc, CFIndex size = 1024)
{
    std::string buf(std::size_t(size), '\0');
    if (!CFStringGetCString(s, &buf[0], size, enc))
        return "<failed>";
    return buf.c_str();
}

std::string pathOf(CFURLRef url)
{
    CFStringRef p = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    std::string s = p ? cString(p, kCFStringEncodingUTF8) : "<none>";
    CFRelease(p);
    return s;
}

CFURLRef urlFromText(const std::string &text)
{
    // Builds the URL from the UTF-8 bytes of text with no base URL, so the text is parsed exactly
    // as written.
    return CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text.data()),
                                CFIndex(text.size()), kCFStringEncodingUTF8, nullptr);
}

} // namespace

TEST(CFStrings, EncodingsInAndOut)
{
    struct Case {
        const char *bytes;
        CFStringEncoding in;
        CFStringEncoding out;
        const char *expected; // "<null>": not made; "<failed>": not converted
    } cases[] = {
        {"Eudora.app", kCFStringEncodingASCII, kCFStringEncodingASCII, "Eudora.app"},
        {"caf\x8E", kCFStringEncodingMacRoman, kCFStringEncodingUTF8, "caf\u00E9"},
        {"caf\u00E9", kCFStringEncodingUTF8, kCFStringEncodingMacRoman, "caf\x8E"},
        {"caf\u00E9", kCFStringEncodingUTF8, kCFStringEncodingASCII, "<failed>"},
        {"\u4E2D", kCFStringEncodingUTF8, kCFStringEncodingMacRoman, "<failed>"},
        {"caf\x8E", kCFStringEncodingASCII, kCFStringEncodingASCII, "<null>"},
        {"\xC3(", kCFStringEncodingUTF8, kCFStringEncodingUTF8, "<null>"},
        {"x", 0x0201, kCFStringEncodingUTF8, "<null>"}, // an encoding the stand-in lacks
    };
    // Each case first creates a string from bytes read as encoding in. Creation fails for UTF-8
    // that does not decode, such as "\xC3(", and for a byte above 0x7F claimed as ASCII. A failed
    // creation is reported as "<null>"; otherwise the string is converted to encoding out.
    for (const Case &c : cases) {
        CFStringRef s = CFStringCreateWithCString(nullptr, c.bytes, c.in);
        EXPECT_EQ(s ? cString(s, c.out) : "<null>", c.expected) << c.bytes;
        CFRelease(s);
    }
}

TEST(CFStrings, GetCStringNeedsRoomForTheNul)
{
    CFStringRef s = CFSTR("abcd");
    // Size 5 holds the four characters plus the NUL, so this copy succeeds where the 4-byte buffer
    // below fails.
    EXPECT_EQ(cString(s, kCFStringEncodingASCII, 5), "abcd");
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_FALSE(CFStringGetCString(s, buf, 4, kCFStringEncodingASCII));
    // On failure only the first byte is set to NUL; buf[3] keeping 'x' shows nothing else was
    // written.
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[3], 'x'); // nothing written past the text's failed copy
    // Length counts UTF-16 units: the accented e is one unit, and the emoji outside the Basic
    // Multilingual Plane is a surrogate pair, giving 3.
    EXPECT_EQ(CFStringGetLength(CFSTR("\u00E9\U0001F600")), 3);
    // Two CFSTR uses of the same literal give the same object, so the references compare equal.
    EXPECT_EQ(CFSTR("abcd"), s);
}

TEST(CFArrays, RetainTheirValuesAndReleaseThemWithTheArray)
{
    CFStringRef s = CFStringCreateWithCString(nullptr, "v", kCFStringEncodingASCII);
    const void *values[] = {s, s};
    CFArrayRef a = CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks);
    // The count of 3 is the creation's one plus one retain per array slot, because
    // kCFTypeArrayCallBacks retains each value, even the same value placed twice.
    EXPECT_EQ(CFGetRetainCount(s), 3);
    EXPECT_EQ(CFArrayGetCount(a), 2);
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 1), s);
    // Indexes outside 0..count-1 yield nullptr instead of reading past the array.
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 2), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(a, -1), nullptr);
    CFRelease(a);
    // Releasing the array drops both of its retains, which leaves only the creator's reference.
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s);
    CFRelease(nullptr);
}

TEST(CFURLs, FileSystemPaths)
{
    struct Case {
        const char *text;
        const char *path;
    } cases[] = {
        {"file:///Applications/Eudora%206/Eudora.app/", "/Applications/Eudora 6/Eudora.app"},
        {"file://localhost/tmp", "/tmp"},
        {"file:///", "/"},
        {"http://example.com/help.html?x#y", "/help.html"},
        {"http://example.com", "<none>"},
        {"file://otherhost/tmp", "<none>"},
        {"mailto:", "<none>"},
        {"file:///bad%zzescape", "<none>"},
    };
    for (const Case &c : cases) {
        CFURLRef u = urlFromText(c.text);
        ASSERT_NE(u, nullptr) << c.text;
        EXPECT_EQ(pathOf(u), c.path) << c.text;
        UInt8 buf[1024];
        // The file-system representation succeeds exactly when a path came back above, so the two
        // calls agree case by case.
        EXPECT_EQ(bool(CFURLGetFileSystemRepresentation(u, true, buf, sizeof buf)),
                  std::string(c.path) != "<none>");
        CFRelease(u);
    }
    CFURLRef dir =
        CFURLCreateWithFileSystemPath(nullptr, CFSTR("/a b/c.app"), kCFURLPOSIXPathStyle, true);
    EXPECT_EQ(pathOf(dir), "/a b/c.app");
    // The string form percent-encodes the space and ends in a slash, because the URL was made with
    // isDirectory true.
    EXPECT_EQ(cString(CFURLGetString(dir), kCFStringEncodingUTF8), "file:///a%20b/c.app/");
    UInt8 small[5];
    // Five bytes cannot hold "/a b/c.app" and its NUL, so the call reports failure.
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(dir, true, small, sizeof small));
    CFRelease(dir);
}

TEST(CFBundles, BundleOfALoadedModuleByIdentifier)
{
    CFStringRef id = CFSTR("org.brevane.platform-fixture");
    // Before the fixture module is loaded, no bundle carries this identifier. The later lookup
    // therefore depends on dlopen having registered the bundle.
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(id), nullptr);
    void *module = dlopen(PLATFORM_FIXTURE_MODULE, RTLD_NOW);
    ASSERT_NE(module, nullptr) << dlerror();
    CFBundleRef b = CFBundleGetBundleWithIdentifier(id);
    ASSERT_NE(b, nullptr);
    // This compares pointers, so the bundle must hand back the very CFSTR object it was looked up
    // by.
    EXPECT_EQ(CFBundleGetIdentifier(b), id);
    CFURLRef url = CFBundleCopyBundleURL(b);
    EXPECT_EQ(pathOf(url), PLATFORM_FIXTURE_BUNDLE);
    CFRelease(url);
    // An identifier that no loaded module carries still gives null.
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.brevane.other")), nullptr);
}

TEST(CFBundles, MainBundleIsTheProgramsFolderOutsideAnApp)
{
    char exe[4096];
    // readlink does not NUL-terminate, so one byte is left spare and the result is built from n
    // bytes.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string folder(exe, std::size_t(n));
    // Erasing from the last '/' drops the file name: "/x/tests/run" becomes "/x/tests".
    folder.erase(folder.rfind('/'));
    CFURLRef url = CFBundleCopyBundleURL(CFBundleGetMainBundle());
    UInt8 buf[1024];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, buf, sizeof buf));
    // For a program that is not inside an app, the main bundle's URL is the folder of its
    // executable.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf)), folder);
    CFRelease(url);
}

TEST(CFBundles, EnclosingBundleNeedsItsInfoPlist)
{
    // mkdtemp replaces the X's in place and creates a fresh, empty directory.
    char tmpl[] = "/tmp/platform-bundle-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    // Builds two .app trees with Contents/MacOS folders; only the first gets a
    // Contents/Info.plist.
    ASSERT_EQ(std::system(("mkdir -p '" + root + "/Eudora.app/Contents/MacOS' '" + root +
                           "/Bare.app/Contents/MacOS' && touch '" + root +
                           "/Eudora.app/Contents/Info.plist'")
                              .c_str()),
              0);
    // enclosingBundle walks up from the executable to the folder ending in the suffix, and returns
    // it only when that folder's Contents/Info.plist exists.
    EXPECT_EQ(standin::enclosingBundle(root + "/Eudora.app/Contents/MacOS/Eudora", ".app"),
              root + "/Eudora.app");
    // Without an Info.plist the bare tree is not a bundle, and asking for ".bundle" finds no
    // folder with that suffix, so both calls give "".
    EXPECT_EQ(standin::enclosingBundle(root + "/Bare.app/Contents/MacOS/Bare", ".app"), "");
    EXPECT_EQ(standin::enclosingBundle(root + "/Eudora.app/Contents/MacOS/Eudora", ".bundle"), "");
    // Removes the whole temporary tree; the status is ignored because the expectations above are
    // already recorded.
    std::system(("rm -rf '" + root + "'").c_str());
}
