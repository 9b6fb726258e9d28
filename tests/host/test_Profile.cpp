/*
 * Tests Profile on a temporary folder. create makes the profile's folders, files and empty
 * mailboxes, writes settings resources that are read back through the Carbon resource calls, and
 * fails when the profile already exists. mailboxFor maps names to paths inside the mail folder and
 * refuses names that would leave it. The two helpers pull Pascal strings out of a resource handle.
 */
#include "HostFile.h"
#include "Mailbox.h"
#include "Profile.h"

#include <Carbon/Files.h>
#include <Carbon/MacMemory.h>
#include <Carbon/Resources.h>
#include <Standin/FileSpec.h>
#include <Standin/FourCC.h>
#include <Standin/HostMemory.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Entry n (from 1) of a 'STR#' list, or "(missing)".
std::string listEntry(Handle h, int n)
{
    // A 'STR#' handle starts with a big-endian 16-bit count, followed by Pascal strings each led
    // by a length byte; the walk skips n-1 of them, so for n = 3 with lengths 2 and 5, at goes 2,
    // 5, 11.
    const char *p = standin::deref(h);
    if (!p)
        return "(missing)";
    const std::size_t size = static_cast<std::size_t>(GetHandleSize(h));
    std::size_t at = 2;
    // An n past the count, or a walk that reaches the handle's size, reads as "(missing)".
    if (n > standin::getBE16(p))
        return "(missing)";
    for (int i = 1; i < n && at < size; ++i)
        at += 1 + std::uint8_t(p[at]);
    return at < size ? std::string(p + at + 1, std::uint8_t(p[at])) : "(missing)";
}

// The offset must lie inside the handle; the length byte there says how many bytes follow it.
std::string pstringAt(Handle h, std::size_t offset)
{
    const char *p = standin::deref(h);
    return p ? std::string(p + offset + 1, std::uint8_t(p[offset])) : "(missing)";
}

class HostProfileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // profile is built from dir's path, so dir must be declared first, since members are
    // initialised in declaration order.
    Profile profile{dir.filePath(QStringLiteral("profile")).toStdString()};
};

TEST_F(HostProfileTest, InitMakesEveryFolderAndFile)
{
    std::string error;
    ASSERT_TRUE(profile.create(&error)) << error;
    for (const std::string &path :
         {profile.settingsFile(), profile.root() + "/Eudora Filters",
          profile.root() + "/Eudora Nicknames", profile.pluginFilters(), profile.configDir()})
        EXPECT_TRUE(HostFile::exists(path)) << path;
    for (const char *name : {"In", "Out", "Junk", "Trash"}) {
        // The table starts with one entry, so an empty result shows that readToc replaced it.
        Mailbox::Toc toc{{1, 1}};
        EXPECT_TRUE(Mailbox(profile.mailboxPath(name)).readToc(&toc, &error)) << name << error;
        EXPECT_TRUE(toc.empty()) << name;
    }
    FSSpec spec;
    FInfo info;
    ASSERT_EQ(standin::pathToFSSpec(profile.mailboxPath("In"), &spec), noErr);
    ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
    EXPECT_EQ(info.fdType, standin::fourcc("TEXT"));
    EXPECT_EQ(info.fdCreator, standin::fourcc("CSOm"));

    EXPECT_FALSE(profile.create(&error)) << "an existing profile is kept";
}

TEST_F(HostProfileTest, SettingsHoldWhatThePluginReads)
{
    std::string error;
    ASSERT_TRUE(profile.create(&error)) << error;
    FSSpec spec;
    ASSERT_EQ(standin::pathToFSSpec(profile.settingsFile(), &spec), noErr);
    // FSpOpenResFile makes the opened file current and Get1Resource looks only there, so the
    // previous current file is saved here and restored at the end.
    const ResFileRefNum previous = CurResFile();
    const ResFileRefNum ref = FSpOpenResFile(&spec, fsRdPerm);
    // A reference of zero or less means the open failed, and ResError gives the reason.
    ASSERT_GT(ref, 0) << ResError();
    const ResType strList = standin::fourcc("STR#");
    const ResType st01 = standin::fourcc("ST01");
    const struct {
        ResType type;
        ResID id;
        int entry; // 0: a single string
        const char *value;
    } expected[] = {
        {strList, 20100, 62, "134217727"},
        {standin::fourcc("STR "), 32470, 0, "50"},
        {strList, 700, 44, "n"},
        {strList, 700, 69, "y"},
        {strList, 900, 26, "y"},
        {strList, 1000, 3, "user@example.com"},
        {strList, 1000, 5, "user@example.com"},
        {st01, 744, 0, "n"},
        {st01, 769, 0, "y"},
        {st01, 1003, 0, "user@example.com"},
        {st01, 1005, 0, "user@example.com"},
    };
    for (const auto &e : expected) {
        const Handle h = Get1Resource(e.type, e.id);
        // An entry of 0 reads the whole resource as one Pascal string from its start; any other
        // entry indexes the 'STR#' list.
        EXPECT_EQ(e.entry ? listEntry(h, e.entry) : pstringAt(h, 0), e.value) << e.id;
    }
    const Handle pers = Get1IndResource(standin::fourcc("Pers"), 1);
    // The first Pers resource holds a Pascal string at offset 10, and a null handle at index 2
    // shows that there is exactly one.
    EXPECT_EQ(pstringAt(pers, 10), "Dominant");
    EXPECT_EQ(Get1IndResource(standin::fourcc("Pers"), 2), 0u) << "one personality";
    CloseResFile(ref);
    UseResFile(previous);
}

TEST_F(HostProfileTest, MailboxNamesStayInTheMailFolder)
{
    std::string error;
    ASSERT_TRUE(profile.create(&error)) << error;
    std::string path;
    ASSERT_TRUE(profile.mailboxFor("Lists/Ham", &path, &error)) << error;
    EXPECT_EQ(path, profile.mailFolder() + "/Lists/Ham");
    EXPECT_FALSE(HostFile::exists(profile.mailFolder() + "/Lists")) << "made by what writes it";
    // Each is refused: an empty name, parent steps, a leading dot, an empty component and an
    // absolute path.
    for (const char *bad : {"", "../Escape", "Lists/../../x", ".hidden", "a//b", "/abs"})
        EXPECT_FALSE(profile.mailboxFor(bad, &path, &error)) << bad;
}

TEST(HostProfile, AProfileUnderAFileCannotBeMade)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("file")).toStdString();
    std::string error;
    // A regular file stands where the profile's parent folder would be, so create cannot make
    // folders under it and must fill in error.
    ASSERT_TRUE(HostFile::write(file, "x", 0, 0, std::string(), &error)) << error;
    EXPECT_FALSE(Profile(file + "/profile").create(&error));
    EXPECT_FALSE(error.empty());
}

} // namespace
