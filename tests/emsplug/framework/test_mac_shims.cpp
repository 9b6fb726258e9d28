// The Windows-named shims on the stand-in platform, and the Mac OS X helpers.

#include "CaseName.h"
#include "RecordingPlugin.h"
#include "mac_shims.h"
#include "win_ems.h"

#include <LaunchServices/LaunchServices.h>
#include <Standin/Alerts.h>
#include <Standin/Opener.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

// One MessageBox call: the flags it gets, and the alert request and answer expected from them.
struct AlertCase {
    const char *name;
    unsigned int flags;
    // The alert kind MessageBox is expected to choose from the flags.
    AlertType kind;
    std::vector<std::string> buttons;
    DialogItemIndex defaultItem;
    DialogItemIndex hit; // 0: the alert's default item
    // The ID code MessageBox must return for the item hit.
    int expected;
};

// Rows that differ only by 0x100 expect the default item to move from 1 to 2, so with hit 0 they
// answer the second button: IDNO or IDCANCEL. The last row expects flags whose buttons are not
// listed to fall back to one OK button.
const AlertCase kAlertCases[] = {
    {"note_yes_no_yes", 0x24, kAlertNoteAlert, {"Yes", "No"}, 1, 1, IDYES},
    {"note_yes_no_no", 0x24, kAlertNoteAlert, {"Yes", "No"}, 1, 2, IDNO},
    {"yes_no_second_default", 0x124, kAlertNoteAlert, {"Yes", "No"}, 2, 0, IDNO},
    {"stop_ok_cancel", 0x11, kAlertStopAlert, {"OK", "Cancel"}, 1, 2, IDCANCEL},
    {"ok_cancel_second_default", 0x111, kAlertStopAlert, {"OK", "Cancel"}, 2, 0, IDCANCEL},
    {"stop_ok", 0x10, kAlertStopAlert, {"OK"}, 1, 0, IDOK},
    {"caution_ok", 0x30, kAlertCautionAlert, {"OK"}, 1, 0, IDOK},
    {"information_ok", 0x40, kAlertNoteAlert, {"OK"}, 1, 0, IDOK},
    {"no_icon_plain", 0x00, kAlertPlainAlert, {"OK"}, 1, 0, IDOK},
    {"unknown_icon_plain", 0x50, kAlertPlainAlert, {"OK"}, 1, 0, IDOK},
    {"unlisted_buttons_are_ok", 0x32, kAlertCautionAlert, {"OK"}, 1, 0, IDOK},
};

using table_case::operator<<;

class MessageBoxAlert : public ::testing::TestWithParam<AlertCase>
{
};

TEST_P(MessageBoxAlert, FlagsGiveKindButtonsAndAnswer)
{
    const AlertCase &c = GetParam();
    standin::AlertRequest seen;
    // The hook records the request MessageBox built and plays the user's choice: the case's item,
    // or the request's own default item when hit is 0.
    standin::setAlertResponder([&](const standin::AlertRequest &r) {
        seen = r;
        return c.hit ? c.hit : r.defaultItem;
    });
    // Trace for "note_yes_no_no": item 2 is hit, the second button "No", so MessageBox returns
    // IDNO.
    EXPECT_EQ(c.expected, MessageBox(0, "Restart Eudora?", "Brevane", c.flags));
    EXPECT_EQ(c.kind, seen.kind);
    std::vector<std::string> texts;
    for (const standin::AlertButton &b : seen.buttons)
        texts.push_back(b.text);
    EXPECT_EQ(c.buttons, texts);
    EXPECT_EQ(c.defaultItem, seen.defaultItem);
    EXPECT_EQ("Restart Eudora?", seen.message); // the caption is not among the texts
    EXPECT_EQ("Brevane", seen.title);           // it titles the alert's window
}

INSTANTIATE_TEST_SUITE_P(Table, MessageBoxAlert, ::testing::ValuesIn(kAlertCases), CaseName());

TEST(MessageBoxShim, TextIsMacRomanAndAFailedRunAnswersMinusOne)
{
    std::string message;
    standin::setAlertResponder([&](const standin::AlertRequest &r) {
        message = r.message;
        // The only button is OK, so item 3 matches nothing, and MessageBox answers -1.
        return DialogItemIndex(3); // no such button
    });
    EXPECT_EQ(-1, MessageBox(0, "caf\x8e", "Brevane", MB_OK));
    // The caller's single high byte is expected to reach the alert as the two-byte UTF-8 sequence
    // shown, so the text is converted before it is handed on.
    EXPECT_EQ("caf\xc3\xa9", message);
}

// Each call's answer: the text read, or null.
struct CrCase {
    const char *name;
    // Built with explicit lengths so that embedded NUL and CR bytes are kept.
    std::string input;
    // The size passed to fgets_cr on every call.
    int n;
    std::vector<const char *> lines;
};

// Traces: with n=2 each call has room for one byte plus the terminator, so "ab\rcd" comes back as
// a, b, a line feed, c, d, then null. With n=4, "abcdef" gives "abc" then "def". LF does not end a
// line, so "a\nb\r" arrives whole, its CR turned into LF.
const CrCase kCrCases[] = {
    {"cr_ends_line_as_lf", std::string("ab\rcd", 5), 10, {"ab\n", "cd", nullptr}},
    {"one_character_per_call", std::string("ab\rcd", 5), 2, {"a", "b", "\n", "c", "d", nullptr}},
    {"lf_is_ordinary", std::string("a\nb\r", 4), 10, {"a\nb\n", nullptr}},
    {"cut_at_n_minus_one", std::string("abcdef", 6), 4, {"abc", "def", nullptr}},
    {"empty_line", std::string("\r\rx", 3), 10, {"\n", "\n", "x", nullptr}},
    {"empty_input", std::string(), 10, {nullptr}},
    {"nul_and_high_bytes", std::string("\xff\0\r", 3), 10, {"\xff", nullptr}},
};

class FgetsCr : public ::testing::TestWithParam<CrCase>
{
};

TEST_P(FgetsCr, ReadsCrTerminatedLines)
{
    const CrCase &c = GetParam();
    std::string data = c.input;
    // For empty input, the stream is replaced by a one-byte "w+b" stream; it starts empty, so the
    // first read meets end of file.
    FILE *f = fmemopen(data.empty() ? nullptr : &data[0], data.size(), "rb");
    if (data.empty())
        f = fmemopen(nullptr, 1, "w+b");
    ASSERT_NE(nullptr, f);
    // 16 bytes exceeds the largest n in the table, which is 10.
    char buf[16];
    for (const char *expected : c.lines) {
        char *got = fgets_cr(buf, c.n, f);
        if (!expected) {
            EXPECT_EQ(nullptr, got);
        } else {
            // Like fgets, a successful read returns the buffer it filled.
            ASSERT_EQ(buf, got);
            EXPECT_STREQ(expected, buf);
        }
    }
    fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Table, FgetsCr, ::testing::ValuesIn(kCrCases), CaseName());

// n=0 gives null. n=1 returns buf holding only a terminator and consumes nothing, so the next call
// with n=4 still reads all of "abc".
TEST(FgetsCrBounds, SizesBelowTwo)
{
    char data[] = "abc";
    FILE *f = fmemopen(data, 3, "rb");
    ASSERT_NE(nullptr, f);
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(nullptr, fgets_cr(buf, 0, f));
    EXPECT_EQ(buf, fgets_cr(buf, 1, f));
    EXPECT_STREQ("", buf);
    EXPECT_STREQ("abc", fgets_cr(buf, 4, f)); // nothing was consumed
    fclose(f);
}

class ShimFiles : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    // Members are built in declaration order, so tmp exists before root reads its path.
    std::string root = tmp.path().toStdString();

    static void put(const std::string &path, const std::string &bytes)
    {
        // The temporary stream is flushed and closed at the end of the full expression, so the
        // file is complete on return.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void mkpath(const std::string &rel) const
    {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root + "/" + rel)));
    }
};

// The http address and the existing file reach the hook. The missing file, the javascript: scheme
// and the empty target are refused with a nonzero answer before reaching it, so exactly two
// targets are recorded.
TEST_F(ShimFiles, ShellExecuteHandsAddressesAndFilesToTheOpener)
{
    std::vector<std::string> opened;
    standin::setOpenerHook([&](const std::string &target) {
        opened.push_back(target);
        return 0;
    });
    const std::string page = "https://www.brevane.example/support.html";
    EXPECT_EQ(0, ShellExecute(0, "open", page.c_str(), nullptr, nullptr, 0));
    const std::string file = root + "/help.html";
    put(file, "<p>");
    EXPECT_EQ(0, ShellExecute(0, "open", file.c_str(), nullptr, nullptr, 0));
    EXPECT_NE(0, ShellExecute(0, "open", (root + "/missing.html").c_str(), nullptr, nullptr, 0));
    EXPECT_NE(0, ShellExecute(0, "open", "javascript:alert(1)", nullptr, nullptr, 0));
    EXPECT_NE(0, ShellExecute(0, "open", "", nullptr, nullptr, 0));
    ASSERT_EQ(2u, opened.size());
    EXPECT_EQ(page, opened[0]);
    // Only the file's name is checked, so the form of the path handed on is left open.
    EXPECT_NE(std::string::npos, opened[1].find("help.html"));
}

TEST_F(ShimFiles, AnAddressNotOpenedIsToldWithWhereAndWhy)
{
    // Collects the plug-in's log lines for the joined_log check.
    RecordingPlugin plugin;
    const std::string page = "https://www.brevane.example/help-3.0.html#settings";
    // A folder of programs without xdg-open, and one whose xdg-open cannot run.
    mkpath("bin-none");
    mkpath("bin-broken");
    // The script has no execute bit, so it exists on PATH but cannot be started.
    put(root + "/bin-broken/xdg-open", "#!/bin/sh\n"); // not executable
    struct Case {
        const char *name;
        std::string path; // PATH for the opener
        // The hook returns this value as the opener's result.
        int hookAnswer;   // -1: no hook, xdg-open itself
        std::string target;
        std::string why; // empty: opened, nothing told
    } cases[] = {
        {"no xdg-open", root + "/bin-none", -1, page,
         "xdg-open, the system's opener, is not on PATH"},
        {"xdg-open cannot run", root + "/bin-broken", -1, page,
         "xdg-open could not be started: Permission denied"},
        {"opener refuses", "", 1, page, "the opener refused it"},
        {"not an address", "", 0, "javascript:alert(1)",
         "only http and https addresses and existing files are opened"},
        {"opened", "", 0, page, ""},
    };
    // PATH is saved here and restored after every call at 478, so each case's PATH never outlives
    // its call.
    const std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
    for (const Case &c : cases) {
        plugin.lines.clear();
        if (c.hookAnswer >= 0)
            standin::setOpenerHook([&](const std::string &) { return c.hookAnswer; });
        else
            standin::setOpenerHook(nullptr);
        // An empty path in the table means the case runs with the saved PATH.
        setenv("PATH", c.path.empty() ? saved_path.c_str() : c.path.c_str(), 1);
        testing::internal::CaptureStderr();
        const int answer = ShellExecute(0, "open", c.target.c_str(), nullptr, nullptr, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        setenv("PATH", saved_path.c_str(), 1);
        // The launcher tells why; the plug-in's log has its answer.
        const std::string told =
            c.why.empty() ? "" : "Cannot open " + c.target + ": " + c.why + "\n";
        const std::string logged = c.why.empty() ? ""
                                                 : "Cannot open " + c.target + ": " +
                                                       std::to_string(kLSLaunchFailedErr) + "\n";
        EXPECT_EQ(answer, c.why.empty() ? 0 : kLSLaunchFailedErr) << c.name;
        EXPECT_EQ(told, err) << c.name;
        EXPECT_EQ(logged, plugin.joined_log()) << c.name;
    }
    standin::setOpenerHook(nullptr);
}

TEST_F(ShimFiles, ResolveAliasesReplacesEachAliasedComponent)
{
    mkpath("real/sub");
    put(root + "/real/sub/In", "x");
    // Symbolic links serve as the aliases. "alias" is a relative link to the folder "real", and
    // "In alias" is an absolute link to the file.
    ASSERT_EQ(0, symlink("real", (root + "/alias").c_str()));
    ASSERT_EQ(0, symlink((root + "/real/sub/In").c_str(), (root + "/real/sub/In alias").c_str()));

    struct {
        std::string in, out;
    } cases[] = {
        {root + "/alias/sub/In", root + "/real/sub/In"},
        {root + "/alias/sub/missing", root + "/real/sub/missing"},
        {root + "/real/sub/In alias", root + "/real/sub/In"},
        {root + "/real/sub/In", root + "/real/sub/In"},
        {root + "/nowhere/In", root + "/nowhere/In"},
        {"relative", "relative"},
    };
    for (const auto &c : cases) {
        std::string path = c.in;
        osx_resolve_aliases(path);
        EXPECT_EQ(c.out, path) << c.in;
    }
}

TEST_F(ShimFiles, PathToFsspecNeedsAnExistingPath)
{
    put(root + "/Mailbox", "");
    FSSpec spec;
    ASSERT_EQ(0, osx_path_to_fsspec((root + "/Mailbox").c_str(), &spec));
    // spec.name holds its length in byte 0 and the characters after it, so the name is read from
    // name+1 for name[0] bytes.
    EXPECT_EQ(std::string("Mailbox"),
              std::string(reinterpret_cast<char *>(spec.name + 1), spec.name[0]));
    EXPECT_EQ(-1, osx_path_to_fsspec((root + "/none").c_str(), &spec));
}

// Four bytes, most significant first; be32(20) gives 0, 0, 0, 20.
std::string be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

TEST_F(ShimFiles, LoadIconReadsTheBundlesIcnsAndLogsEachFailure)
{
    RecordingPlugin plugin;
    plugin.set_folders(root + "/config", root + "/Brevane.bundle");
    mkpath("Brevane.bundle/Contents/Resources");
    const std::string res = root + "/Brevane.bundle/Contents/Resources/";
    // The declared total, 20, equals the real size: the "icns" header of 4+4 bytes plus the
    // element, 12 bytes ("is32", its length, "abcd"). cut.icns declares 400 bytes but holds 20, so
    // reading it fails.
    put(res + "logo.icns", "icns" + be32(20) + "is32" + be32(12) + "abcd");
    put(res + "cut.icns", "icns" + be32(400) + "is32" + be32(12) + "abcd");

    EXPECT_NE(nullptr, LoadIcon(&plugin, "logo"));
    EXPECT_TRUE(plugin.lines.empty());

    EXPECT_EQ(nullptr, LoadIcon(&plugin, "missing"));
    EXPECT_EQ(nullptr, LoadIcon(&plugin, "cut"));
    ASSERT_EQ(2u, plugin.lines.size());
    // A missing file is logged as a failed path conversion. The short file is logged as a read
    // failure whose code starts with '-', and find returning 0 means the line begins with that
    // prefix.
    EXPECT_EQ("Cannot convert " + res + "missing.icns to an fsspec\n", plugin.lines[0]);
    EXPECT_EQ(0u, plugin.lines[1].find("Cannot read icon file " + res + "cut.icns: -"))
        << plugin.lines[1];
}

} // namespace
