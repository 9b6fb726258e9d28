/*
 * Checks the host's command-line parser against a table of argument lists, each giving the
 * expected success and, when parsing succeeds, the profile, bundle, host version, command and
 * number of command arguments. Further tests check that --help and --version are reported even
 * beside other options, which commands can run without the plug-in, where the default bundle lies
 * relative to the program, and how echo shortens and escapes typed text for messages. Tables run
 * case by case under SCOPED_TRACE, or as parameterised suites whose instances CaseName names.
 */
#include "HostCommand.h"
#include "HostOptions.h"

#include "CaseName.h"

#include <gtest/gtest.h>

namespace
{

// For cases where ok is false, the remaining fields are not checked.
struct Case {
    const char *name;
    std::vector<std::string> args;
    bool ok;
    const char *profile;
    const char *bundle;
    int version;
    const char *command;
    // The number of arguments that remain after the command.
    size_t argCount;
};

// Defaults are profile "./profile", an empty bundle and host version 7; versions 5 to 7 are
// accepted, while 4, 9 and "7x" are refused. A value after = is split at its first =, so
// "--bundle=b=c.bundle" gives "b=c.bundle". For "score a -- -- -b", only the first -- after the
// command is dropped, which leaves a, -- and -b: three arguments.
const Case kCases[] = {
    {"defaults", {"info"}, true, "./profile", "", 7, "info", 0},
    {"all options",
     {"--profile", "p", "--bundle", "b.bundle", "--host-version", "5", "score", "a", "b"},
     true,
     "p",
     "b.bundle",
     5,
     "score",
     2},
    {"init takes its folder", {"init", "here"}, true, "./profile", "", 7, "init", 1},
    {"-- ends the options", {"--profile", "p", "--", "info"}, true, "p", "", 7, "info", 0},
    {"values after =",
     {"--profile=p", "--bundle=b=c.bundle", "--host-version=6", "info"},
     true,
     "p",
     "b=c.bundle",
     6,
     "info",
     0},
    {"empty value after =", {"--profile=", "info"}, false, "", "", 0, "", 0},
    {"bad version after =", {"--host-version=9", "info"}, false, "", "", 0, "", 0},
    {"help takes no value", {"--help=yes"}, false, "", "", 0, "", 0},
    {"unknown option with =", {"--fast=1", "info"}, false, "", "", 0, "", 0},
    {"a single dash has no =", {"-p=x", "info"}, false, "", "", 0, "", 0},
    {"-- among the files is dropped once",
     {"score", "a", "--", "--", "-b"},
     true,
     "./profile",
     "",
     7,
     "score",
     3},
    {"-- leaves no files", {"score", "--"}, false, "", "", 0, "", 0},
    {"an option after --", {"--", "--profile", "p", "info"}, false, "", "", 0, "", 0},
    {"unknown short option", {"-x", "info"}, false, "", "", 0, "", 0},
    {"idle with ui", {"idle", "--ui"}, true, "./profile", "", 7, "idle", 1},
    {"import", {"import-mbox", "m.mbox", "Lists/Ham"}, true, "./profile", "", 7, "import-mbox", 2},
    {"no command", {"--profile", "p"}, false, "", "", 0, "", 0},
    {"option without value", {"--bundle"}, false, "", "", 0, "", 0},
    {"host version 4", {"--host-version", "4", "info"}, false, "", "", 0, "", 0},
    {"host version text", {"--host-version", "7x", "info"}, false, "", "", 0, "", 0},
    {"unknown option", {"--fast", "1", "info"}, false, "", "", 0, "", 0},
    {"unknown command", {"frobnicate"}, false, "", "", 0, "", 0},
    {"score without files", {"score"}, false, "", "", 0, "", 0},
    {"menu takes one name", {"menu", "a", "b"}, false, "", "", 0, "", 0},
    {"idle takes only --ui", {"idle", "now"}, false, "", "", 0, "", 0},
    {"init without folder", {"init"}, false, "", "", 0, "", 0},
    {"empty profile", {"--profile", "", "info"}, false, "", "", 0, "", 0},
};

TEST(HostOptions, ParsesTheCommandLine)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const HostOptions options = HostOptions::parse(c.args);
        // ASSERT ends the test at the first case whose success differs, and prints the parser's
        // error.
        ASSERT_EQ(options.ok(), c.ok) << options.error();
        if (!c.ok) {
            // Every refusal carries a message.
            EXPECT_FALSE(options.error().empty());
            continue;
        }
        EXPECT_EQ(options.profile(), c.profile);
        EXPECT_EQ(options.bundle(), c.bundle);
        EXPECT_EQ(options.hostVersion(), c.version);
        EXPECT_EQ(options.command(), c.command);
        EXPECT_EQ(options.args().size(), c.argCount);
    }
}

TEST(HostOptions, HelpAsksOnlyForTheUsage)
{
    // Help is reported whether it comes first, after another option or before a command, and the
    // parse still counts as ok.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--help"},
                                                 {"-h"},
                                                 {"--profile", "p", "--help"},
                                                 {"--help", "info"}}) {
        const HostOptions options = HostOptions::parse(args);
        EXPECT_TRUE(options.help()) << args.size();
        EXPECT_TRUE(options.ok()) << options.error();
    }
    EXPECT_FALSE(HostOptions::parse({"info"}).help());
    // A lone "--bundle" without its value is an error, not a request for help.
    EXPECT_FALSE(HostOptions::parse({"--bundle"}).help());
}

TEST(HostOptions, VersionAsksOnlyForTheVersionLine)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--version"}, {"--profile", "p", "--version"}}) {
        const HostOptions options = HostOptions::parse(args);
        EXPECT_TRUE(options.version()) << args.size();
        EXPECT_TRUE(options.ok()) << options.error();
        // Asking for the version does not also ask for help.
        EXPECT_FALSE(options.help());
    }
    EXPECT_FALSE(HostOptions::parse({"info"}).version());
}

TEST(HostOptions, OnlyProfileCommandsRunWithoutThePlugin)
{
    // find's result is dereferenced directly, so each name listed here must be a command that find
    // knows.
    EXPECT_FALSE(HostCommand::find("init")->needsPlugin());
    EXPECT_FALSE(HostCommand::find("import-mbox")->needsPlugin());
    for (const char *command : {"info", "score", "arrive", "junk", "notjunk", "menu", "settings",
                                "attach", "idle", "session"})
        EXPECT_TRUE(HostCommand::find(command)->needsPlugin()) << command;
}

} // namespace

#include "HostProgram.h"

namespace
{

TEST(HostOptions, TheDefaultBundleIsBuiltBesideTheProgram)
{
    // The bundle path replaces the program's bin folder with a stage folder beside it, in the same
    // build folder.
    EXPECT_EQ(HostProgram::defaultBundle("/x/build/bin/ems-host"), "/x/build/stage/Brevane.bundle");
}

// What a person typed comes back in a message whole while it is short, else
// cut at a character's start and marked as cut; control bytes come back as
// escapes, so that the message stays one line that moves no terminal.
struct EchoCase {
    // The case name, used by CaseName to name the instance.
    const char *name;
    std::string text;
    // The text echo must return: at most 64 input bytes are kept, with escapes and "..." added.
    std::string echoed;
};

// For "CutBeforeATwoByteCharacter", 63 + 2 + 1 = 66 bytes is over 64, and a cut at 64 would split
// the character, so the cut falls back to 63. The four-byte case cuts at 62 the same way. The cut
// counts input bytes before escaping: a newline at byte 64 is kept and shown as two characters,
// while control bytes past 64 are dropped. A backslash is not escaped.
const EchoCase kEchoCases[] = {
    {"Short", "frobnicate", "frobnicate"},
    {"AtTheLength", std::string(64, 'a'), std::string(64, 'a')},
    {"OnePast", std::string(65, 'a'), std::string(64, 'a') + "..."},
    {"HundredMegabytesWorth", std::string(100000, 'a'), std::string(64, 'a') + "..."},
    {"CutBeforeATwoByteCharacter", std::string(63, 'a') + "\xc3\xa9z",
     std::string(63, 'a') + "..."},
    {"CutBeforeAFourByteCharacter", std::string(62, 'a') + "\xf0\x9f\x98\x80z",
     std::string(62, 'a') + "..."},
    {"Latin1BytesCutWithinThreeBytes", std::string(70, '\xe9'), std::string(64, '\xe9') + "..."},
    {"Latin1ContinuationLikeBytes", std::string(70, '\xa9'), std::string(61, '\xa9') + "..."},
    // A control byte would end the line or drive the terminal: it is shown, not sent.
    {"LineFeedShownNotSent", "bad\ncommand", "bad\\ncommand"},
    {"CarriageReturnAndTab", "a\rb\tc", "a\\rb\\tc"},
    {"TerminalEscape", "\x1b[2Jred", "\\x1b[2Jred"},
    {"NulAndDelete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
    {"ControlBytesPastTheCutDropped", std::string(64, 'a') + "\n\n", std::string(64, 'a') + "..."},
    {"ControlBytesAtTheCutShown", std::string(63, 'a') + "\n" + "zz",
     std::string(63, 'a') + "\\n..."},
    {"BackslashAsItStands", "a\\nb", "a\\nb"},
};

using table_case::operator<<;

// Has no body of its own; the cases come from the instantiation below.
class HostOptionsEcho : public ::testing::TestWithParam<EchoCase>
{
};

TEST_P(HostOptionsEcho, CutsToALineAPersonCanRead)
{
    EXPECT_EQ(HostOptions::echo(GetParam().text), GetParam().echoed);
}

INSTANTIATE_TEST_SUITE_P(Table, HostOptionsEcho, ::testing::ValuesIn(kEchoCases), CaseName());

} // namespace
