#pragma once
// Per-day counters of the messages the filter scored and of the user's
// corrections, kept in "stats.db" in the data folder. Days are UTC days: a day
// starts at a multiple of 86,400 seconds since 1970.

#include <cstddef>
#include <ctime>
#include <iosfwd>
#include <map>
#include <string>

class Brevane;

class Stats
{
public:
    // One day's counts.
    struct row_t {
        row_t();        // today, all counts 0
        time_t t;       // the day's start
        size_t ham;     // counted as non-spam
        size_t spam;    // counted as spam
        size_t false_p; // corrected from spam to non-spam
        size_t false_n; // corrected from non-spam to spam
    };

    explicit Stats(Brevane *brvn);
    virtual ~Stats(); // saves
    Stats(const Stats &) = delete;
    Stats &operator=(const Stats &) = delete;

    // Remembers the path and merges the file's rows; a missing file changes
    // nothing, and one that is there but cannot be read whole is never saved over.
    void load(const std::string &path);

    void ham();
    void spam();
    void false_p(); // the user marked a message as not spam
    void false_n(); // the user marked a message as spam
    // Drops every row, counts from today on, saves.
    void reset();
    time_t start_time() const { return began; }
    // Sums the rows whose day start lies in [from, to] (to 0: no upper bound)
    // into *out; out->t is the first such row's day. Answers the rows summed.
    int sum_between(row_t *out, long from, long to) const;

    // The day start of a moment (signed modulo, as the file's days are).
    static time_t day_start(time_t moment);

    friend std::ostream &operator<<(std::ostream &out, const Stats &stats);
    friend std::istream &operator>>(std::istream &in, Stats &stats);
    friend std::ostream &operator<<(std::ostream &out, const row_t &row);
    friend std::istream &operator>>(std::istream &in, row_t &row);

protected:
    // The current time; tests move it.
    virtual time_t clock() const;

private:
    static time_t now(); // today's day start by the system clock
    row_t &today();
    // Applies `change` to today's row, unless a total would then pass the
    // counts' range; then changed().
    void count(void (*change)(row_t &));
    void changed();
    void save();

    Brevane *brvn; // not owned; logs a save that fails
    std::string dbpath;
    std::map<long, row_t> db;
    row_t totals; // the counts of every row, each total within the counts' range
    time_t began;
    int change_count = 0;
    bool keep_file = false; // the file there could not be read whole: never written over
};
