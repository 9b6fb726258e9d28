// The program's fixed texts, each made to appear by the failure it tells, and
// found whole in what the program wrote: a reader or a script that knows the
// line finds it from its first character to its last. A reason the program
// adds comes after the line, on a line of its own that begins with a tab.
//
// Each row: the fixed text as a format, the values it is filled with, and the
// failure that makes the program write it. Rows for the engine client's and
// the databases' texts belong here too.

#include "AsNobody.h"
#include "CaseName.h"
#include "FileSizeLimit.h"
#include "HostDataFixture.h"

#include <Standin/AppleDouble.h>
#include <Standin/FourCC.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "EuConfigureBrevane.h"
#include "Exception.h"
#include "file_faults.h"
#include "file_reader.h"
#include "strhelp.h"

namespace
{

const std::string kOldRule = "rule \xC7"
                             "Body\xC8:SPAM: Brevane identified\rid 1\rincoming\rheader \xC7"
                             "Body\xC8\rverb contains\rvalue SPAM: Brevane identified this message "
                             "as spam.\rpriority 5\rtransfer :Brevane\rstop\r";
const std::string kUserRule = "rule Lists\rid 7\rincoming\rheader To\rverb contains\rvalue "
                              "list@example.org\rtransfer :Lists\r";

class FixedTexts;

// What the program wrote, and the values its fixed text is filled with there.
struct Written {
    std::string text;
    std::vector<std::string> values;
};

struct FixedText {
    const char *name;
    const char *fixed;   // the text as a format, "%s" and "%d" for its values
    bool reason_follows; // a line of the reason comes after it
    bool needs_root;     // the failure needs another user's file
    std::function<Written(FixedTexts &)> produce;
};

using table_case::operator<<;

// The format filled with the values in order.
std::string fill(const char *format, const std::vector<std::string> &values)
{
    std::string out;
    size_t next = 0;
    for (const char *p = format; *p; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && next < values.size()) {
            out += values[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

class FixedTexts : public HostDataFixture, public ::testing::WithParamInterface<FixedText>
{
public:
    using HostDataFixture::plugin;
    using HostDataFixture::profile;
    using HostDataFixture::write_file;

    std::string filters() const { return profile + "/Eudora Filters"; }
    std::string dir() const { return tmp.path().toStdString(); }

    void write_filters(const std::string &text)
    {
        write_file(filters(), text);
        ASSERT_TRUE(
            standin::setFinderInfo(filters(), standin::fourcc("TEXT"), standin::fourcc("CSOm")));
    }

    // The host's filter file holds the older version's rule, so it is rewritten.
    std::string remove_old_filter()
    {
        plugin().log_text.clear();
        EuRemoveOldFilter(&plugin());
        return plugin().log_text;
    }

    // copy_file's exception text, empty when it copied.
    static std::string copy(const std::string &from, const std::string &to)
    {
        try {
            copy_file(from.c_str(), to.c_str(), "", nullptr, read_bounds::message);
        } catch (const Exception &e) {
            return e.c_str();
        }
        return std::string();
    }

    // A folder anyone may write in but only owners may rename over (as /tmp),
    // holding `name`, a file of root's that anyone may write: a user other
    // than root can write it, but not give a new file its name.
    std::string sticky_with_roots_file(const std::string &name)
    {
        const std::string folder = dir() + "/sticky";
        write_file(folder + "/" + name, "old");
        chmod(dir().c_str(), 0711);
        chmod(folder.c_str(), 01777);
        chmod((folder + "/" + name).c_str(), 0666);
        return folder;
    }
};

const FixedText kFixedTexts[] = {
    {"RemoveOldFilterCannotCreate", "\tcannot create %s\n", true, false,
     [](FixedTexts &t) {
         t.write_filters(kUserRule + kOldRule);
         // A folder where the backup belongs: no file can be made there.
         t.write_file(t.filters() + ".bak/keep", "x");
         return Written{t.remove_old_filter(), {t.filters() + ".bak"}};
     }},
    {"RemoveOldFilterCannotCloseOut", "\tcannot close out\n", true, false,
     [](FixedTexts &t) {
         t.write_filters(kUserRule + kOldRule);
         const FileSizeLimit limit(16); // the text does not fit: the write fails
         return Written{t.remove_old_filter(), {}};
     }},
    {"RemoveOldFilterCannotRename", "\tcannot rename\n", true, true,
     [](FixedTexts &t) {
         t.profile = t.sticky_with_roots_file("Eudora Filters");
         t.write_filters(kUserRule + kOldRule);
         chmod(t.filters().c_str(), 0666);
         return Written{as_nobody([&] { return t.remove_old_filter(); }), {}};
     }},
    {"CopyFileCannotOpenToRead", "copy_file: cannot open to read %s", true, false,
     [](FixedTexts &t) {
         const std::string missing = t.dir() + "/missing.db";
         return Written{t.copy(missing, t.dir() + "/copy.db"), {missing}};
     }},
    {"CopyFileCannotOpenToWrite", "copy_file: cannot open to write %s", false, false,
     [](FixedTexts &t) {
         t.write_file(t.dir() + "/master.db", "training");
         const std::string target = t.dir() + "/no-such-folder/spam.db";
         return Written{t.copy(t.dir() + "/master.db", target), {target}};
     }},
    {"CopyFileCannotCopyShortWrite", "copy_file: cannot copy", true, false,
     [](FixedTexts &t) {
         t.write_file(t.dir() + "/master.db", std::string(100, 't'));
         const FileSizeLimit limit(16);
         return Written{t.copy(t.dir() + "/master.db", t.dir() + "/spam.db"), {}};
     }},
    {"CopyFileCannotCopyReadError", "copy_file: cannot copy", true, false,
     [](FixedTexts &t) {
         // A regular file whose first read fails (EIO): the source's open
         // and the target's three are the operations before it.
         t.write_file(t.dir() + "/master.db", "training");
         const file_faults::FailNth read_fails(4, EIO);
         return Written{t.copy(t.dir() + "/master.db", t.dir() + "/spam.db"), {}};
     }},
    {"CopyFileCannotClose", "copy_file: cannot close", true, true,
     [](FixedTexts &t) {
         t.write_file(t.dir() + "/master.db", "training");
         const std::string folder = t.sticky_with_roots_file("spam.db");
         return Written{
             as_nobody([&] { return t.copy(t.dir() + "/master.db", folder + "/spam.db"); }), {}};
     }},
    {"SettingsCannotWrite", "\tCannot write [%s]%s=%s to %s: %d\n", true, false,
     [](FixedTexts &t) {
         const std::string file = t.dir() + "/no-such-folder/Brevane.ini";
         t.plugin().IniWrite("CRM114", "trained-ham", "1024 bytes", file.c_str());
         return Written{t.plugin().log_text, {"CRM114", "trained-ham", "1024%20bytes", file, "0"}};
     }},
};

TEST_P(FixedTexts, StandsWholeInWhatIsWritten)
{
    const FixedText &c = GetParam();
    if (c.needs_root && geteuid() != 0)
        GTEST_SKIP() << "the failure needs a file of another user";
    if (const std::string why = c.needs_root ? nobody_cannot_pass_to(dir()) : std::string();
        !why.empty())
        GTEST_SKIP() << why;
    const Written written = c.produce(*this);
    const std::string line = fill(c.fixed, written.values);
    const size_t at = written.text.find(line);
    ASSERT_NE(std::string::npos, at) << "no \"" << line << "\" in:\n" << written.text;
    if (c.reason_follows) {
        // A line of its own: after the text's line end, or a line end of its own.
        size_t reason = at + line.size();
        if (line.back() != '\n' && written.text.compare(reason, 1, "\n") == 0)
            ++reason;
        EXPECT_EQ("\t", written.text.substr(reason, 1)) << written.text;
        EXPECT_LT(reason + 1, written.text.size()) << written.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, FixedTexts, ::testing::ValuesIn(kFixedTexts), CaseName());

} // namespace
