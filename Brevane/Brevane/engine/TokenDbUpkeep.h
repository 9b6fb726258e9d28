#pragma once
// The upkeep of the engine's two token databases in the data folder, done
// while the engine is not running: a master installed where no database is,
// each database judged by the file itself and set aside when damaged, then
// examined by the database utility and rebuilt by the merge tool when it is
// too full or of a bucket count the engine cannot work in. The rebuild keeps
// to one rule of which counts the engine works in, so no rebuild makes a file
// that the next start rebuilds again. Only a regular file of the plug-in's (links followed) is
// judged, set aside, replaced or removed.

#include <map>
#include <string>

class Brevane;
class ISubProc;
class ISubProcFactory;

class TokenDbUpkeep
{
public:
    explicit TokenDbUpkeep(Brevane *b) : owner(b) {}
    TokenDbUpkeep(const TokenDbUpkeep &) = delete;
    TokenDbUpkeep &operator=(const TokenDbUpkeep &) = delete;

    void set_folder(const std::string &datadir) { folder = datadir; }

    // Installs masters where no database is, judges both databases and has the
    // utility examine those it may; tells the user once what it found.
    void run();
    // Rebuilds `name` when the utility's `report` shows it too full or of a
    // count the engine cannot work in; throws Exception when the merge tool fails.
    void resize(const std::string &name, const char *report);
    // Removes both databases where they are files of the plug-in's.
    void remove_all();
    // Whether something is at both databases' names, links followed.
    bool both_exist() const;

    // 0 when the database opens to read and was read to its end when judged,
    // else the system's error number: such a file is never judged.
    int read_error(const std::string &name) const;
    // A damaged database could not be set aside, or is no file of the
    // plug-in's: the engine must not be started on it.
    bool damaged_kept() const { return kept; }
    // Whether the last run set `name` aside: what its class learnt went with it.
    bool set_aside_by_run(const std::string &name) const;

    // The fewest buckets the engine works in; a sound file of fewer is rebuilt. Measured with
    // crm114: in 1 to 7 buckets the first learn fails ("learncount slot is busy"); up to 258 its
    // grooming never starts, the file fills and crm exits after 100 warnings.
    // With the plug-in's script (bench/bucket_counts.sh: 2,500 learns of the
    // corpus, spam and non-spam in turn, into fresh files) a learn spins once a
    // file is packed to about 0.9, which a small file soon is: 21 of 29 counts
    // from 1,001 to 49,157 spun, from learn 23 on (1,001 at 47, 8,191 at 2,396,
    // 49,157 at 845); the others took the 2,500 by luck. Every count from
    // 65,537 on took them (65,537 and 98,305 spun after 4,000 more or less,
    // the shipped 262,145 took 6,000, the made 1,048,577 2,500).
    static constexpr long long kMinBuckets = 65537;
    // Why the engine cannot work in a database of `buckets` buckets; empty
    // when it can.
    static std::string why_unfit(long long buckets);
    // The first bucket count from `buckets` on that the engine works in.
    static long long fit_count_from(long long buckets);

private:
    std::string path(const std::string &name) const { return folder + "/" + name; }
    std::string tool_path(const char *name) const;
    void install_master(const std::string &name);
    // Sets `name` aside when its file is damaged; false when it is not to be
    // examined: damaged and kept, no file of the plug-in's, or unreadable.
    bool check(const std::string &name);
    // Renames a damaged database out of the engine's way; false when it cannot.
    bool set_aside(const std::string &name, const std::string &why);
    // Runs the database utility on `name`; throws when it fails.
    void examine(ISubProcFactory &factory, const std::string &name);
    // Keeps the bucket count of a database as made, checked or rebuilt.
    void record_buckets(const std::string &name, long long buckets);
    // Waits up to `ms` for a tool; one that is still running is stopped and reaped.
    int wait_tool(ISubProc *p, int ms);

    Brevane *owner; // not owned
    std::string folder;
    std::string damaged;               // this run's damaged databases, one line each
    std::string refused;               // its databases that are no files of the plug-in's
    std::string changed;               // its databases of a count unlike the record, one line each
    bool kept = false;                 // one of them is refused or could not be set aside
    bool not_set_aside = false;        // a damaged one could not be set aside
    std::map<std::string, int> unread; // databases that could not be read, and why
    std::map<std::string, bool> lost;  // databases this run set aside
};
