// The plug-in's INI layer: value escaping, the defaults file, the read-back check.

#include "AsNobody.h"
#include "CaseName.h"
#include "FileSizeLimit.h"
#include "ReadFile.h"
#include "RecordingPlugin.h"
#include "WriteCounter.h"
#include "file_faults.h"
#include "settings_caps.h"
#include "win_ems.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace
{

class IniTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    std::string config = tmp.filePath(QStringLiteral("config")).toStdString();
    std::string install = tmp.filePath(QStringLiteral("install")).toStdString();
    RecordingPlugin plugin;

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config)));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(install + "/Brevane")));
        plugin.set_folders(config, install);
    }
    std::string ini() const { return config + "/Brevane.ini"; }
    std::string defaults() const { return install + "/Brevane/Default.ini"; }
    static void put(const std::string &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
};

struct EncodeCase {
    const char *name;
    const char *value;
    const char *stored;
};

const EncodeCase kEncodeCases[] = {
    {"letters_digits", "Abc123", "Abc123"},
    {"kept_punctuation", "a_b*c@d.e", "a_b*c@d.e"},
    {"space", "a b", "a%20b"},
    {"percent", "100%", "100%25"},
    {"equals", "x=y", "x%3dy"},
    {"high_byte", "caf\xe9", "caf%e9"},
    {"path", "/a-b/c", "%2fa%2db%2fc"},
    {"line_feed", "a\nb", "a%0ab"},
    {"empty", "", ""},
};

class IniEncoding : public IniTest, public ::testing::WithParamInterface<EncodeCase>
{
};

using table_case::operator<<;

TEST_P(IniEncoding, StoredEscapedAndReadBackUnchanged)
{
    const EncodeCase &c = GetParam();
    plugin.IniWrite("Settings", "key", c.value);
    EXPECT_EQ(std::string("[Settings]\nkey=") + c.stored + "\n", read_file(ini()));
    EXPECT_EQ(c.value, plugin.IniRead("Settings", "key", "dflt"));
    EXPECT_TRUE(plugin.failures.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, IniEncoding, ::testing::ValuesIn(kEncodeCases), CaseName());

struct DecodeCase {
    const char *name;
    const char *stored;
    const char *read;
};

// Only "%" with two hexadecimal digits is an escape; anything else is literal.
const DecodeCase kDecodeCases[] = {
    {"lower_hex", "%3d", "="},
    {"upper_hex", "%3D%4A", "=J"},
    {"trailing_percent", "100%", "100%"},
    {"one_digit_at_end", "a%2", "a%2"},
    {"letters_beyond_f", "%zz", "%zz"},
    {"second_not_hex", "%4g", "%4g"},
    {"first_not_hex", "%g4", "%g4"},
    {"percent_escape_then_digits", "%2541", "%41"},
};

class IniDecoding : public IniTest, public ::testing::WithParamInterface<DecodeCase>
{
};

TEST_P(IniDecoding, DecodesOnlyTwoHexDigits)
{
    const DecodeCase &c = GetParam();
    put(ini(), std::string("[S]\nk=") + c.stored + "\n");
    EXPECT_EQ(c.read, plugin.IniRead("S", "k", ""));
}

INSTANTIATE_TEST_SUITE_P(Table, IniDecoding, ::testing::ValuesIn(kDecodeCases), CaseName());

// A NUL, decoded or stored, is a byte of the value, never its end: the caller
// sees it and judges the value.
TEST_F(IniTest, ADecodedNulStaysInTheValue)
{
    using namespace std::string_literals;
    put(ini(), "[S]\nalone=%00\ninside=a%00b\ntwo=%00%00x\nstored=a\0b%00c\nstoredalone=\0\n"
               "storedfirst=\0x\n"s);
    EXPECT_EQ(std::string("\0", 1), plugin.IniRead("S", "alone", "default"));
    EXPECT_EQ(std::string("a\0b", 3), plugin.IniRead("S", "inside", "default"));
    EXPECT_EQ(std::string("\0\0x", 3), plugin.IniRead("S", "two", "default"));
    // A NUL byte stored as it is, as a hand edit or a damaged disk leaves it.
    EXPECT_EQ(std::string("a\0b\0c", 5), plugin.IniRead("S", "stored", "default"));
    EXPECT_EQ(std::string("\0", 1), plugin.IniRead("S", "storedalone", "default"));
    EXPECT_EQ(std::string("\0x", 2), plugin.IniRead("S", "storedfirst", "default"));
}

TEST_F(IniTest, MissingKeysComeFromTheDefaultsFile)
{
    put(ini(), "[S]\nhere=ini\nempty=\n");
    put(defaults(), "[S]\nhere=defaults\nonly=a%20default\nempty=defaults\n");
    EXPECT_EQ("ini", plugin.IniRead("S", "here", "x"));
    EXPECT_EQ("a default", plugin.IniRead("S", "only", "x"));
    EXPECT_EQ("", plugin.IniRead("S", "empty", "x"));
    // The caller's default is decoded like a stored value.
    EXPECT_EQ("100%", plugin.IniRead("S", "nowhere", "100%"));
    EXPECT_EQ("a b", plugin.IniRead("S", "nowhere", "a%20b"));

    // Buffers too small for the probe: an empty stored value also reads the defaults.
    char small[14];
    plugin.IniRead("S", "empty", "x", small, sizeof small);
    EXPECT_STREQ("defaults", small);
}

TEST_F(IniTest, NoIniFileReadsDefaultsOnly)
{
    put(defaults(), "[S]\nk=7\n");
    EXPECT_EQ(7, plugin.IniReadInt("S", "k", 3));
    EXPECT_EQ(3, plugin.IniReadInt("S", "other", 3));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(ini())));
}

TEST_F(IniTest, IntegersRoundTripWithSign)
{
    plugin.IniWrite("S", "n", -42);
    EXPECT_EQ("[S]\nn=%2d42\n", read_file(ini()));
    EXPECT_EQ(-42, plugin.IniReadInt("S", "n", 0));

    put(ini(), "[S]\nn=-5\nbad=abc\n");
    EXPECT_EQ(-5, plugin.IniReadInt("S", "n", 0));
    EXPECT_EQ(0, plugin.IniReadInt("S", "bad", 9));
}

// Every value within the caps reads back whole, in the worst escaping too; one
// stored longer than any the writer makes within them is cut, and its write's
// check, which reads it whole, still passes.
TEST_F(IniTest, StringReadTakesEveryValueWithinTheCapsWhole)
{
    using settings_caps::kMaxStoredValue;
    using settings_caps::kMaxValue;
    const struct {
        std::string value, read;
    } rows[] = {
        {std::string(kMaxValue, '\xff'), std::string(kMaxValue, '\xff')},
        {std::string(kMaxValue, '%'), std::string(kMaxValue, '%')},
        {std::string(kMaxValue, 'v'), std::string(kMaxValue, 'v')},
        {std::string(kMaxStoredValue, 'v'), std::string(kMaxStoredValue, 'v')},
        {std::string(kMaxStoredValue + 1, 'v'), std::string(kMaxStoredValue, 'v')},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.value.size());
        plugin.IniWrite("S", "long", row.value.c_str());
        EXPECT_TRUE(plugin.failures.empty());
        EXPECT_EQ(row.read, plugin.IniRead("S", "long", ""));
    }
}

TEST_F(IniTest, ExplicitFileIsWrittenInsteadOfTheIniFile)
{
    const std::string other = config + "/Other.ini";
    plugin.IniWrite("S", "k", "v", other.c_str());
    EXPECT_EQ("[S]\nk=v\n", read_file(other));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(ini())));
    EXPECT_EQ("v", plugin.IniRead("S", "k", "", other.c_str()));
}

TEST_F(IniTest, FailedWriteOfTheValueAlreadyThereOnlyLogs)
{
    put(defaults(), "[S]\nk=same\n");
    const std::string unwritable = config + "/missing/Brevane.ini";
    plugin.IniWrite("S", "k", "same", unwritable.c_str());
    EXPECT_NE(std::string::npos, plugin.joined_log().find("\tCannot write [S]k=same"));
    EXPECT_TRUE(plugin.failures.empty());
}

TEST_F(IniTest, SaveIniSettingsWritesTheDebugKeys)
{
    put(ini(), "[Settings]\nspam-thresh=80\n");
    plugin.set_debug(1, 42);
    plugin.SaveIniSettings();
    EXPECT_EQ("[Settings]\nspam-thresh=80\ndebug=1\ndebug-count=42\n", read_file(ini()));
    plugin.set_debug(0, 7);
    plugin.SaveIniSettings();
    EXPECT_EQ("[Settings]\nspam-thresh=80\ndebug=0\ndebug-count=7\n", read_file(ini()));
    EXPECT_TRUE(plugin.failures.empty());
}

// What a batch must keep of one write at a time: the escaping, the defaults
// file, the log line and the check failure of a write that does not read back.
struct Outcome {
    std::vector<std::string> reads, lines, failures;
    std::string ini;
};

class IniBatchTest : public IniTest
{
protected:
    Outcome scenario(bool batched)
    {
        put(ini(), "[S]\nold=1\n");
        put(defaults(), "[S]\nd=from%20defaults\nsame=same\n");
        plugin.lines.clear();
        plugin.failures.clear();
        const std::string unwritable = config + "/missing/Brevane.ini";
        Outcome o;
        {
            std::unique_ptr<EmsPlugin::IniBatch> batch;
            if (batched)
                batch.reset(new EmsPlugin::IniBatch(plugin));
            plugin.IniWrite("S", "k", "a b=c%\xe9");
            plugin.IniWrite("S", "n", -42);
            plugin.IniWrite("T", "k", "t");
            plugin.IniWrite("S", "k", "again, changed");
            plugin.IniWrite("S", "new", "new value", unwritable.c_str());
            plugin.IniWrite("S", "same", "same", unwritable.c_str());
            for (const char *key : {"k", "n", "d", "old", "nowhere"})
                o.reads.push_back(plugin.IniRead("S", key, "100%"));
            o.reads.push_back(plugin.IniRead("T", "k", ""));
        }
        o.lines = plugin.lines;
        o.failures = plugin.failures;
        o.ini = read_file(ini());
        return o;
    }
};

TEST_F(IniBatchTest, KeepsWhatOneWriteAtATimeDoes)
{
    const Outcome single = scenario(false);
    const Outcome batched = scenario(true);
    EXPECT_EQ(single.reads, batched.reads);
    EXPECT_EQ(
        (std::vector<std::string>{"again, changed", "-42", "from defaults", "1", "100%", "t"}),
        batched.reads);
    EXPECT_EQ(single.ini, batched.ini);
    EXPECT_EQ("[S]\nold=1\nk=again%2c%20changed\nn=%2d42\n\n[T]\nk=t\n", batched.ini);
    const std::string unwritable = config + "/missing/Brevane.ini";
    EXPECT_EQ(
        (std::vector<std::string>{"\tCannot write [S]new=new%20value to " + unwritable + ": 0\n",
                                  "\t\tNo such file or directory\n",
                                  "\tnot written: " + unwritable + ": No such file or directory\n",
                                  "\tCannot write [S]same=same to " + unwritable + ": 0\n",
                                  "\t\tNo such file or directory\n"}),
        single.lines);
    EXPECT_TRUE(single.failures.empty());
    // The batch tells of the file it could not write once, in words.
    EXPECT_EQ((std::vector<std::string>{"\tnot written: " + unwritable +
                                        ": No such file or directory\n"}),
              batched.lines);
    EXPECT_TRUE(batched.failures.empty());
    ASSERT_EQ(1u, plugin.boxes.size());
    EXPECT_NE(std::string::npos, plugin.boxes[0].find(unwritable));
}

TEST_F(IniBatchTest, WritesTheFileOnceWhateverTheNumberOfKeys)
{
    put(ini(), "[S]\nk=1\n");
    WriteCounter counter(config);
    ASSERT_TRUE(counter.ok());
    {
        EmsPlugin::IniBatch batch(plugin);
        EmsPlugin::IniBatch inner(plugin); // joins the outer batch
        for (int i = 0; i < 500; ++i)
            plugin.IniWrite("Rules", std::to_string(i).c_str(),
                            ("rule " + std::to_string(i)).c_str());
        EXPECT_EQ(0, counter.writes("Brevane.ini"));
    }
    EXPECT_EQ(1, counter.writes("Brevane.ini"));
    EXPECT_TRUE(plugin.failures.empty());
    EXPECT_EQ("rule 499", plugin.IniRead("Rules", "499", ""));

    // Values the file already holds: nothing is written.
    {
        EmsPlugin::IniBatch batch(plugin);
        plugin.IniWrite("S", "k", 1);
        plugin.IniWrite("Rules", "7", "rule 7");
    }
    EXPECT_EQ(0, counter.writes("Brevane.ini"));
    EXPECT_TRUE(plugin.failures.empty());
}

// A discarded batch writes nothing and checks nothing; one joined to it
// leaves the outer batch's writes alone.
TEST_F(IniBatchTest, DiscardedWritesLeaveTheFileAsItWas)
{
    put(ini(), "[S]\nk=1\n");
    WriteCounter counter(config);
    ASSERT_TRUE(counter.ok());
    {
        EmsPlugin::IniBatch batch(plugin);
        plugin.IniWrite("S", "k", 2);
        {
            EmsPlugin::IniBatch inner(plugin);
            plugin.IniWrite("S", "new", "x");
            inner.discard();
        }
        EXPECT_EQ(2, plugin.IniReadInt("S", "k", 0));
        batch.discard();
        EXPECT_EQ(1, plugin.IniReadInt("S", "k", 0)); // the file's again
    }
    EXPECT_EQ(0, counter.writes("Brevane.ini"));
    EXPECT_EQ("[S]\nk=1\n", read_file(ini()));
    EXPECT_TRUE(plugin.failures.empty());
    EXPECT_TRUE(plugin.lines.empty());
}

TEST_F(IniBatchTest, ReadBackComesFromTheDiskAfterTheWrite)
{
    // A file the batch cannot replace (a folder where the file is expected)
    // reads as empty: the values written do not read back, and the file is told.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ini())));
    {
        EmsPlugin::IniBatch batch(plugin);
        plugin.IniWrite("S", "k", "v");
        EXPECT_EQ("v", plugin.IniRead("S", "k", "")); // the batch's own copy
    }
    EXPECT_EQ((std::vector<std::string>{"\tnot written: " + ini() + ": Is a directory\n"}),
              plugin.lines);
    EXPECT_TRUE(plugin.failures.empty());
    EXPECT_EQ(1u, plugin.boxes.size());
}

// A save of many keys that the disk refuses is one log line naming the file and
// the reason and one notice, however many keys were lost; a later save that
// fails again is logged but not told again. The filter goes on working.
struct RefusedCase {
    const char *name;
    char place; // 'm' under a missing folder, 'd' a folder where the file is, 'r' read-only
    const char *reason;
    int keys;
};

const RefusedCase kRefusedCases[] = {
    {"missing_folder", 'm', "No such file or directory", 1},
    {"missing_folder_8000_rules", 'm', "No such file or directory", 8000},
    {"folder_where_the_file_is", 'd', "Is a directory", 8000},
    {"read_only_file", 'r', "Permission denied", 8000},
};

class IniBatchRefused : public IniTest, public ::testing::WithParamInterface<RefusedCase>
{
protected:
    std::string file() const
    {
        return GetParam().place == 'm' ? config + "/missing/Brevane.ini" : ini();
    }
    void save(int keys, const char *value)
    {
        EmsPlugin::IniBatch batch(plugin);
        for (int i = 0; i < keys; ++i)
            plugin.IniWrite("rules", std::to_string(i).c_str(), value, file().c_str());
    }
};

TEST_P(IniBatchRefused, OneLineAndOneNoticePerFailedSave)
{
    const RefusedCase &c = GetParam();
    if (c.place == 'd') {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ini())));
    } else if (c.place == 'r') {
        put(ini(), "[rules]\n");
        ASSERT_EQ(0, chmod(ini().c_str(), 0444));
    }
    const std::string line = "\tnot written: " + file() + ": " + c.reason + "\n";

    save(c.keys, "a rule");
    EXPECT_EQ(std::vector<std::string>{line}, plugin.lines);
    EXPECT_TRUE(plugin.failures.empty());
    ASSERT_EQ(1u, plugin.boxes.size());
    EXPECT_NE(std::string::npos, plugin.boxes[0].find(file()));
    EXPECT_NE(std::string::npos, plugin.boxes[0].find(c.reason));

    save(c.keys, "another rule");
    EXPECT_EQ((std::vector<std::string>{line, line}), plugin.lines);
    EXPECT_TRUE(plugin.failures.empty());
    EXPECT_EQ(1u, plugin.boxes.size());
}

INSTANTIATE_TEST_SUITE_P(Table, IniBatchRefused, ::testing::ValuesIn(kRefusedCases), CaseName());

// One write at a time that the system refuses, whatever the reason, at any
// time of the session: the old file stays, the log names the system's reason,
// the user hears once in words and the filter goes on. Only a write that
// reported success and reads back different is a failure.
struct RefusedWriteCase {
    const char *name;
    char place; // 'm' missing folder, 'd' folder, 'l' link loop, 'r' read-only, 'f' full disk
    const char *reason;
};

const RefusedWriteCase kRefusedWriteCases[] = {
    {"missing_folder", 'm', "No such file or directory"},
    {"folder_where_the_file_is", 'd', "Is a directory"},
    {"link_loop", 'l', "Too many levels of symbolic links"},
    {"read_only_file", 'r', "Permission denied"},
    // A file-size limit stands in for a full disk or a quota.
    {"full_disk", 'f', "File too large"},
};

class IniWriteRefused : public IniTest, public ::testing::WithParamInterface<RefusedWriteCase>
{
};

TEST_P(IniWriteRefused, IsToldNotReportedAsAFailure)
{
    const RefusedWriteCase &c = GetParam();
    const std::string file = c.place == 'm' ? config + "/missing/Brevane.ini" : ini();
    const std::string old_text = "[CRM114]\ntrained-ham=236647\n";
    if (c.place == 'd') {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ini())));
    } else if (c.place == 'l') {
        ASSERT_EQ(0, symlink("Brevane.ini", ini().c_str()));
    } else if (c.place != 'm') {
        put(ini(), old_text);
    }
    if (c.place == 'r') {
        ASSERT_EQ(0, chmod(ini().c_str(), 0444));
    }
    {
        std::unique_ptr<FileSizeLimit> full;
        if (c.place == 'f')
            full = std::make_unique<FileSizeLimit>(8);
        plugin.IniWrite("CRM114", "trained-ham", 395021, file.c_str());
        plugin.IniWrite("CRM114", "trained-spam", 1, file.c_str());
    }
    if (c.place == 'r' || c.place == 'f') {
        EXPECT_EQ(old_text, read_file(ini()));
        EXPECT_EQ(QStringList{QStringLiteral("Brevane.ini")},
                  QDir(QString::fromStdString(config)).entryList(QDir::Files | QDir::Hidden));
    }
    EXPECT_TRUE(plugin.failures.empty());
    ASSERT_EQ(6u, plugin.lines.size());
    EXPECT_EQ("\tCannot write [CRM114]trained-ham=395021 to " + file + ": 0\n", plugin.lines[0]);
    EXPECT_EQ("\t\t" + std::string(c.reason) + "\n", plugin.lines[1]);
    EXPECT_EQ("\tnot written: " + file + ": " + c.reason + "\n", plugin.lines[2]);
    ASSERT_EQ(1u, plugin.boxes.size());
    EXPECT_NE(std::string::npos, plugin.boxes[0].find(file + "\": " + c.reason)) << plugin.boxes[0];
    EXPECT_NE(std::string::npos, plugin.boxes[0].find("kept only until Eudora quits"));
}

// Once Eudora is quitting no later save can keep what changed (the engine
// client saves its counts as the plug-in is deleted): the notice says so.
TEST_F(IniTest, ASaveRefusedAtQuitSaysTheChangesAreLost)
{
    plugin.plugin_finish();
    plugin.IniWrite("CRM114", "trained-ham", 395021, (config + "/missing/Brevane.ini").c_str());
    ASSERT_EQ(1u, plugin.boxes.size());
    EXPECT_NE(std::string::npos, plugin.boxes[0].find("are lost, as Eudora is quitting"))
        << plugin.boxes[0];
    EXPECT_EQ(std::string::npos, plugin.boxes[0].find("kept only until")) << plugin.boxes[0];
}

INSTANTIATE_TEST_SUITE_P(Table, IniWriteRefused, ::testing::ValuesIn(kRefusedWriteCases),
                         CaseName());

// A settings file whose read the system refuses gave its keys as missing: it is
// named in the log with the reason and kept for the session, so that no later
// save puts those values in the place of the user's settings. The user hears
// it in words when a save is refused; it is no failure.
struct UnreadCase {
    const char *name;
    std::function<void(RecordingPlugin &)> read; // reads the file once, the read refused
};

const UnreadCase kUnreadCases[] = {
    {"OneRead",
     [](RecordingPlugin &p) { EXPECT_EQ(50, p.IniReadInt("Settings", "spam-thresh", 50)); }},
    {"ReadInABatch",
     [](RecordingPlugin &p) {
         EmsPlugin::IniBatch batch(p);
         EXPECT_EQ(50, p.IniReadInt("Settings", "spam-thresh", 50));
     }},
};

class UnreadSettings : public IniTest, public ::testing::WithParamInterface<UnreadCase>
{
};

TEST_P(UnreadSettings, AreToldAndNeverSavedOver)
{
    const std::string text = "[Settings]\nspam-thresh=60\n";
    put(ini(), text);
    {
        file_faults::FailNth refused(1, EIO); // the settings file's open
        GetParam().read(plugin);
    }
    plugin.IniWrite("Settings", "spam-thresh", 50);
    {
        EmsPlugin::IniBatch batch(plugin);
        plugin.IniWrite("Settings", "spam-thresh", 50);
    }
    EXPECT_EQ(text, read_file(ini()));
    EXPECT_EQ(1, std::count(plugin.lines.begin(), plugin.lines.end(),
                            "\tsettings not read: " + ini() + ": Input/output error\n"));
    EXPECT_TRUE(plugin.failures.empty());
    // Nothing was full and no write was refused: the file was not read.
    EXPECT_EQ(1, std::count(plugin.lines.begin(), plugin.lines.end(),
                            "\t\tnot written over, as it could not be read: Input/output error\n"));
    EXPECT_EQ(2, std::count(plugin.lines.begin(), plugin.lines.end(),
                            "\tnot written: " + ini() + ": not read: Input/output error\n"));
    ASSERT_EQ(1u, plugin.boxes.size());
    EXPECT_NE(std::string::npos,
              plugin.boxes[0].find("could not read the file \"" + ini() + "\": Input/output error"))
        << plugin.boxes[0];
    EXPECT_NE(std::string::npos, plugin.boxes[0].find("not saved until Eudora restarts"));
    EXPECT_NE(std::string::npos, plugin.boxes[0].find("check that the file can be read"));
    EXPECT_EQ(std::string::npos, plugin.boxes[0].find("make room on the disk")) << plugin.boxes[0];
}

INSTANTIATE_TEST_SUITE_P(Table, UnreadSettings, ::testing::ValuesIn(kUnreadCases), CaseName());

// As a user the system holds to permissions: the configuration folder made
// read-only, as when the user changed its mode.
TEST_F(IniTest, UnwritableFolderIsToldNotReported)
{
    if (const std::string why = nobody_cannot_pass_to(tmp.path().toStdString()); !why.empty())
        GTEST_SKIP() << why;
    put(ini(), "[S]\nk=old\n");
    ASSERT_TRUE(give_to_nobody(tmp.path().toStdString()));
    const std::string seen = as_nobody([this] {
        chmod(config.c_str(), 0555);
        plugin.IniWrite("S", "k", "new");
        chmod(config.c_str(), 0700);
        return std::to_string(plugin.failures.size()) + "|" +
               (plugin.boxes.empty() ? std::string() : plugin.boxes[0]);
    });
    EXPECT_EQ(0u, seen.find("0|")) << seen;
    EXPECT_NE(std::string::npos, seen.find(ini() + "\": Permission denied")) << seen;
    EXPECT_EQ("[S]\nk=old\n", read_file(ini()));
}

// A write that succeeded but reads back different (a key holding a line end
// is split in two lines) is the plug-in's own fault: the stop alert's failure.
TEST_F(IniTest, WriteThatReadsBackDifferentIsAFailure)
{
    plugin.IniWrite("S", "k\n0", "v");
    ASSERT_EQ(1u, plugin.failures.size());
    EXPECT_EQ("IniWrite: Check failed: " + ini() + ": [S]k\n0: v(v) != \"!@#CHK-DEFAULT$%^\"",
              plugin.failures[0]);
    EXPECT_TRUE(plugin.boxes.empty());
}

// A batch whose file was written but does not read back (a key holding a line
// end is split in two lines) is one failure, with the first key, however many differ.
TEST_F(IniBatchTest, KeysThatDoNotReadBackAreOneFailure)
{
    {
        EmsPlugin::IniBatch batch(plugin);
        for (int i = 0; i < 3; ++i)
            plugin.IniWrite("S", ("k\n" + std::to_string(i)).c_str(), "v");
    }
    ASSERT_EQ(1u, plugin.failures.size());
    EXPECT_EQ("IniWrite: Check failed: " + ini() + ": [S]k\n0: v(v) != \"!@#CHK-DEFAULT$%^\"",
              plugin.failures[0]);
    EXPECT_EQ(std::vector<std::string>{"\t2 more settings of " + ini() + " did not read back\n"},
              plugin.lines);
}

} // namespace
