// The message commands reached through ems-host's translate command against the
// staged bundle. Unattended, the rule dialog is cancelled and the report box is
// answered, its text written to standard error.

#include <gtest/gtest.h>

#include <QProcess>

#include "EmsHostRun.h"
#include <QTemporaryDir>

#include <fstream>
#include <string>

namespace
{

class CommandsHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        profile = dir.filePath(QStringLiteral("profile"));
        ASSERT_EQ(0, ems_host({QStringLiteral("init"), profile}).exit);
        message = dir.filePath(QStringLiteral("msg.eml"));
        std::ofstream(message.toStdString())
            << "From: joe@example.com\r\nTo: me@example.org\r\nSubject: hello\r\n\r\nhi there\r\n";
    }

    HostRun run(int version, const char *command)
    {
        return ems_host({QStringLiteral("--profile"), profile, QStringLiteral("--bundle"),
                         QStringLiteral(BREVANE_BUNDLE), QStringLiteral("--host-version"),
                         QString::number(version), QStringLiteral("translate"),
                         QString::fromLatin1(command), message});
    }

    QTemporaryDir dir;
    QString profile;
    QString message;
};

TEST_F(CommandsHost, ShowReportOnHostVersionsFiveAndSix)
{
    for (int version : {5, 6}) {
        SCOPED_TRACE(version);
        const HostRun r = run(version, "Show Report");
        EXPECT_EQ(0, r.exit) << r.err;
        EXPECT_EQ(0u, r.out.find("12\t")) << r.out;
        EXPECT_NE(std::string::npos, r.err.find("Brevane Report")) << r.err;
        EXPECT_EQ(version == 5, r.err.find("especially with Eudora 5") != std::string::npos);
    }
}

// The report names the user's rule that decides the message, from the headers
// the host hands the command, beside the classifier's own score and action.
TEST_F(CommandsHost, ShowReportNamesTheRuleThatDecides)
{
    struct Row {
        const char *rules;
        const char *matched;
    };
    const Row rows[] = {
        {"[accept_from]\ncount=1\n0=joe@example.com\n",
         "Rule matched: Accept From joe@example.com (matched "},
        {"[accept_subject]\ncount=1\n0=*ell*\n", "Rule matched: Accept Subj *ell* (matched "},
        {"[reject_subject]\ncount=1\n0=*ell*\n", "Rule matched: Reject Subj *ell* (matched "},
        {"[reject_to]\ncount=1\n0=*@example.org\n",
         "Rule matched: Reject To *@example.org (matched "},
    };
    const std::string ini = profile.toStdString() + "/Eudora Items/Plugins/Brevane.ini";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rules);
        std::ofstream(ini, std::ios::trunc) << row.rules;
        const HostRun r = run(6, "Show Report");
        EXPECT_EQ(0, r.exit) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(row.matched)) << r.err;
        // The empty databases' score, whatever the rule decides.
        EXPECT_NE(std::string::npos, r.err.find("Score: 50\r\nAction: None\r\n")) << r.err;
    }
}

TEST_F(CommandsHost, AcceptAndRejectLeaveTheMessageUnchanged)
{
    for (const char *command : {"Accept message", "Reject message"}) {
        SCOPED_TRACE(command);
        const HostRun r = run(6, command);
        EXPECT_EQ(0, r.exit) << r.err;
        EXPECT_EQ(0u, r.out.find("12\t")) << r.out;
        EXPECT_NE(std::string::npos, r.err.find("Accept or Reject Message")) << r.err;
    }
}

} // namespace
