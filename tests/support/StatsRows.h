#pragma once
// The day rows of a statistics file as the plug-in writes it: a version line,
// the start time, then one line per UTC day: day start, non-spam, spam, false
// positives, false negatives. Runs on either side of a UTC midnight count in
// rows of their own, so a test compares the columns summed over every row.
// A test's runs span the days they ran on: each row is a UTC day start, the
// day after the row before it. A row that is not, or a row for a day already
// counted, ends the rows as a damaged line does, so that summing cannot hide it.

#include <cstddef>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

constexpr long long kStatsDay = 86400;

struct StatsRow {
    long long day = 0;
    unsigned long long ham = 0, spam = 0, false_p = 0, false_n = 0;
};

// Where the day rows begin, after the version and start lines (npos without them).
inline std::size_t stats_rows_begin(const std::string &text)
{
    const std::size_t version_end = text.find('\n');
    if (version_end == std::string::npos)
        return std::string::npos;
    const std::size_t start_end = text.find('\n', version_end + 1);
    return start_end == std::string::npos ? start_end : start_end + 1;
}

// The whole rows, in file order, up to the first line that is none (a cut or
// damaged one, or a day out of its place); *end is where that line begins.
inline std::vector<StatsRow> stats_rows(const std::string &text, std::size_t *end = nullptr)
{
    static const std::regex row("(-?[0-9]{1,18}) ([0-9]{1,18}) ([0-9]{1,18}) ([0-9]{1,18}) "
                                "([0-9]{1,18})\n");
    std::vector<StatsRow> rows;
    std::size_t at = stats_rows_begin(text);
    if (at == std::string::npos)
        at = text.size();
    std::smatch m;
    while (std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), m, row,
                             std::regex_constants::match_continuous)) {
        StatsRow r;
        r.day = std::strtoll(m.str(1).c_str(), nullptr, 10);
        r.ham = std::strtoull(m.str(2).c_str(), nullptr, 10);
        r.spam = std::strtoull(m.str(3).c_str(), nullptr, 10);
        r.false_p = std::strtoull(m.str(4).c_str(), nullptr, 10);
        r.false_n = std::strtoull(m.str(5).c_str(), nullptr, 10);
        if (r.day % kStatsDay != 0 || (!rows.empty() && r.day != rows.back().day + kStatsDay))
            break;
        rows.push_back(r);
        at += static_cast<std::size_t>(m.length(0));
    }
    if (end)
        *end = at;
    return rows;
}

// The counts of every row summed, as "non-spam spam false-positives false-negatives".
inline std::string stats_totals(const std::vector<StatsRow> &rows)
{
    StatsRow sum;
    for (const StatsRow &r : rows) {
        sum.ham += r.ham;
        sum.spam += r.spam;
        sum.false_p += r.false_p;
        sum.false_n += r.false_n;
    }
    return std::to_string(sum.ham) + ' ' + std::to_string(sum.spam) + ' ' +
           std::to_string(sum.false_p) + ' ' + std::to_string(sum.false_n);
}

// The same for a whole file; what follows its last whole row is shown after
// the sums, so that a damaged file never compares equal to sound counts.
inline std::string stats_totals(const std::string &text)
{
    std::size_t end = 0;
    const std::string sums = stats_totals(stats_rows(text, &end));
    return end == text.size() ? sums : sums + " and then: " + text.substr(end);
}
