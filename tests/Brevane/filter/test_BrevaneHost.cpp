// What the host sees of the plug-in object: registrations, ids and counts
// through ems-host against the staged bundle.

#include <gtest/gtest.h>

#include <QProcess>

#include "EmsHostRun.h"
#include <QTemporaryDir>

#include <string>

namespace
{

// The test makes a throwaway profile with init, then asks the host for the staged bundle's info
// and compares the whole tab-separated listing, so any added, removed or renamed registration
// fails it.
TEST(HostView, RegistrationsIdsAndCounts)
{
    // The directory is removed when the test ends, so every run starts from an empty profile.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString profile = dir.filePath(QStringLiteral("profile"));
    const HostRun init = ems_host({QStringLiteral("init"), profile});
    // info needs the profile, so a failed init stops the test and shows the host's error output.
    ASSERT_EQ(0, init.exit) << init.err;

    const HostRun info = ems_host({QStringLiteral("--profile"), profile, QStringLiteral("--bundle"),
                                   QStringLiteral(BREVANE_BUNDLE), QStringLiteral("info")});
    ASSERT_EQ(0, info.exit) << info.err;
    // Each count must agree with the number of rows of its kind listed below, and each kind
    // numbers its rows from 1.
    EXPECT_EQ("description\tBrevane 3.0.28\n"
              "id\t4080\n"
              "translators\t4\n"
              "attachers\t1\n"
              "specials\t4\n"
              "idle\t1\n"
              "translator\t1\tBrevane: Accept message\n"
              "translator\t2\tBrevane: Reject message\n"
              "translator\t3\tBrevane: Show Report\n"
              "translator\t4\tBrevane: Identify spam\n"
              "special\t1\tBrevane: Getting Started Wizard\n"
              "special\t2\tBrevane: Help\n"
              "special\t3\tBrevane: Settings\n"
              "special\t4\tBrevane: Statistics\n"
              "attacher\t1\tBrevane: Attach files for Technical Support\n",
              info.out);
}

} // namespace
