// The host's callbacks reached as the plug-in reaches them: through a call
// stub over the table's transition vector.
#include "HostCallbacks.h"
#include "HostFile.h"
#include "HostHeap.h"
#include "Mailbox.h"
#include "Profile.h"

#include <Carbon/Aliases.h>
#include <Carbon/OSUtils.h>
#include <Standin/Glue.h>
#include <Standin/HostMemory.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

namespace
{

// Each test gets a fresh profile in its own temporary folder, a callback table over that profile
// writing to an in-memory log, and a heap for the records the callbacks are given.
class HostCallbacksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // Stops the test before any callback runs if the profile cannot be made on disk, and
        // reports the reason.
        ASSERT_TRUE(profile.create(&error)) << error;
    }

    // Reaches a callback the way the plug-in does: it writes a 24-byte stub over the table entry
    // at position, makes it executable, and calls it with the record's heap address, returning the
    // callback's result code.
    std::int32_t call(int position, const char *record)
    {
        unsigned char stub[24];
        standin::writeStub(stub, callbacks.table().at(static_cast<std::size_t>(position)));
        // The stub bytes were written as data, so they must be made executable before callGlue
        // jumps into them.
        MakeDataExecutable(stub, sizeof stub);
        return standin::callGlue(stub, HostHeap::address(record));
    }

    // emsCreateMailBoxData: size 18, parent alias at 4, name at 8, flag at 12.
    char *createRecord(Handle parent, const std::string &name)
    {
        // Only the size, the parent and the name are written; the flag at 12 is left as heap.block
        // gives it.
        char *record = heap.block(18);
        standin::putBE32(record, 0, 18);
        standin::putBE32(record, 4, parent);
        standin::putBE32(record, 8, HostHeap::address(heap.pstring(name)));
        return record;
    }

    // Failures use EXPECT rather than ASSERT so the helper can still return; the handle then stays
    // 0.
    Handle aliasOf(const std::string &path)
    {
        FSRef ref;
        AliasHandle alias = 0;
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr),
                  noErr);
        EXPECT_EQ(FSNewAlias(nullptr, &ref, &alias), noErr);
        return alias;
    }

    // Declaration order is initialisation order: profile is built from dir's path, and callbacks
    // from profile and log, so these members must keep this order.
    QTemporaryDir dir;
    Profile profile{dir.filePath(QStringLiteral("p")).toStdString()};
    std::ostringstream log;
    HostCallbacks callbacks{profile, log};
    HostHeap heap;
};

TEST_F(HostCallbacksTest, CreateMailboxMakesAMailboxWithItsTable)
{
    std::string error;
    ASSERT_TRUE(HostFile::makeFolder(profile.mailFolder() + "/Spam", &error));
    const struct {
        const char *name;
        bool inSpamFolder;
        std::int32_t result;
        const char *created; // below "Mail Folder", or null
    } cases[] = {
        {"Caught", false, 0, "Caught"}, {"Old", true, 0, "Spam/Old"},
        {"In", false, 0, nullptr}, // known to the host already
        {"a/b", false, 1, nullptr},     {"..", false, 1, nullptr},
        {"", false, 1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the Spam case passes an alias; every other case passes 0, and "Caught" then lands
        // directly below the mail folder.
        const Handle parent = c.inSpamFolder ? aliasOf(profile.mailFolder() + "/Spam") : 0;
        EXPECT_EQ(call(HostCallbacks::kCreateMailbox, createRecord(parent, c.name)), c.result);
        // Whenever an alias was passed, it must no longer be a valid handle after the call,
        // because the callback disposes of it.
        EXPECT_FALSE(parent && standin::isValidHandle(parent)) << "the host took the alias over";
        if (c.created) {
            // Seeding the table with one entry means an empty result proves that readToc replaced
            // it.
            Mailbox::Toc toc{{1, 1}};
            EXPECT_TRUE(Mailbox(profile.mailboxPath(c.created)).readToc(&toc, &error)) << error;
            EXPECT_TRUE(toc.empty());
        }
    }
    // The refused "a/b" must not have made its first part as a folder.
    EXPECT_FALSE(HostFile::exists(profile.mailFolder() + "/a"));
}

TEST_F(HostCallbacksTest, CreateMailboxOutsideTheMailFolderIsRefused)
{
    // An alias to the profile root, which lies above the mail folder, is refused with 1 and
    // creates nothing there.
    EXPECT_EQ(call(HostCallbacks::kCreateMailbox, createRecord(aliasOf(profile.root()), "Evil")),
              1);
    EXPECT_FALSE(HostFile::exists(profile.root() + "/Evil"));
}

TEST_F(HostCallbacksTest, OtherCallbacksAnswerAsTheHostDoes)
{
    // An 8-byte record that holds only its own size at offset 0.
    char *regenerate = heap.block(8);
    standin::putBE32(regenerate, 0, 8);
    EXPECT_EQ(call(HostCallbacks::kRegenerate, regenerate), 0);
    EXPECT_NE(log.str().find("regenerate 0"), std::string::npos);

    char *get = heap.block(16);
    // The prompt goes at offset 8 as a heap address; the chosen mailbox comes back at offset 12.
    standin::putBE32(get, 8, HostHeap::address(heap.pstring("Pick one")));
    EXPECT_EQ(call(HostCallbacks::kGetMailbox, get), 1);
    EXPECT_EQ(standin::getBE32(get, 12), 0u) << "no mailbox chosen";

    // Position 3 returns 1 for the same record, and the table must hold 21 entries, the count
    // mailConfig copies into the config record.
    EXPECT_EQ(call(3, regenerate), 1);
    EXPECT_EQ(callbacks.table().size(), 21u);
}

} // namespace
