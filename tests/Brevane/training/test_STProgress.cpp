// The modal progress dialog of jobs on the GUI thread.
#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "STProgress.h"

namespace
{

QProgressDialog *dialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("STProgress"))
            return qobject_cast<QProgressDialog *>(w);
    return nullptr;
}

bool show_timer_running(QProgressDialog *d)
{
    for (QTimer *t : d->findChildren<QTimer *>())
        if (t->isActive())
            return true;
    return false;
}

TEST(STProgress, HiddenUntilMarkedThenShownAtOnceWithZeroDuration)
{
    STProgress p(nullptr, "Initializing Brevane database...", 0, 0, 0);
    QProgressDialog *d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isModal());
    // Qt 5's constructor arms a show timer; a job that never marks must not show.
    EXPECT_FALSE(show_timer_running(d));
    QApplication::processEvents();
    EXPECT_FALSE(d->isVisible());

    EXPECT_EQ(p.mark(0), 0);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->labelText(), QStringLiteral("Initializing Brevane database..."));
}

TEST(STProgress, QuickJobNeverShowsWithLongMinimumDuration)
{
    // Far longer than any stall of a loaded machine between the marks.
    STProgress p(nullptr, "Scanning for mailboxes...", 0, 0, 600000);
    p.set_range(50);
    // Each mark promises the end within far less than the minimum duration.
    for (int step : {0, 40, 45, 49})
        p.mark(step);
    EXPECT_FALSE(dialog()->isVisible());
}

TEST(STProgress, WithoutCancelButtonNeverCancelled)
{
    STProgress p(nullptr, "Scanning for mailboxes...", 0, 0, 0);
    EXPECT_TRUE(dialog()->findChildren<QPushButton *>().isEmpty());
    EXPECT_EQ(p.mark(0), 0);
    dialog()->close(); // the window's own close button
    EXPECT_EQ(p.mark(1), 0);
    EXPECT_EQ(p.is_cancelled(), 0);
}

TEST(STProgress, CancelSticksUntilReset)
{
    STProgress p(nullptr, "Training...", 1, 0, 0);
    p.set_range(10);
    p.mark(0);
    QList<QPushButton *> buttons = dialog()->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Cancel"));
    buttons[0]->click();
    EXPECT_NE(p.mark(1), 0);
    EXPECT_NE(p.is_cancelled(), 0);
    p.reset_cancelled();
    EXPECT_EQ(p.is_cancelled(), 0);
    EXPECT_EQ(p.mark(2), 0);
}

TEST(STProgress, MessageReplacesLabelAndDestructionClosesDialog)
{
    {
        STProgress p(nullptr, "Training...", 1, 0, 0);
        p.mark(0);
        p.set_msg("Training on In");
        EXPECT_EQ(dialog()->labelText(), QStringLiteral("Training on In"));
    }
    EXPECT_EQ(dialog(), nullptr);
}

} // namespace
