#include "TokenDbUpkeep.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <QRegExp>
#include <QString>

#include "Brevane.h"
#include "Brevane_Prefix.h"
#include "EngineConstants.h"
#include "ISubProc.h"
#include "ISubProcFactory.h"
#include "TokenDb.h"
#include "file_reader.h"
#include "file_rules.h"
#include "file_writer.h"
#include "latin1.h"
#include "mac_shims.h"
#include "strhelp.h"
#include "test_clock.h"

namespace
{

using Engine::kHamDb;
using Engine::kSection;
using Engine::kSpamDb;
using Engine::kStopGraceMs;
const char *const kNames[] = {kSpamDb, kHamDb};

constexpr int kToolWaitMs = 60000;
constexpr int kReportSize = 1024;
// A database fuller than this is rebuilt with half as many buckets again.
// Measured with crm114 (bench/bucket_counts.sh): learns spun in files packed
// to 0.86 to 0.93, none in one packed less; rebuilt well before, a file starts
// its session with room to learn in.
constexpr double kMaxDensity = 0.8;
using TokenDb::kBucketBytes;
// Entries a database's placement is judged on: fewer tell nothing. Measured
// with crm114: under 1% of a healthy file's entries are out of place (one the
// engine's grooming left), 85% and more of a file cut or lengthened.
constexpr long long kMinJudged = 32;

// Whether the merge tool's output at `temp` is a regular file of `buckets` whole buckets.
bool merged_whole(const std::string &temp, long long buckets)
{
    struct stat st;
    return lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_size == static_cast<off_t>(buckets * TokenDb::kBucketBytes);
}

const char kDbutilFailedText[] =
    "Brevane cannot open its training database and so cannot function.  Eudora will continue "
    "to operate normally, however.\n\nThis can happen if you exit and restart Eudora very "
    "quickly or if your computer is very busy when Eudora starts.  Try exiting and restarting "
    "Eudora now.  If this message reappears, reboot your computer.  If this problem continues, "
    "please contact " BREVANE_SUPPORT_EMAIL " for assistance.";

// Kept short: a message box holds at most 1,023 characters, paths included.
const char kSetAsideFormat[] =
    "Brevane found its training database damaged:\n\n%s\nBrevane has kept the damaged file "
    "under the new name, in the same folder, and started a new database.  Until it has learned "
    "again, it will judge mail less well: mark mail with Junk and Not Junk, or train it on your "
    "mailboxes in the Brevane Settings.";

const char kChangedFormat[] =
    "Brevane's training database is not the size it had when Brevane last used it:\n\n%s\n"
    "Brevane goes on using it.  If you copied or restored the file, nothing more needs doing.  "
    "If not, it may have been cut short: should Brevane then judge mail poorly, press Forget "
    "Training in the Brevane Settings and train it again.";

const char kNotSetAsideFormat[] =
    "Brevane found its training database damaged:\n\n%s\nBrevane could not set the damaged "
    "file aside, so it cannot function.  Eudora will continue to operate normally, however.\n\n"
    "Move the file out of its folder and restart Eudora; Brevane will then start a new "
    "database.";

// Not damaged: only not the plug-in's to judge or replace.
const char kRefusedFormat[] =
    "Brevane cannot use its training database:\n\n%s\nBrevane does not judge, move or "
    "replace it, so it cannot function.  Eudora will continue to operate normally, however."
    "\n\nMove it out of its folder and restart Eudora; Brevane will then start a new "
    "database.";

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Whether there is anything at all under the name, a link to nothing included.
bool name_taken(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Why link_target gave no file.
std::string links_not_followed(int err)
{
    if (err == EACCES)
        return "it is, or is reached through, a link of another user's that Brevane does not "
               "follow";
    return strprintf("its links cannot be followed: %s", strerror(err));
}

// Why the database at `db` is not the plug-in's to judge, set aside, replace or
// rebuild: only a regular file, once its links are followed, or nothing yet.
// Empty when it is; `file` is then where it lives.
std::string why_not_ours(const std::string &db, std::string &file)
{
    file = link_target(db);
    if (file.empty())
        return links_not_followed(errno);
    const std::string shown = file == db ? std::string("it") : file;
    struct stat st;
    switch (const int err = own_file(file)) {
    case 0:
    case ENOENT:
        return std::string();
    case EPERM:
        return strprintf("%s belongs to another user", shown.c_str());
    case EISDIR:
    case EINVAL:
        if (lstat(file.c_str(), &st) == 0)
            return strprintf("%s is %s, not a database file", shown.c_str(), file_kind(st.st_mode));
        [[fallthrough]];
    case ELOOP:
        return strprintf("%s cannot be reached: %s", shown.c_str(), strerror(err));
    default:
        return std::string(); // the utility tells why not
    }
}

// The file's size, or -1 when there is no file.
long long file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The settings key that records a database's bucket count: "spam-buckets".
std::string buckets_key(const std::string &name)
{
    return name.substr(0, name.find('.')) + "-buckets";
}

// The utility's count of buckets whose count no training reaches (1,000,000,000):
// only damage puts it above 0.
long long overfull_buckets(const char *report)
{
    static const char kLabel[] = "Total buckets with value >= max";
    const char *at = strstr(report, kLabel);
    if (!at)
        return 0;
    at += sizeof kLabel - 1;
    at += strspn(at, " :");
    return strtoll(at, nullptr, 10);
}

// 0 when the file opens to read as a database, else the system's error
// number: a FIFO in its place is refused, never waited on.
int open_error(const std::string &path)
{
    return FileReader(path, read_bounds::database).error();
}

// Why the database utility cannot work on `db`, as far as the file system
// tells: it opens the file to read and write, or makes it in its folder.
// Empty when nothing stands in its way.
std::string access_problem(const std::string &db)
{
    const std::string file = link_target(db);
    if (file.empty())
        return strprintf("cannot open %s: %s", db.c_str(), links_not_followed(errno).c_str());
    const std::string shown = file == db ? db : db + " (" + file + ")";
    struct stat st;
    if (stat(file.c_str(), &st) == 0) {
        if (access(file.c_str(), R_OK | W_OK) != 0)
            return strprintf("cannot open %s to read and write: %s", shown.c_str(),
                             strerror(errno));
        return std::string();
    }
    if (errno != ENOENT)
        return strprintf("cannot open %s: %s", shown.c_str(), strerror(errno));
    const std::string folder = file.substr(0, file.rfind('/') + 1);
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return strprintf("cannot create %s: %s", shown.c_str(), strerror(errno));
    return std::string();
}

// What the judge knows of a database file.
struct Facts {
    long long size;
    long long buckets;
    TokenDb::Survey seen; // filled once the size is found sound
};

// One test of the judge: whether the file is damaged, and why.
struct Judgement {
    bool (*damaged)(const Facts &);
    std::string (*reason)(const Facts &);
};

// By the file's size alone, before any entry is read. A count the engine
// cannot work in is no damage: a sound file of it is rebuilt into one it can.
const Judgement kBySize[] = {
    {[](const Facts &f) { return f.size == 0 || f.size % kBucketBytes != 0; },
     [](const Facts &f) { return strprintf("%lld bytes are no whole number of buckets", f.size); }},
};

// By its entries. A file the engine filled holds its count of features learnt;
// garbage without a free bucket holds nothing to judge placement by.
const Judgement kByEntries[] = {
    {[](const Facts &f) {
         return f.seen.features >= 0 &&
                f.seen.counted > static_cast<unsigned long long>(f.seen.features);
     },
     [](const Facts &f) {
         return strprintf("its entries count %llu features where %lld were learnt", f.seen.counted,
                          f.seen.features);
     }},
    {[](const Facts &f) { return f.seen.countless * 2 > f.buckets - f.seen.free; },
     [](const Facts &f) {
         return strprintf("%lld of %lld entries have a count of 0", f.seen.countless,
                          f.buckets - f.seen.free);
     }},
    {[](const Facts &f) { return f.seen.free == 0 && f.seen.features < 0; },
     [](const Facts &) {
         return std::string("no bucket is free, and none holds the engine's count of features");
     }},
    {[](const Facts &f) {
         return f.seen.judged >= kMinJudged && f.seen.misplaced * 2 > f.seen.judged;
     },
     [](const Facts &f) {
         return strprintf("%lld of %lld entries are out of place for %lld buckets",
                          f.seen.misplaced, f.seen.judged, f.buckets);
     }},
};

// The reason of the first test that finds the file damaged; empty when none does.
template <size_t N> std::string first_reason(const Judgement (&tests)[N], const Facts &facts)
{
    for (const Judgement &t : tests)
        if (t.damaged(facts))
            return t.reason(facts);
    return std::string();
}

} // namespace

std::string TokenDbUpkeep::why_unfit(long long buckets)
{
    if (buckets < kMinBuckets)
        return strprintf("%lld bytes are too small a database for the engine",
                         std::max(buckets, 0LL) * kBucketBytes);
    if (TokenDb::totals_share_a_bucket(buckets))
        return strprintf("the engine cannot learn in %lld buckets", buckets);
    return std::string();
}

long long TokenDbUpkeep::fit_count_from(long long buckets)
{
    long long count = std::max(buckets, kMinBuckets);
    while (!why_unfit(count).empty())
        ++count;
    return count;
}

std::string TokenDbUpkeep::tool_path(const char *name) const
{
    return Engine::tool_path(owner->install_dir(), name);
}

int TokenDbUpkeep::read_error(const std::string &name) const
{
    if (const int err = open_error(path(name)))
        return err;
    const auto it = unread.find(name);
    return it == unread.end() ? 0 : it->second;
}

bool TokenDbUpkeep::both_exist() const
{
    return std::all_of(std::begin(kNames), std::end(kNames),
                       [this](const char *name) { return file_exists(path(name)); });
}

bool TokenDbUpkeep::set_aside_by_run(const std::string &name) const
{
    const auto it = lost.find(name);
    return it != lost.end() && it->second;
}

void TokenDbUpkeep::install_master(const std::string &name)
{
    const std::string master = tool_path(("master-" + name).c_str());
    const std::string db = path(name);
    std::string file;
    // Only where nothing is: a name that leads nowhere is no free place.
    if (!file_exists(master) || !why_not_ours(db, file).empty() || name_taken(file))
        return;
    owner->log("copying %s\n", master.c_str());
    // Without the copy the utility makes an empty database in its place, or
    // finds the same refusal and the start tells it.
    try {
        TokenDb::copy_over(master, file);
    } catch (const Exception &e) {
        owner->log("%s\n", e.c_str());
        return;
    }
    // The master's size is its count; a master that is no whole number of
    // buckets is found damaged like any database.
    const long long size = file_size(db);
    record_buckets(name, size % kBucketBytes == 0 ? size / kBucketBytes : 0);
}

int TokenDbUpkeep::wait_tool(ISubProc *p, int ms)
{
    const int status = p->wait(ms);
    if (status == -1) {
        owner->log("tool still running after %d ms, stopping it\n", ms);
        try {
            p->terminate(kStopGraceMs);
        } catch (const Exception &e) {
            owner->log("%s\n", e.c_str());
        }
    }
    return status;
}

void TokenDbUpkeep::examine(ISubProcFactory &factory, const std::string &name)
{
    for (bool retried = false;; retried = true) {
        std::unique_ptr<ISubProc> p(factory.create());
        p->start();
        const int status = wait_tool(p.get(), test_clock::timeout_ms(kToolWaitMs));
        if (status != 0) {
            log_child_end(*owner, *p);
            const std::string why = access_problem(path(name));
            if (!why.empty())
                owner->log("%s\n", why.c_str());
            throw Exception("dbutil %s failed with status %d", name.c_str(), status);
        }
        char report[kReportSize] = {};
        size_t got = fread(report, 1, sizeof report - 1, p->in);
        report[got] = '\0';
        owner->log("%s\n", report);
        const long long overfull = overfull_buckets(report);
        if (overfull > 0 && !retried) {
            if (!set_aside(name,
                           strprintf("%lld buckets hold counts no training reaches", overfull)))
                return;
            install_master(name);
            continue; // the utility makes a fresh database where none is
        }
        resize(name, report);
        return;
    }
}

bool TokenDbUpkeep::check(const std::string &name)
{
    const std::string db = path(name);
    std::string file;
    const std::string refusal = why_not_ours(db, file);
    if (!refusal.empty()) {
        // Left where and as it is, and the engine never gets it.
        owner->log("database %s left as it is: %s\n", db.c_str(), refusal.c_str());
        refused +=
            strprintf("%s: %s, so Brevane leaves it as it is\n", db.c_str(), refusal.c_str());
        kept = true;
        return false;
    }
    const long long size = file_size(file);
    if (size < 0)
        return true; // made afresh below
    // A file that cannot be read tells nothing of its state: it is left to the
    // start's open check, never judged.
    const auto unreadable = [&](int err) {
        owner->log("cannot read %s: %s\n", db.c_str(), strerror(err));
        unread[name] = err;
        return false;
    };
    if (const int err = open_error(file))
        return unreadable(err);
    // Judged by the file alone: a sound file from anywhere (another profile, a
    // backup, a rebuild whose record was lost) is used.
    Facts facts{size, size / kBucketBytes, {}};
    std::string why = first_reason(kBySize, facts);
    if (why.empty()) {
        facts.seen = TokenDb::survey(file);
        if (facts.seen.error)
            return unreadable(facts.seen.error);
        why = first_reason(kByEntries, facts);
    }
    const long long buckets = facts.buckets;
    const TokenDb::Survey &seen = facts.seen;
    if (!why.empty()) {
        if (!set_aside(name, why))
            return false;
        install_master(name);
        return true;
    }
    // The record only hints: a count unlike it, in a file too empty to
    // judge, is told once and then recorded.
    const long long recorded = owner->IniReadInt(kSection, buckets_key(name).c_str(), 0);
    if (recorded > 0 && buckets != recorded) {
        owner->log("%s: %lld buckets where %lld were recorded, %lld entries judged\n", db.c_str(),
                   buckets, recorded, seen.judged);
        if (seen.judged < kMinJudged)
            changed += strprintf("%s has %lld buckets, not %lld.\n", db.c_str(), buckets, recorded);
    }
    record_buckets(name, buckets);
    return true;
}

bool TokenDbUpkeep::set_aside(const std::string &name, const std::string &why)
{
    const std::string db = path(name);
    std::string file;
    const bool ours = why_not_ours(db, file).empty();
    owner->log("damaged database %s: %s\n", db.c_str(), why.c_str());
    std::string aside;
    // Renamed, never removed: the user's training may still be of use. A link
    // stays and gets the fresh database.
    const int err = !ours ? EPERM : ::set_aside(file, ".damaged", aside);
    if (err != 0) {
        owner->log("cannot set %s aside: %s\n", db.c_str(), strerror(err));
        damaged += strprintf("%s (%s): it could not be renamed: %s\n", db.c_str(), why.c_str(),
                             strerror(err));
        kept = true;
        not_set_aside = true;
        return false;
    }
    owner->log("set aside as %s\n", aside.c_str());
    const bool beside = aside.compare(0, folder.size() + 1, folder + "/") == 0;
    damaged += strprintf("%s (%s) is now %s\n", db.c_str(), why.c_str(),
                         aside.c_str() + (beside ? folder.size() + 1 : 0));
    lost[name] = true;
    owner->IniWrite(kSection, buckets_key(name).c_str(), 0);
    return true;
}

void TokenDbUpkeep::record_buckets(const std::string &name, long long buckets)
{
    const std::string key = buckets_key(name);
    if (buckets < 0 || buckets > INT_MAX)
        buckets = 0; // not recorded: only the bucket size is checked
    if (owner->IniReadInt(kSection, key.c_str(), 0) != buckets)
        owner->IniWrite(kSection, key.c_str(), static_cast<int>(buckets));
}

void TokenDbUpkeep::run()
{
    if (folder.empty()) {
        owner->log("create_db: no data folder yet\n");
        return;
    }
    for (const char *name : kNames)
        install_master(name);
    damaged.clear();
    refused.clear();
    changed.clear();
    kept = false;
    not_set_aside = false;
    unread.clear();
    lost.clear();
    // A damaged database is never handed to the engine: a cut or garbage file
    // scores wrongly without a word, or kills the engine at every start.
    const bool spam_ok = check(kSpamDb);
    const bool ham_ok = check(kHamDb);

    const std::string util = shell_quote(tool_path(Engine::kDbUtility));
    ISubProcFactory spam_factory(util + " -b -r ./" + kSpamDb, folder, owner);
    ISubProcFactory ham_factory(util + " -b -r ./" + kHamDb, folder, owner);
    spam_factory.force_pipes();
    ham_factory.force_pipes();
    try {
        if (spam_ok)
            examine(spam_factory, kSpamDb);
        if (ham_ok)
            examine(ham_factory, kHamDb);
    } catch (const Exception &e) {
        owner->log("Starting dbutil: %s\n", e.c_str());
        owner->mbprintf(MB_ICONWARNING, "%s", kDbutilFailedText);
        owner->restart_required += 1;
    }
    if (!refused.empty())
        owner->mbprintf(MB_ICONWARNING, kRefusedFormat, refused.c_str());
    if (!damaged.empty())
        owner->mbprintf(MB_ICONWARNING, not_set_aside ? kNotSetAsideFormat : kSetAsideFormat,
                        damaged.c_str());
    if (kept)
        owner->restart_required += 1;
    if (!changed.empty())
        owner->mbprintf(MB_ICONINFORMATION, kChangedFormat, changed.c_str());
}

void TokenDbUpkeep::resize(const std::string &name, const char *report)
{
    static QRegExp re(QStringLiteral("Total available buckets[ :]*([0-9]+).*"
                                     "Average packing density[ :]*([.0-9]+)"),
                      Qt::CaseSensitive);
    if (re.indexIn(latin1(report)) < 0) {
        owner->log("cannot find buckets & density\n");
        return;
    }
    bool ok = false;
    const long long buckets = re.cap(1).toLongLong(&ok);
    const double density = re.cap(2).toDouble(); // not a number: 0
    if (ok && buckets > 0 && buckets <= INT_MAX)
        record_buckets(name, buckets);
    const bool packed = density > kMaxDensity;
    const std::string unfit = ok ? why_unfit(buckets) : std::string();
    if (!packed && unfit.empty())
        return;
    if (!unfit.empty())
        owner->log("%s: %s\n", path(name).c_str(), unfit.c_str());
    owner->log("resizing\n");
    // A packed file gets 1.5 times its count, truncated, in integers so that no
    // rounding creeps in; then, as one of too few buckets, on to the first
    // count the engine works in. A count beyond INT_MAX is refused before it is
    // multiplied.
    const bool in_range = ok && buckets >= 1 && buckets <= INT_MAX;
    const long long new_count = in_range ? fit_count_from(packed ? buckets * 3 / 2 : buckets) : 0;
    if (!in_range || new_count > INT_MAX) {
        owner->log("bucket count %s out of range, not resized\n", re.cap(1).toLatin1().constData());
        return;
    }

    const std::string db = path(name);
    const std::string temp = path("temp.db");
    // The merge tool adds into an existing output file and then ignores the
    // new size: a leftover from an earlier run must go first, when it is a
    // file of the tool's.
    std::string file;
    struct stat st;
    if (!why_not_ours(db, file).empty() ||
        (lstat(temp.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
        owner->log("%s or %s is no file to rebuild, not resized\n", db.c_str(), temp.c_str());
        return;
    }
    if (const int err = remove_file(temp))
        throw Exception("cannot remove %s: %s", temp.c_str(), strerror(err));
    const std::string cmd = shell_quote(tool_path(Engine::kDbMerge)) + " ./temp.db ./" + name +
                            " -s " + std::to_string(new_count);
    ISubProcFactory factory(cmd, folder, owner);
    factory.force_pipes();
    std::unique_ptr<ISubProc> merge(factory.create());
    merge->start();
    const int status = wait_tool(merge.get(), test_clock::timeout_ms(kToolWaitMs));
    if (status != 0) {
        log_child_end(*owner, *merge);
        throw Exception("%s failed with status %d", cmd.c_str(), status);
    }
    // The tool answers 0 also when its writes were refused (a full disk, a file
    // size limit): only an output of every bucket asked for may take the place.
    if (!merged_whole(temp, new_count)) {
        owner->log("%s is not the %lld buckets asked for, resize failed\n\t%s stays as it was\n",
                   temp.c_str(), new_count, db.c_str());
        if (const int remove_err = remove_file(temp))
            owner->log("cannot remove %s: %s\n", temp.c_str(), strerror(remove_err));
        return;
    }
    // One rename replaces the database: there is never a moment without one,
    // and after any failure the database stays as it was. A place the writer
    // refuses before it begins is told as a database that could not make way,
    // a failure of the move itself as a failed rename; either way the merge
    // tool's output is of no use and goes.
    int err = write_refusal(file);
    std::string owner_lost;
    if (err)
        owner->log("cannot unlink %s, resize failed\n\t%s: %s\n", db.c_str(), file.c_str(),
                   strerror(err));
    else if ((err = move_file(temp, file, &owner_lost)))
        owner->log("cannot rename %s to %s, TRAINING LOST\n\t%s; %s stays as it was\n",
                   temp.c_str(), db.c_str(), strerror(err), db.c_str());
    if (err) {
        if (const int remove_err = remove_file(temp))
            owner->log("cannot remove %s: %s\n", temp.c_str(), strerror(remove_err));
        return;
    }
    owner->owner_not_kept(file, owner_lost);
    record_buckets(name, new_count);
}

void TokenDbUpkeep::remove_all()
{
    // Before start there is no data folder, and nothing outside it may go.
    // Through a link: the link stays and gets the fresh database. Only a
    // regular file goes, never a folder, device or FIFO a link leads to.
    if (folder.empty())
        return;
    for (const char *name : kNames) {
        std::string file;
        if (why_not_ours(path(name), file).empty())
            remove_file(file);
    }
}
