// Standard alerts and their responder.
#include <Carbon/Dialogs.h>
#include <Standin/Alerts.h>

#include <gtest/gtest.h>

#include <cstdio>

using namespace standin;

namespace
{

// Runs an alert with the given buttons; answers the run's status and the item hit.
OSStatus runAlert(AlertType kind, CFStringRef cancel, DialogItemIndex defaultButton,
                  DialogItemIndex *hit)
{
    // The record is filled with defaults first; only the fields below are changed.
    AlertStdCFStringAlertParamRec p;
    GetStandardAlertDefaultParams(&p, kStdCFStringAlertVersionOne);
    p.defaultText = CFSTR("Yes");
    p.cancelText = cancel;
    p.defaultButton = defaultButton;
    // No cancel text means no cancel button (0); otherwise cancel is the second item.
    p.cancelButton = cancel ? kAlertStdAlertCancelButton : 0;
    p.position = kWindowAlertPositionParentWindowScreen;
    DialogRef alert = nullptr;
    // If creation fails, its status is returned and `hit` is not touched.
    OSStatus err = CreateStandardAlert(kind, CFSTR("Use IMAP?"), nullptr, &p, &alert);
    if (err != noErr)
        return err;
    return RunStandardAlert(alert, nullptr, hit);
}

} // namespace

TEST(Alerts, ResponderSeesTheAlertAndPicksTheButton)
{
    AlertRequest seen;
    // The responder records the request and answers item 2, Cancel, which must come back as `hit`.
    setAlertResponder([&](const AlertRequest &r) {
        seen = r;
        return DialogItemIndex(kAlertStdAlertCancelButton);
    });
    DialogItemIndex hit = 0;
    ASSERT_EQ(runAlert(kAlertCautionAlert, CFSTR("No"), kAlertStdAlertOKButton, &hit), noErr);
    EXPECT_EQ(hit, kAlertStdAlertCancelButton);
    EXPECT_EQ(seen.kind, kAlertCautionAlert);
    EXPECT_EQ(seen.message, "Use IMAP?");
    ASSERT_EQ(seen.buttons.size(), 2u);
    EXPECT_EQ(seen.buttons[0].text, "Yes");
    EXPECT_EQ(seen.buttons[1].text, "No");
    EXPECT_EQ(seen.cancelItem, kAlertStdAlertCancelButton);
    EXPECT_EQ(seen.position, unsigned(kWindowAlertPositionParentWindowScreen));
    // Cleared so that later tests take the path without a responder.
    setAlertResponder(nullptr);
}

TEST(Alerts, AnswerNamingNoButtonFailsTheRun)
{
    // Answers item 3, but these alerts have at most two buttons, so the run fails with paramErr.
    setAlertResponder(
        [](const AlertRequest &) { return DialogItemIndex(kAlertStdAlertOtherButton); });
    DialogItemIndex hit = 0;
    EXPECT_EQ(runAlert(kAlertStopAlert, CFSTR("No"), kAlertStdAlertOKButton, &hit), paramErr);
    // Kind 7 with no cancel button gives paramErr as well.
    EXPECT_EQ(runAlert(7, nullptr, kAlertStdAlertOKButton, &hit), paramErr);
    setAlertResponder(nullptr);
}

TEST(Alerts, WithoutResponderOrTerminalTheDefaultAnswers)
{
    // stdin reads /dev/null, so there is no terminal to ask, and no responder is set.
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    struct Case {
        DialogItemIndex defaultButton;
        DialogItemIndex expected;
    } cases[] = {
        {kAlertStdAlertOKButton, kAlertStdAlertOKButton},
        {kAlertStdAlertCancelButton, kAlertStdAlertCancelButton},
        {0, kAlertStdAlertOKButton}, // no default: the first button
    };
    for (const Case &c : cases) {
        DialogItemIndex hit = 0;
        ASSERT_EQ(runAlert(kAlertNoteAlert, CFSTR("No"), c.defaultButton, &hit), noErr);
        EXPECT_EQ(hit, c.expected);
    }
}
