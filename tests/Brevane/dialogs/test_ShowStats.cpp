// The statistics window: its nine cells for each period, over rows placed
// around the current day, and the reset question.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegExp>
#include <QStringList>
#include <QTest>

#include <sstream>

#include "QOSGlue.h"
#include "ShowStats.h"
#include "Stats.h"
#include "TestBrevane.h"

namespace
{

const time_t kDay = 86400;

// The table's cells after its header row, in reading order.
QStringList cells(const ShowStats &w)
{
    QStringList out;
    const QString text = w.msg->text();
    QRegExp cell(QStringLiteral("<td[^>]*>(?:<strong>)?([^<]*)"));
    for (int at = 0; (at = cell.indexIn(text, at)) >= 0; at += cell.matchedLength())
        out << cell.cap(1);
    // header (4 cells), then per row: label and three cells
    QStringList values;
    for (int i = 4; i + 3 < out.size(); i += 4)
        values << out[i + 1] << out[i + 2] << out[i + 3];
    return values;
}

QStringList row(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out << QString::fromLatin1(t);
    return out;
}

class StatsWindow : public ::testing::Test
{
protected:
    // Rows as the statistics file holds them: day start and four counts.
    void load(const std::string &rows, time_t began)
    {
        b.stats = new Stats(&b);
        std::istringstream in("1\n" + std::to_string(began) + "\n" + rows);
        in >> *b.stats;
    }
    static std::string day(int days_ago, const char *counts)
    {
        return std::to_string(Stats::day_start(time(nullptr)) - days_ago * kDay) + " " + counts +
               "\n";
    }
    void TearDown() override { QOSGlue::setResponder(nullptr); }
    TestBrevane b;
};

TEST_F(StatsWindow, CellsForEachPeriod)
{
    // today: 3 ham, 1 spam, 1 false positive; 10 days ago: 1 ham, 2 spam, 1 false
    // negative; 40 days ago: 10 ham.
    load(day(0, "3 1 1 0") + day(10, "1 2 0 1") + day(40, "10 0 0 0"), time(nullptr) - 100 * kDay);
    ShowStats w(&b, nullptr);
    EXPECT_EQ(w.since->count(), 3);
    EXPECT_EQ(w.since->itemText(1), QStringLiteral("30 days ago"));
    EXPECT_EQ(w.since->itemText(2), QStringLiteral("7 days ago"));
    EXPECT_EQ(w.since->currentIndex(), 1); // opens on the last 30 days, already filled

    const struct {
        int index;
        QStringList expected;
    } cases[] = {
        {1, row({"7", "57.14%", "42.86%", "2", "50.00%", "50.00%", "71.43%", "75.00%", "66.67%"})},
        {2, row({"4", "75.00%", "25.00%", "1", "100.00%", "0.00%", "75.00%", "66.67%", "100.00%"})},
        {0, row({"17", "82.35%", "17.65%", "2", "50.00%", "50.00%", "88.24%", "92.86%", "66.67%"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        w.since->setCurrentIndex(c.index);
        EXPECT_EQ(cells(w), c.expected);
    }
    EXPECT_TRUE(w.msg->text().contains(QStringLiteral("<strong>88.24%</strong>")));
}

TEST_F(StatsWindow, EmptyAndOddCounts)
{
    const struct {
        const char *rows;
        QStringList expected;
    } cases[] = {
        {"", row({"0", "0.00%", "0.00%", "0", "0.00%", "0.00%", "100.00%", "100.00%", "100.00%"})},
        // a false negative with no spam counted: spam accuracy 100 - 100
        {"0 0 0 1",
         row({"0", "0.00%", "0.00%", "1", "0.00%", "100.00%", "0.00%", "100.00%", "0.00%"})},
        // corrections can outnumber the messages counted: an accuracy stops at 0
        {"10 5 3 7",
         row({"15", "66.67%", "33.33%", "10", "30.00%", "70.00%", "33.33%", "70.00%", "0.00%"})},
        {"2 8 3 1",
         row({"10", "20.00%", "80.00%", "4", "75.00%", "25.00%", "60.00%", "0.00%", "87.50%"})},
        {"1 3 2 6",
         row({"4", "25.00%", "75.00%", "8", "25.00%", "75.00%", "0.00%", "0.00%", "0.00%"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        delete b.stats;
        load(*c.rows ? day(0, c.rows) : std::string(), time(nullptr));
        ShowStats w(&b, nullptr);
        EXPECT_EQ(cells(w), c.expected);
    }
}

// Counts at the end of their range show as they are; counts past it, or days
// that sum past it, are read as a damaged file is, so no figure is false.
TEST_F(StatsWindow, CountsAtAndPastTheirRange)
{
    const struct {
        std::string rows;
        QStringList expected;
    } cases[] = {
        {day(0, "4294967295 0 0 0"), row({"4294967295", "100.00%", "0.00%", "0", "0.00%", "0.00%",
                                          "100.00%", "100.00%", "100.00%"})},
        {day(0, "3000000000 0 3000000000 0"),
         row({"3000000000", "100.00%", "0.00%", "3000000000", "100.00%", "0.00%", "0.00%", "0.00%",
              "100.00%"})},
        {day(0, "2147483648 2147483647 0 0"), row({"4294967295", "50.00%", "50.00%", "0", "0.00%",
                                                   "0.00%", "100.00%", "100.00%", "100.00%"})},
        // the damaged row ends the reading: the rows before it stay
        {day(1, "1 1 0 0") + day(0, "18446744073709551615 0 18446744073709551615 0"),
         row({"2", "50.00%", "50.00%", "0", "0.00%", "0.00%", "100.00%", "100.00%", "100.00%"})},
        {day(2, "4294967295 0 0 0") + day(1, "1 0 0 0") + day(0, "1 0 0 0"),
         row({"4294967295", "100.00%", "0.00%", "0", "0.00%", "0.00%", "100.00%", "100.00%",
              "100.00%"})},
        {day(1, "0 0 2147483648 0") + day(0, "0 0 2147483648 0"),
         row({"0", "0.00%", "0.00%", "2147483648", "100.00%", "0.00%", "0.00%", "0.00%",
              "100.00%"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        delete b.stats;
        load(c.rows, time(nullptr));
        ShowStats w(&b, nullptr);
        EXPECT_EQ(cells(w), c.expected);
    }
}

TEST_F(StatsWindow, ResetAsksFirst)
{
    load(day(0, "3 1 1 0"), time(nullptr) - 100 * kDay);
    ShowStats w(&b, nullptr);
    const QString start_text = w.since->itemText(0);
    QString asked;
    int answer = 1; // "&No"
    QOSGlue::setResponder([&](QDialog &d) {
        if (auto *box = qobject_cast<QMessageBox *>(&d))
            asked = box->windowTitle() + QLatin1Char('|') + box->text();
        return answer;
    });
    w.reset->click();
    EXPECT_EQ(asked, QStringLiteral("Brevane Statistics|Are you sure you want to erase your "
                                    "current statistics?"));
    EXPECT_EQ(cells(w)[0], QStringLiteral("4"));

    answer = 0; // "&Yes"
    // The statistics start again today, whichever day the click falls on.
    const time_t today_before = Stats::day_start(time(nullptr));
    w.reset->click();
    const time_t today_after = Stats::day_start(time(nullptr));
    EXPECT_EQ(cells(w)[0], QStringLiteral("0"));
    EXPECT_GE(b.stats->start_time(), today_before);
    EXPECT_LE(b.stats->start_time(), today_after);
    EXPECT_EQ(w.since->itemText(0), start_text);
}

// Return closes the window through OK wherever the focus is; it never asks
// whether to erase the statistics.
TEST_F(StatsWindow, ReturnPressesOkNeverReset)
{
    load(day(0, "3 1 1 0"), time(nullptr) - 100 * kDay);
    const struct {
        const char *focus;
        QPushButton *ShowStatsDlg::*button; // null: the period list
    } cases[] = {
        {"period list", nullptr}, {"Reset", &ShowStatsDlg::reset}, {"OK", &ShowStatsDlg::ok}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.focus);
        ShowStats w(&b, nullptr);
        bool asked = false;
        QOSGlue::setResponder([&](QDialog &) {
            asked = true;
            return 1;
        });
        w.show();
        QWidget *focus = c.button ? static_cast<QWidget *>(w.*c.button) : w.since;
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_FALSE(asked);
        EXPECT_EQ(QDialog::Accepted, w.result());
        EXPECT_FALSE(w.isVisible());
    }
}

// With no one to answer, the window's figures go to standard error as a table.
TEST_F(StatsWindow, UnansweredWindowTellsItsTable)
{
    load(day(0, "3 1 1 0") + day(10, "1 2 0 1"), time(nullptr) - 100 * kDay);
    ShowStats w(&b, nullptr);
    testing::internal::CaptureStderr();
    QOSGlue::runModal(&w);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "QOSGlue: no one to answer \"Brevane Statistics\"\n"
              "Show Brevane statistics since 30 days ago\n"
              "                 Total  Non-spam      Spam\n"
              "Messages             7    57.14%    42.86%\n"
              "Corrections          2    50.00%    50.00%\n"
              "Accuracy        71.43%    75.00%    66.67%\n"
              "answered: 0\n");
}

TEST_F(StatsWindow, UnexpectedPeriodIsAFailure)
{
    load(day(40, "10 0 0 0"), time(nullptr) - 100 * kDay);
    ShowStats w(&b, nullptr);
    w.set_since(7);
    EXPECT_EQ(cells(w)[0], QStringLiteral("10")); // counted since the start
    EXPECT_NE(b.log_text.find("unexpected since idx 7"), std::string::npos) << b.log_text;
}

} // namespace
