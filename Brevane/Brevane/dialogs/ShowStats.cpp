/*
 * Sums the stored statistics over a chosen period into nine figures, shows them as an HTML table
 * and keeps them for the plain-text summary. The constructor fills the period list and wires the
 * buttons; selecting a period runs set_since, which alone fills `figures`. Reset asks first,
 * clears the statistics and recomputes for the period shown.
 */
#include "ShowStats.h"

#include <algorithm>
#include <ctime>

#include <QLayout>
#include <QMessageBox>

#include "Brevane.h"
#include "QOSGlue.h"
#include "Stats.h"
#include "latin1.h"
#include "qt_slots.h"

namespace
{

const char kDispatcher[] = "ShowStats::qt_invoke";
const time_t kThirtyDays = 2592000;
const time_t kSevenDays = 604800;
const int kDateBuffer = 256;
// The plain table's columns: its row labels, then each figure right-aligned.
const int kLabelWidth = 12;
const int kCellWidth = 10;

const char kCaption[] = "Brevane Statistics";
const char kResetQuestion[] = "Are you sure you want to erase your current statistics?";

// Cells in reading order: %1..%3 Messages, %4..%6 Corrections, %7..%9 Accuracy.
const char kTable[] =
    "<table width=\"100%\" cellpadding=\"2\">"
    "<tr><td></td><td align=\"right\">Total</td><td align=\"right\">Non-spam</td>"
    "<td align=\"right\">Spam</td></tr>"
    "<tr><td align=\"left\">Messages</td><td align=\"right\">%1</td><td align=\"right\">%2</td>"
    "<td align=\"right\">%3</td></tr>"
    "<tr><td align=\"left\">Corrections</td><td align=\"right\">%4</td>"
    "<td align=\"right\">%5</td><td align=\"right\">%6</td></tr>"
    "<tr><td align=\"left\">Accuracy</td><td align=\"right\"><strong>%7</strong></td>"
    "<td align=\"right\">%8</td><td align=\"right\">%9</td></tr>"
    "</table>"
    "<p>Messages shows the total number of email messages received and how many Brevane "
    "originally classified as non-spam and spam.  Corrections shows how many times you've "
    "trained Brevane with the Eudora Not Junk/Junk or Brevane Accept/Reject commands (creating "
    "an explicit rule is not counted).  Accuracy shows the percentage of messages in each "
    "category that Brevane got right (i.e.: that have not been re-trained).  </p>"
    "<p>Accuracy will always be low during the initial training period.  Once Brevane is mostly "
    "trained, you should reset your statistics to get accurate future counts.</p>";

QString percent(double value)
{
    return QString::number(value, 'f', 2) + QLatin1Char('%');
}

// The share of a category got right; corrections can outnumber the messages
// counted (training a set through Junk/Not Junk): an accuracy stays within 0 to 100.
double accuracy(double corrected_pct)
{
    return std::clamp(100.0 - corrected_pct, 0.0, 100.0);
}

QString total(size_t count)
{
    return QString::number(qulonglong(count));
}

QString date_text(time_t t)
{
    struct tm local;
    char buf[kDateBuffer] = "";
    // If the conversion fails, the buffer stays empty and the first period item has no text.
    if (localtime_r(&t, &local))
        strftime(buf, sizeof buf, "%x", &local);
    return QString::fromLocal8Bit(buf);
}

} // namespace

ShowStats::ShowStats(Brevane *b, QWidget *parent) : ShowStatsDlg(parent), plugin(b)
{
    // Without a statistics object the first item shows today's date.
    const time_t start = plugin->stats ? plugin->stats->start_time() : time(nullptr);
    since->addItem(date_text(start));
    since->addItem(tr("30 days ago"));
    since->addItem(tr("7 days ago"));
    // Resetting writes the statistics file and can throw.
    const SlotDispatcher link(plugin, kDispatcher, this);
    link(ok, &QPushButton::clicked, &ShowStats::accept);
    link(reset, &QPushButton::clicked, &ShowStats::reset_clicked);
    // Selecting an item by program emits currentIndexChanged, not highlighted.
    connect(since, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ShowStats::set_since);
    // The first addItem already made index 0 current before the connection existed, so this change
    // to 1 emits and runs set_since before the window shows; the default period is 30 days.
    since->setCurrentIndex(1);
}

double ShowStats::pct(size_t part, size_t total)
{
    if (total != 0)
        return double(part) / double(total) * 100.0;
    // With no total, a non-zero part counts as all of it: pct(3, 0) is 100 and pct(0, 0) is 0.
    return part != 0 ? 100.0 : 0.0;
}

void ShowStats::set_since(int index)
{
    Stats *stats = plugin->stats;
    const time_t now = time(nullptr);
    const time_t start_time = stats ? stats->start_time() : now;
    time_t from = start_time;
    switch (index) {
    case 0:
        break;
    case 1:
        from = now - kThirtyDays;
        break;
    case 2:
        from = now - kSevenDays;
        break;
    default:
        // The period then falls back to the statistics' start.
        plugin->failure("unexpected since idx %d", index);
        break;
    }

    Stats::row_t sum;
    if (stats)
        stats->sum_between(&sum, long(from), 0);
    // The statistics keep every total within the counts' range, so no sum here wraps.
    const size_t h = sum.ham, s = sum.spam, p = sum.false_p, n = sum.false_n;

    // Each correction count is taken against one category: p against non-spam h and n against spam
    // s. With h 90, s 10, p 2 and n 3: 100, 90.00%, 10.00%, 5, 40.00%, 60.00%, then accuracies
    // 95.00%, 97.78% and 70.00%.
    figures = {total(h + s),
               percent(pct(h, h + s)),
               percent(pct(s, h + s)),
               total(p + n),
               percent(pct(p, p + n)),
               percent(pct(n, p + n)),
               percent(accuracy(pct(p + n, h + s))),
               percent(accuracy(pct(p, h))),
               percent(accuracy(pct(n, s)))};
    const std::array<QString, 9> &f = figures;
    msg->setText(latin1(kTable).arg(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]));

    // The label is sized to its new text first so that the minimum size below follows it: the left
    // margin on both sides, plus the heights of the three stacked widgets and the spacing between
    // them.
    msg->adjustSize();
    const QLayout *l = layout();
    const int margin = l->contentsMargins().left();
    setMinimumSize(msg->width() + 2 * margin,
                   since->height() + msg->height() + ok->height() + 2 * margin + 2 * l->spacing());
    update();
}

QString ShowStats::summary() const
{
    const char *const columns[] = {"Total", "Non-spam", "Spam"};
    const char *const rows[] = {"Messages", "Corrections", "Accuracy"};
    // The period label and its current choice head the text, followed by rows aligned into a
    // 12-character label column and 10-character cells; a longer figure is not cut, it only widens
    // its row.
    QString text = textLabel1->text() + QLatin1Char(' ') + since->currentText();
    text += QLatin1Char('\n') + QString(kLabelWidth, QLatin1Char(' '));
    for (const char *column : columns)
        text += latin1(column).rightJustified(kCellWidth);
    for (int r = 0; r < 3; ++r) {
        text += QLatin1Char('\n') + latin1(rows[r]).leftJustified(kLabelWidth);
        for (int c = 0; c < 3; ++c)
            text += figures[size_t(r * 3 + c)].rightJustified(kCellWidth);
    }
    return text;
}

void ShowStats::reset_clicked()
{
    const int answer = QOSGlue::modalBox(QMessageBox::Question, tr(kCaption), tr(kResetQuestion),
                                         tr("&Yes"), tr("&No"), QString(), 1, 1, this);
    // Only the first button (Yes) goes on; without a statistics object there is nothing to reset.
    if (answer != 0 || !plugin->stats)
        return;
    plugin->stats->reset();
    // Recomputed directly, since selecting the current index again would not emit.
    set_since(since->currentIndex());
}
