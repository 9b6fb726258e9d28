// Per-day statistics and their file "stats.db":
//   1                      version line
//   <began>                signed seconds since 1970
//   <t> <ham> <spam> <false_p> <false_n>   one line per day, ascending
// All numbers decimal, every line ended by a line feed.

#include "Stats.h"
#include "Brevane.h"
#include "file_reader.h"
#include "file_writer.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>

namespace
{

constexpr time_t kDay = 86400;
constexpr int kSaveAfter = 20; // counting calls that may be lost when the host dies
constexpr char kVersion[] = "1";

bool all_digits(const std::string &s, size_t from)
{
    if (from >= s.size())
        return false;
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// One blank-delimited decimal number; anything else (a sign on an unsigned
// count, letters, overflow) fails the stream, so a damaged file stops there.
template <class T> void read_number(std::istream &in, T &value)
{
    std::string word;
    if (!(in >> word))
        return;
    const bool is_signed = std::numeric_limits<T>::is_signed;
    const size_t first = is_signed && word[0] == '-' ? 1 : 0;
    if (!all_digits(word, first)) {
        in.setstate(std::ios::failbit);
        return;
    }
    errno = 0;
    if (is_signed) {
        const long long v = std::strtoll(word.c_str(), nullptr, 10);
        if (errno == 0 && v >= static_cast<long long>(std::numeric_limits<T>::min()) &&
            v <= static_cast<long long>(std::numeric_limits<T>::max())) {
            value = static_cast<T>(v);
            return;
        }
    } else {
        const unsigned long long v = std::strtoull(word.c_str(), nullptr, 10);
        if (errno == 0 && v <= static_cast<unsigned long long>(std::numeric_limits<T>::max())) {
            value = static_cast<T>(v);
            return;
        }
    }
    in.setstate(std::ios::failbit);
}

void decrement(size_t &count)
{
    if (count > 0)
        --count;
}

// The file's counts are unsigned 32-bit numbers, and so is every total the
// statistics window shows of them.
constexpr unsigned long long kMaxCount = std::numeric_limits<std::uint32_t>::max();

void read_count(std::istream &in, size_t &count)
{
    std::uint32_t value = 0;
    read_number(in, value);
    count = value;
}

void add(Stats::row_t &sum, const Stats::row_t &row)
{
    sum.ham += row.ham;
    sum.spam += row.spam;
    sum.false_p += row.false_p;
    sum.false_n += row.false_n;
}

void subtract(Stats::row_t &sum, const Stats::row_t &row)
{
    sum.ham -= row.ham;
    sum.spam -= row.spam;
    sum.false_p -= row.false_p;
    sum.false_n -= row.false_n;
}

// Whether sums of every kept row, the messages and the corrections as the
// window adds them, stay within the counts' range.
bool within_range(const Stats::row_t &sum)
{
    const unsigned long long ham = sum.ham, spam = sum.spam;
    const unsigned long long false_p = sum.false_p, false_n = sum.false_n;
    return ham + spam <= kMaxCount && false_p + false_n <= kMaxCount;
}

} // namespace

Stats::row_t::row_t() : t(now()), ham(0), spam(0), false_p(0), false_n(0) {}

Stats::Stats(Brevane *b) : brvn(b), began(now()) {}

Stats::~Stats()
{
    save();
}

time_t Stats::day_start(time_t moment)
{
    time_t rest = moment % kDay;
    if (rest < 0)
        rest += kDay;
    return moment - rest;
}

time_t Stats::now()
{
    return day_start(time(nullptr));
}

time_t Stats::clock() const
{
    return time(nullptr);
}

Stats::row_t &Stats::today()
{
    const time_t day = day_start(clock());
    auto it = db.find(day);
    if (it == db.end()) {
        row_t row;
        row.t = day;
        it = db.emplace(day, row).first;
    }
    return it->second;
}

// A file that cannot be read gives the statistics as they are. One that is
// there but could not be read whole (too large for a statistics file, not
// readable) is kept: a save would put this session's counts in the place of
// its own. What is no regular file the writer refuses by itself.
void Stats::load(const std::string &path)
{
    dbpath = path;
    std::string text, why;
    const int err = read_file(path, read_bounds::statistics, text, &why);
    if (err && err != ENOENT && brvn)
        brvn->log("\tstatistics not read: %s: %s\n", path.c_str(), why.c_str());
    keep_file = err && err != ENOENT && err != EISDIR && err != EINVAL && err != ELOOP;
    std::istringstream in(text);
    in >> *this;
}

void Stats::ham()
{
    count([](row_t &row) { ++row.ham; });
}

void Stats::spam()
{
    count([](row_t &row) { ++row.spam; });
}

void Stats::false_p()
{
    count([](row_t &row) {
        ++row.ham;
        decrement(row.spam);
        ++row.false_p;
    });
}

void Stats::false_n()
{
    count([](row_t &row) {
        decrement(row.ham);
        ++row.spam;
        ++row.false_n;
    });
}

void Stats::count(void (*change)(row_t &))
{
    row_t &day = today();
    row_t after = day;
    change(after);
    row_t total = totals;
    subtract(total, day);
    add(total, after);
    // At the end of the range the counts stay as they are: the file could not
    // hold more, nor the window show it.
    if (!within_range(total))
        return;
    day = after;
    totals = total;
    changed();
}

void Stats::reset()
{
    db.clear();
    totals = row_t();
    began = day_start(clock());
    save();
}

int Stats::sum_between(row_t *out, long from, long to) const
{
    if (to == 0)
        to = std::numeric_limits<long>::max();
    out->ham = out->spam = out->false_p = out->false_n = 0;
    int rows = 0;
    auto it = db.lower_bound(from);
    if (it != db.end())
        out->t = it->first;
    for (; it != db.end() && it->first <= to; ++it, ++rows) {
        out->ham += it->second.ham;
        out->spam += it->second.spam;
        out->false_p += it->second.false_p;
        out->false_n += it->second.false_n;
    }
    return rows;
}

void Stats::changed()
{
    if (++change_count > kSaveAfter)
        save();
}

// Through the one file writer: the file is whole, old or new, whatever stops
// the write. A file that cannot be saved is not the user's concern here (the
// counts live on in memory and go out with the next save), but the log says why.
void Stats::save()
{
    change_count = 0;
    if (dbpath.empty())
        return;
    if (keep_file) {
        if (brvn)
            brvn->log("\tstatistics not saved: %s: kept as it is, as it could not be read\n",
                      dbpath.c_str());
        return;
    }
    std::ostringstream text;
    text << *this;
    std::string owner_lost;
    const int err = write_file(dbpath, text.str(), FileWriter::kNoOption, &owner_lost);
    if (!brvn)
        return;
    if (err)
        brvn->log("\tstatistics not saved: %s: %s\n", dbpath.c_str(), std::strerror(err));
    brvn->owner_not_kept(dbpath, owner_lost);
}

std::ostream &operator<<(std::ostream &out, const Stats::row_t &row)
{
    return out << static_cast<long long>(row.t) << ' ' << row.ham << ' ' << row.spam << ' '
               << row.false_p << ' ' << row.false_n << '\n';
}

std::istream &operator>>(std::istream &in, Stats::row_t &row)
{
    read_number(in, row.t);
    read_count(in, row.ham);
    read_count(in, row.spam);
    read_count(in, row.false_p);
    read_count(in, row.false_n);
    return in;
}

std::ostream &operator<<(std::ostream &out, const Stats &stats)
{
    out << kVersion << '\n' << static_cast<long long>(stats.began) << '\n';
    for (const auto &entry : stats.db)
        out << entry.second;
    return out;
}

// Reads what it can: a damaged number ends the reading, and a row counts only
// when something (its line feed) follows its last number. A count past the
// counts' range is a damaged number, and so is a row that takes a total of
// the rows held past it.
std::istream &operator>>(std::istream &in, Stats &stats)
{
    std::string version;
    if (!(in >> version))
        return in;
    time_t began = stats.began;
    read_number(in, began);
    if (!in)
        return in;
    stats.began = began;
    while (in.good()) {
        Stats::row_t row;
        in >> row;
        if (!in.good())
            break;
        Stats::row_t total = stats.totals;
        const auto held = stats.db.find(row.t);
        if (held != stats.db.end())
            subtract(total, held->second);
        add(total, row);
        if (!within_range(total)) {
            in.setstate(std::ios::failbit);
            break;
        }
        stats.totals = total;
        stats.db[row.t] = row;
    }
    return in;
}
