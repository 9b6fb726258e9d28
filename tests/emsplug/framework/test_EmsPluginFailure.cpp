// Failure reports (the three box texts, once per process, the support
// message offer) and mbprintf, with the stand-in's alerts answered here.

#include "CaseName.h"
#include "EmsConfFileAttacher.h"
#include "EmsPlugin.h"
#include "ReadFile.h"
#include "win_ems.h"

#include <Standin/Alerts.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Log lines without their time prefixes.
std::vector<std::string> log_lines(const std::string &path)
{
    // A line at least 10 characters long with '.' at index 4 and ':' at index 8 loses its first 10
    // characters. For example, "0000.000: FAILURE: x" becomes "FAILURE: x"; any other line is kept
    // whole.
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line.size() >= 10 && line[4] == '.' && line[8] == ':' ? line.substr(10)
                                                                              : line);
    return lines;
}

// Set only by host_create_message, so it stays empty unless the host was asked to create a
// message.
std::string g_handed_over; // content of the support message when the host got it

// Stands in for the host: it reads the support message while the file still exists (it is deleted
// afterwards), then frees the path with free.
short host_create_message(emsCreateMessageDataS *data)
{
    g_handed_over = read_file(data->file);
    free(data->file);
    return 0;
}

class FailPlugin : public EmsPlugin
{
public:
    // The three flags choose the box text: with no log path or no attacher, text A; with both but
    // no send callback, text C; with all three, text B and its offer.
    FailPlugin(const std::string &folder, bool with_log, bool with_attacher, bool can_send)
        : EmsPlugin("Fail", "Fail", "Fail plug-in", QImage(), QImage(), "logo", 1)
    {
        config_dir_ = folder;
        if (with_log)
            log_path_ = folder + "/Fail.log";
        if (with_attacher)
            add(new EmsConfFileAttacher(this, "AttachLog", "Attach files for Technical Support", 0,
                                        "attach"));
        if (can_send)
            callbacks_.EMSCreateMessageCB = host_create_message;
    }
    // Calls plugin_finish on destruction, so each test's plug-in is finished before the next one
    // is made.
    ~FailPlugin() override { plugin_finish(); }
    // Does nothing, so this plug-in writes no settings.
    void SaveIniSettings() override {}
};

// What the responder records of each alert: its kind, its text and how many buttons it had.
struct Alert {
    AlertType kind;
    std::string message;
    size_t buttons;
};

class FailureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = tmp.path().toStdString();
        // Captures this, so a change to answer in the middle of a test applies to the next alert.
        standin::setAlertResponder([this](const standin::AlertRequest &r) {
            alerts.push_back({r.kind, r.message, r.buttons.size()});
            return answer;
        });
    }
    // Cleared so that no later test calls into this destroyed fixture.
    void TearDown() override { standin::setAlertResponder(nullptr); }
    std::string log_path() const { return folder + "/Fail.log"; }
    std::unique_ptr<FailPlugin> make(bool with_log, bool with_attacher, bool can_send)
    {
        return std::make_unique<FailPlugin>(folder, with_log, with_attacher, can_send);
    }

    QTemporaryDir tmp;
    std::string folder;
    std::vector<Alert> alerts;
    DialogItemIndex answer = kAlertStdAlertOKButton;
};

// Text A: the report must be copied by hand and mailed to the support address.
const std::string kTextA = std::string("Fail has detected an unexpected condition and will not "
                                       "function until you restart Eudora.\n\nPlease report the "
                                       "EXACT text of the following message to ") +
                           ems_support_address + ":\n\ndisk on fire\n\nThank you.";
// Text B: the plug-in offers to send the report itself, with OK and Cancel.
const std::string kTextB =
    "Fail has detected an unexpected condition and has disabled itself until you restart "
    "Eudora.\n\nFail can automatically send information about the problem to Brevane Software "
    "Technical Support.  We will use this information to help solve the problem.  Our Privacy "
    "Policy guarantees we will never use it in any other way.\n\nPress OK to allow Fail to send "
    "the problem report, or Cancel to prevent it.  The report will actually be transmitted the "
    "next time you send email.  Thank you.";
// Text C: the user is asked to attach the support files by hand.
const std::string kTextC = std::string("Fail has detected an unexpected condition and will not "
                                       "function until you restart Eudora.\n\nPlease create a "
                                       "message to ") +
                           ems_support_address +
                           " and, before sending it, select Eudora's Message menu > Attach > "
                           "Attach files for Technical Support.\n\nThank you.";

struct TextCase {
    const char *name;
    bool with_log;
    bool with_attacher;
    bool can_send;
    const std::string *text;
    size_t buttons;
};

using table_case::operator<<;

class BoxText : public FailureTest, public ::testing::WithParamInterface<TextCase>
{
};

TEST_P(BoxText, FirstFailureTellsTheUser)
{
    const TextCase &c = GetParam();
    // Only the two-button case is an offer, and it is answered Cancel, so nothing is sent.
    answer = c.buttons == 2 ? kAlertStdAlertCancelButton : kAlertStdAlertOKButton;
    auto plugin = make(c.with_log, c.with_attacher, c.can_send);
    plugin->failure("disk on %s", "fire");
    EXPECT_EQ(plugin->failures(), 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].kind, kAlertStopAlert);
    EXPECT_EQ(alerts[0].message, *c.text);
    EXPECT_EQ(alerts[0].buttons, c.buttons);
    if (c.with_log) {
        plugin->close_log();
        // Cancel on the offer: nothing is queued.
        EXPECT_EQ(log_lines(log_path()),
                  (std::vector<std::string>{"FAILURE: disk on fire", "dismissed"}));
    }
}

// Each case names which of the three texts its flags must produce, and how many buttons.
INSTANTIATE_TEST_SUITE_P(
    Failure, BoxText,
    ::testing::Values(TextCase{"log_not_set", false, true, false, &kTextA, 1},
                      TextCase{"no_support_attacher", true, false, true, &kTextA, 1},
                      TextCase{"attach_by_hand", true, true, false, &kTextC, 1},
                      TextCase{"offer_declined", true, true, true, &kTextB, 2}),
    CaseName());

TEST_F(FailureTest, UserIsToldOncePerProcess)
{
    // No send callback, so the first failure shows text C with one button.
    auto first = make(true, true, false);
    first->failure("one");
    first->failure("two");
    EXPECT_EQ(first->failures(), 2);
    // Both failures are counted, but only the first reaches the user.
    EXPECT_EQ(alerts.size(), 1u);
    first->close_log();
    EXPECT_EQ(log_lines(log_path()),
              (std::vector<std::string>{"FAILURE: one", "dismissed", "FAILURE: two",
                                        "Previous failure, not notifying user again."}));
    // The first object is destroyed before the second is made, so the once-per-process state
    // outlives any single plug-in object.
    first.reset();
    auto second = make(true, true, false);
    second->failure("three");
    EXPECT_EQ(second->failures(), 1);
    EXPECT_EQ(alerts.size(), 1u) << "a later plug-in object does not tell again";
}

TEST_F(FailureTest, AcceptedOfferSendsTheSupportMessage)
{
    // Gives the attacher an existing settings file to attach.
    std::ofstream(folder + "/Fail.ini") << "[Settings]\n";
    auto plugin = make(true, true, true);
    plugin->find<EmsConfFileAttacher>()->add_file("Fail.ini");
    plugin->failure("broken");
    ASSERT_EQ(alerts.size(), 1u);
    // A blank line separates the headers from the failure text.
    EXPECT_NE(g_handed_over.find("\r\n\r\nbroken"), std::string::npos) << g_handed_over;
    EXPECT_NE(g_handed_over.find("filename=\"Fail.ini\""), std::string::npos);
    struct stat st;
    // The message file in the configuration folder exists only long enough for the host to read
    // it.
    EXPECT_NE(stat((folder + "/support.msg").c_str(), &st), 0) << "the file is deleted";
    plugin->close_log();
    EXPECT_EQ(
        log_lines(log_path()),
        (std::vector<std::string>{"FAILURE: broken", "queuing support message", "dismissed"}));
}

TEST_F(FailureTest, LongTextIsCut)
{
    auto plugin = make(true, true, true);
    plugin->failure("%s", std::string(12000, 'f').c_str());
    // The support message carries the whole failure text.
    EXPECT_NE(g_handed_over.find(std::string(10239, 'f') + "\r\n"), std::string::npos);
    // Together with the check above, this shows the run of f's is exactly 10,239 long out of the
    // 12,000 given.
    EXPECT_EQ(g_handed_over.find(std::string(10240, 'f')), std::string::npos);
    plugin->close_log();
    // The log line itself is cut at 10,238 characters, its line feed with it.
    const std::string line = log_lines(log_path()).at(0);
    EXPECT_EQ(line.substr(0, 9 + 10229 + 1), "FAILURE: " + std::string(10229, 'f') + "q");
}

TEST_F(FailureTest, OutsideTextIsNeverAFormat)
{
    auto plugin = make(false, true, false);
    // The caller's text holds "%s" and "%n"; it must appear verbatim, never be formatted a second
    // time.
    plugin->failure("%s", "100%s %n done");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].message.find("\n\n100%s %n done\n\n"), std::string::npos);
}

TEST_F(FailureTest, MessageBoxIsLogged)
{
    auto plugin = make(true, true, false);
    answer = kAlertStdAlertCancelButton;
    // A Cancel answer comes back as 2; the OK answer below comes back as 1.
    EXPECT_EQ(plugin->mbprintf(0x31, "Remove %d rules?", 3), 2);
    EXPECT_EQ(alerts.at(0).kind, kAlertCautionAlert);
    EXPECT_EQ(alerts[0].message, "Remove 3 rules?");
    EXPECT_EQ(alerts[0].buttons, 2u);
    answer = kAlertStdAlertOKButton;
    // This overload takes a leading long; the 2,000 characters reach the alert cut to 1,023.
    EXPECT_EQ(plugin->mbprintf(0L, 0x40, "%s", std::string(2000, 'm').c_str()), 1);
    EXPECT_EQ(alerts.at(1).message, std::string(1023, 'm'));
    plugin->close_log();
    const std::vector<std::string> lines = log_lines(log_path());
    // Each box gives two lines: the message, then its return value.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Message: Remove 3 rules?");
    EXPECT_EQ(lines[1], "\tret = 2");
    EXPECT_EQ(lines[3], "\tret = 1");
    // Message boxes never count as failures.
    EXPECT_EQ(plugin->failures(), 0);
}

} // namespace
