// The support attachment: which listed files are offered, and the support message
// byte for byte against its golden file.

#include "EmsConfFileAttacher.h"
#include "ReadFile.h"
#include "RecordingPlugin.h"
#include "win_ems.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Each test gets a fresh temporary folder whose "config" folder holds an empty "sub" folder, with
// the attacher bound to the recording plug-in.
class AttacherTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    // This initializer reads tmp, which works only because tmp is declared above it: members are
    // initialized in declaration order.
    std::string config = tmp.filePath(QStringLiteral("config")).toStdString();
    RecordingPlugin plugin;
    // The attacher takes the address of plugin, which is declared earlier and so already exists.
    EmsConfFileAttacher attacher{&plugin, "AttachLog", "Attach files for Technical Support", 0,
                                 "attach"};

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config + "/sub")));
        // Relative entries are looked up under config, as the tests below expect. The install
        // folder is named but never created.
        plugin.set_folders(config, tmp.filePath(QStringLiteral("install")).toStdString());
    }
    static void put(const std::string &path, const std::string &text)
    {
        // The temporary stream is destroyed at the end of the statement, so the file is closed
        // before the test goes on.
        std::ofstream(path, std::ios::binary) << text;
    }
    // The paths go() hands over; the host's records and array are released here.
    std::vector<std::string> offered()
    {
        // If go() never sets count, -1 makes the loop run zero times rather than over a garbage
        // count.
        long count = -1;
        emsDataFileS **files = nullptr;
        // The host folder reaches the plug-in's log line, as OffersTheListedFilesThatExist checks.
        EXPECT_EQ(0, attacher.go(nullptr, const_cast<char *>("/host/folder"), &count, &files));
        std::vector<std::string> paths;
        for (long i = 0; i < count; ++i) {
            EXPECT_EQ(emsDataFileS::kSize, files[i]->size);
            EXPECT_EQ(0, files[i]->context);
            EXPECT_EQ(nullptr, files[i]->mimeInfo);
            EXPECT_EQ(nullptr, files[i]->header);
            paths.push_back(files[i]->file);
            // Each path string and each record is released with free, so go() must hand over
            // memory that free accepts.
            std::free(files[i]->file);
            std::free(files[i]);
        }
        std::free(files);
        return paths;
    }
};

TEST_F(AttacherTest, OffersTheListedFilesThatExist)
{
    put(config + "/Brevane.log", "log");
    const std::string copy = tmp.filePath(QStringLiteral("001-eud.txt")).toStdString();
    put(copy, "message");
    attacher.add_file("Brevane.log");
    attacher.add_file("Brevane.ini"); // missing: left out silently
    attacher.add_file(copy);          // a full path
    attacher.add_file("Brevane.log"); // twice is offered twice
    attacher.add_file("sub");         // a folder is no file to attach
    const std::vector<std::string> expected = {config + "/Brevane.log", copy,
                                               config + "/Brevane.log"};
    EXPECT_EQ(expected, offered());
    // One hook line and one "done" line, whatever the number of files offered.
    EXPECT_EQ("ems_attacher_hook: /host/folder\n\tdone\n", plugin.joined_log());
}

TEST_F(AttacherTest, NothingThereGivesZeroFiles)
{
    attacher.add_file("Brevane.log");
    EXPECT_TRUE(offered().empty());
}

TEST_F(AttacherTest, RelativeEntryIsNeverLookedUpInTheWorkingFolder)
{
    const std::string work = tmp.filePath(QStringLiteral("work")).toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(work)));
    put(work + "/Brevane.rpt", "not ours");
    // The old working folder is saved so it can be restored after the test changes it.
    char old[4096];
    ASSERT_NE(nullptr, getcwd(old, sizeof old));
    ASSERT_EQ(0, chdir(work.c_str()));
    // The only file named Brevane.rpt sits in the working folder, and config has none.
    attacher.add_file("Brevane.rpt");
    const std::vector<std::string> paths = offered();
    const std::string msg = config + "/support.msg";
    attacher.support_msg("text", msg.c_str());
    ASSERT_EQ(0, chdir(old));
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(std::string::npos, read_file(msg).find("Brevane.rpt"));
}

TEST_F(AttacherTest, SupportMessageMatchesTheGoldenFile)
{
    // 57 bytes are 19 groups of 3, which encode to 19 × 4 = 76 characters.
    put(config + "/Brevane.log", std::string(57, 'L')); // exactly one full Base64 line
    // 10 bytes are 3 full groups plus one byte, which is padded to a fourth group: 4 × 4 = 16
    // characters.
    put(config + "/sub/name.txt", "0123456789");        // one short line of 16 characters
    put(config + "/we\"ird\r.txt", "x");                // a name that needs quoting
    attacher.add_file("Brevane.log");
    attacher.add_file("Brevane.ini"); // missing: no part
    attacher.add_file("sub/name.txt");
    attacher.add_file("we\"ird\r.txt");
    const std::string msg = config + "/support.msg";
    attacher.support_msg("IniWrite: Check failed", msg.c_str());
    // BREVANE_SOURCE_DIR comes from the build and points the comparison at the checked-in fixture.
    EXPECT_EQ(read_file(BREVANE_SOURCE_DIR "/tests/emsplug/framework/fixtures/support.msg"),
              read_file(msg));
    // It carries the log and the settings: the owner's alone.
    struct stat st;
    ASSERT_EQ(0, stat(msg.c_str(), &st));
    // The mask 0077 keeps only the group and other permission bits; all must be clear.
    EXPECT_EQ(0u, st.st_mode & 0077);
}

TEST_F(AttacherTest, AttachmentNameIsTheLastPathComponent)
{
    // On POSIX the backslashes are ordinary name characters, so this is a single file in tmp; the
    // attachment name is still cut after the last backslash.
    const std::string path = tmp.filePath(QStringLiteral("a\\b\\c.txt")).toStdString();
    put(path, "x");
    attacher.add_file(path);
    const std::string msg = config + "/support.msg";
    attacher.support_msg("", msg.c_str());
    EXPECT_NE(std::string::npos, read_file(msg).find("filename=\"c.txt\"\r\n"));
}

TEST_F(AttacherTest, UncreatableOutputWritesNothingAndThrowsNothing)
{
    attacher.add_file("Brevane.log");
    const std::string msg = config + "/missing/support.msg";
    // The parent folder does not exist and is not created.
    EXPECT_NO_THROW(attacher.support_msg("text", msg.c_str()));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(msg)));
}

} // namespace
