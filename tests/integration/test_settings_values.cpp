// Every settings key with hostile values in Brevane.ini: none stops the
// plug-in. A value the plug-in cannot use is told as a settings problem and
// its default taken; a file the plug-in judges damaged takes that road (the
// file removed, a box says so); the stop alert never shows.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "CaseName.h"
#include "EngineFaultTest.h"
#include "ReadFile.h"

namespace
{

using namespace live_host;

struct Key {
    const char *name; // a test name's part
    const char *section;
    const char *key;
    bool mailbox; // a mailbox name: a value it cannot be is told
    bool bounded; // a flag or threshold: a huge number makes the file damaged
};

const Key kKeys[] = {
    {"AcceptAddrbook", "Settings", "accept-addrbook", false, true},
    {"WarnUndertrained", "Settings", "warn-undertrained", false, true},
    {"Disable", "Settings", "disable", false, true},
    {"DisableSpamwatch", "Settings", "disable-spamwatch", false, true},
    {"TrainConfirm", "Settings", "train-confirm", false, true},
    {"ConfigEudora", "Settings", "config-eudora", false, false},
    {"SpamThresh", "Settings", "spam-thresh", false, true},
    {"SpamBox", "Settings", "spam-box", true, false},
    {"TrashSpam", "Settings", "trash-spam", false, true},
    {"TrashThresh", "Settings", "trash-thresh", false, true},
    {"TrashBox", "Settings", "trash-box", true, false},
    {"DeleteSpam", "Settings", "delete-spam", false, true},
    {"DeleteThresh", "Settings", "delete-thresh", false, true},
    {"UserFilters", "Settings", "user-filters", false, true},
    {"OtherJunk", "Settings", "other-junk", false, true},
    {"RejectExec", "Settings", "reject-exec", false, true},
    {"SpamReport", "Settings", "spam-report", false, true},
    {"ShowGettingStarted", "Settings", "show-getting-started", false, true},
    {"MarkRead", "Settings", "mark-read", false, true},
    {"CurrentVersion", "Settings", "current_version", false, false},
    {"MbxBrevaneConverted", "Settings", "mbx-Brevane-converted", false, false},
    {"MbxJunkConverted", "Settings", "mbx-_Junk-converted", false, false},
    {"ImportedSa", "Settings", "imported-sa", false, false},
    {"SkipUpgradeNotice", "Settings", "skip-upgrade-notice", false, false},
    {"ReadGsw", "Settings", "read-gsw", false, false},
    {"SkipMsgsOver", "Settings", "skip-msgs-over", false, false},
    {"OldTocWarned", "Settings", "old-toc-warned", false, false},
    {"Debug", "Settings", "debug", false, false},
    {"DebugCount", "Settings", "debug-count", false, false},
    {"TrainedHam", "CRM114", "trained-ham", false, false},
    {"TrainedSpam", "CRM114", "trained-spam", false, false},
    {"Algorithm", "CRM114", "algorithm", false, false},
    {"SpamBuckets", "CRM114", "spam-buckets", false, false},
    {"NonspamBuckets", "CRM114", "nonspam-buckets", false, false},
    {"RuleCount", "accept_subject", "count", false, false},
    {"Rule", "reject_subject", "0", false, false},
};

struct Value {
    const char *name;
    std::string text; // as it stands in the file
    bool empty_box;   // decodes to an empty mailbox name: the file is damaged
    bool huge;        // a number past every bound
    bool bad_box;     // no mailbox name the host can have
};

const Value kValues[] = {
    {"DotDot", "..", false, false, true},
    {"Slash", "/", false, false, true},
    {"EscapedUpward", "..%2f..%2fescaped", false, false, true},
    {"NulByte", std::string("a\0b", 3), false, false, false},
    // A decoded NUL is a control character like any other, never an empty name.
    {"EncodedNul", "%00", false, false, true},
    {"EncodedNulInside", "a%00b", false, false, true},
    {"EncodedControls", "x%0a%0d%01%7f", false, false, true},
    {"NotUtf8", "%ff%fe%c0", false, false, true},
    {"HundredThousand", std::string(100000, 'x'), false, false, true},
    {"Negative", "-5", false, false, false},
    {"VeryNegative", "-99999999999999999999", false, false, false},
    {"Huge", "99999999999999999999", false, true, false},
    {"Empty", "", true, false, false},
};

// Brevane.ini with `value` for every key that `take` chooses, each section's
// keys together.
std::string file_with(const std::string &value, const std::function<bool(const Key &)> &take)
{
    std::string file, section;
    for (const Key &k : kKeys) {
        if (!take(k))
            continue;
        if (section != k.section) {
            section = k.section;
            file += std::string(file.empty() ? "" : "\n") + "[" + section + "]\n";
            if (section == "reject_subject")
                file += "count=1\n";
        }
        file += std::string(k.key) + "=" + value + "\n";
    }
    return file;
}

class SettingsValues : public EngineFaultTest, public ::testing::WithParamInterface<Value>
{
protected:
    HostRun start_with(const std::string &file, const std::string &message)
    {
        std::ofstream(plugins + "/Brevane.ini", std::ios::binary) << file;
        return run({"score", message});
    }
};

// Each row writes the value into every key at once. Keys that make the file
// damaged with this value are tried apart first, as that road removes the file.
TEST_P(SettingsValues, NeverStopThePlugin)
{
    const Value &v = GetParam();
    const std::string message = ham(0);
    const auto damages = [&v](const Key &k) {
        return (k.mailbox && v.empty_box) || (k.bounded && v.huge);
    };
    if (v.empty_box || v.huge) {
        const std::string damaged = file_with(v.text, damages);
        const HostRun r = start_with(damaged, message);
        EXPECT_EQ(std::string::npos, r.err.find("unexpected condition")) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("some of your Brevane settings have been lost"))
            << r.err;
        // The user's file is set aside beside, as it was.
        EXPECT_EQ(damaged, read_file(plugins + "/Brevane.ini.damaged"));
    }
    // With the mailboxes the host cannot have, the defaults are used and no
    // mailbox is made, so the start goes on to score.
    const auto rest = [&](const Key &k) { return !damages(k) && (!k.mailbox || v.bad_box); };
    const HostRun r = start_with(file_with(v.text, rest), message);
    EXPECT_EQ(std::string::npos, r.err.find("unexpected condition")) << r.err;
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(message)) << r.out << r.err;
    if (v.bad_box) {
        for (const char *key : {"spam-box", "trash-box"}) {
            EXPECT_NE(std::string::npos, r.err.find(std::string("The setting ") + key + " in"))
                << r.err;
        }
    }
    // A mailbox name the host can have but does not is made, and the host
    // must restart; that start too never stops.
    if (!v.bad_box && !v.empty_box) {
        const HostRun made =
            start_with(file_with(v.text, [](const Key &k) { return k.mailbox; }), message);
        EXPECT_EQ(std::string::npos, made.err.find("unexpected condition")) << made.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsValues, ::testing::ValuesIn(kValues), CaseName());

} // namespace
