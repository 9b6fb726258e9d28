// The engine client with Debian's crm114 and the product's engine script, on
// small databases: start, classify, train until the score moves, forget, a
// database rebuilt when it is too full, databases judged at start (sound ones
// used, damaged ones set aside), databases kept behind symbolic links.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include <sys/stat.h>

#include <QTemporaryDir>

#include "CaseName.h"
#include "EngineFixture.h"
#include "ISubProc.h"
#include "ISubProcFactory.h"
#include "TokenDbUpkeep.h"
#include "test_clock.h"

namespace
{

const char kSpam[] = "Subject: cheap pills\r\n\r\nbuy cheap pills now, viagra discount offer, "
                     "click here to win money fast\r\n";
const char kHam[] = "Subject: project meeting\r\n\r\nthe project review meeting moves to "
                    "thursday afternoon, please bring the schedule\r\n";

// The fewest buckets the client works in: the masters of most tests.
constexpr int kFewest = static_cast<int>(TokenDbUpkeep::kMinBuckets);
// The masters of the tests that cut a database: more than the fewest.
constexpr int kMasterBuckets = kFewest * 3 / 2;

// The words of many_words() that pack `buckets` to `share`: four features each.
int packing(int buckets, double share)
{
    return static_cast<int>(buckets * share / 4);
}

// As many words as fill `buckets` to the brim and beyond.
int brim(int buckets)
{
    return buckets / 2;
}

struct Run {
    int status;
    std::string out;
};

Run run_in(const std::string &dir, const std::string &cmd)
{
    ISubProcFactory factory(cmd, dir, nullptr);
    std::unique_ptr<ISubProc> p(factory.create());
    p->start();
    std::string out;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p->in)) > 0)
        out.append(buf, got);
    return {p->wait(-1), out};
}

class RealEngine : public EngineFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineFixture::SetUp());
        namespace fs = std::filesystem;
        fs::create_symlink("/usr/bin/crm", bin + "/brevane.exe");
        fs::create_symlink("/usr/bin/cssutil", bin + "/dbutil.exe");
        fs::create_symlink("/usr/bin/cssmerge", bin + "/dbmerge.exe");
        fs::create_symlink(BREVANE_SOURCE_DIR "/Brevane/bundle/brevane.crm", bin + "/brevane.crm");
    }

    // Small master databases keep the engine's files a few kilobytes large.
    void masters(int buckets)
    {
        for (const char *name : {"master-spam.db", "master-nonspam.db"})
            ASSERT_EQ(
                run_in(bin, "cssutil -s " + std::to_string(buckets) + " -b -r ./" + name).status,
                0);
    }

    int buckets(const char *db) const
    {
        const std::string report = run_in(data, std::string("cssutil -b -r ./") + db).out;
        const size_t at = report.find("Total available buckets");
        return at == std::string::npos ? -1 : std::atoi(report.c_str() + report.find(':', at) + 1);
    }

    // Learns `words` into the database straight with crm, without the grooming
    // that keeps the engine's files roomy: the file is left full to the brim.
    void fill(const std::string &folder, const char *db, const std::string &words)
    {
        write_file(folder + "/words.txt", words);
        ASSERT_EQ(run_in(folder, std::string("crm '-{ learn <osb unique> (") + db +
                                     ") }' < words.txt 2>/dev/null")
                      .status,
                  0);
        std::filesystem::remove(folder + "/words.txt");
    }

    static std::string many_words(int n)
    {
        std::string words = "Subject: many words\r\n\r\n";
        for (int i = 1; i <= n; ++i)
            words += "w" + std::to_string(i) + " ";
        return words;
    }

    // The last start used the databases as they are: no box, nothing set aside.
    void expect_used_as_they_are()
    {
        EXPECT_EQ(plugin->restart_required, 0) << plugin->log_text();
        EXPECT_TRUE(plugin->boxes.empty()) << plugin->boxes[0].text;
        EXPECT_FALSE(exists(data + "/spam.db.damaged"));
    }

    int score(const std::string &text)
    {
        int percent = -1;
        crm->classify(text, &percent);
        return percent;
    }
};

TEST_F(RealEngine, StartClassifyTrainForget)
{
    masters(kFewest);
    crm->start(data);
    ASSERT_EQ(plugin->restart_required, 0) << plugin->log_text();
    EXPECT_TRUE(plugin->boxes.empty());
    EXPECT_EQ(score(kSpam), 50); // nothing learned yet

    int passes = 0;
    crm->train(kSpam, IClassify::SPAM, 1, &passes, nullptr);
    EXPECT_GE(passes, 1);
    crm->train(kHam, IClassify::NONSPAM, 1, &passes, nullptr);
    EXPECT_GE(passes, 1);
    EXPECT_GT(score(kSpam), 50);
    EXPECT_LT(score(kHam), 50);

    crm->forget();
    EXPECT_EQ(score(kSpam), 50);
    std::string counts;
    crm->train_counts(counts);
    EXPECT_EQ(counts, "0 KB non-spam, 0 KB spam");
    EXPECT_EQ(plugin->log_text().find("ERR: "), std::string::npos) << plugin->log_text();
}

// 118202 * 1.5 buckets are 177303, in which the engine cannot learn: the
// rebuild goes on to 177304, and the next start uses the file.
TEST_F(RealEngine, RebuildGrowsToACountTheEngineLearnsIn)
{
    masters(118202);
    const std::string words = many_words(brim(118202));
    std::filesystem::copy_file(bin + "/master-spam.db", data + "/spam.db");
    fill(data, "spam.db", words);
    crm->start(data);
    EXPECT_TRUE(plugin->logged("resizing\n")) << plugin->log_text();
    EXPECT_EQ(buckets("spam.db"), 177304);
    finish();

    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data);
    expect_used_as_they_are();
    EXPECT_GT(score(words), 50);
}

TEST_F(RealEngine, FullDatabaseRebuiltAtNextStart)
{
    masters(kFewest);
    crm->start(data);
    ASSERT_EQ(plugin->restart_required, 0) << plugin->log_text();
    const std::string words = many_words(brim(kFewest));
    finish();
    fill(data, "spam.db", words);
    EXPECT_EQ(buckets("spam.db"), kFewest);

    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data);
    EXPECT_TRUE(plugin->logged("resizing\n")) << plugin->log_text();
    EXPECT_EQ(plugin->restart_required, 0) << plugin->log_text();
    EXPECT_EQ(buckets("spam.db"), kFewest * 3 / 2);
    EXPECT_EQ(buckets("nonspam.db"), kFewest);
    EXPECT_GT(score(words), 50); // the training survived the rebuild
    finish();
    EXPECT_EQ(plugin->IniReadInt("CRM114", "spam-buckets", 0), kFewest * 3 / 2);

    // A rebuilt database is not damaged, also when its new count was never recorded.
    plugin->IniWrite("CRM114", "spam-buckets", kFewest);
    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data);
    expect_used_as_they_are();
    EXPECT_GT(score(words), 50);
    finish();
    EXPECT_EQ(plugin->IniReadInt("CRM114", "spam-buckets", 0), kFewest * 3 / 2);

    // Forgetting puts the smaller master back: no damage either.
    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data);
    crm->forget();
    EXPECT_EQ(buckets("spam.db"), kFewest);
    finish();
    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data);
    expect_used_as_they_are();
}

// A sound database of fewer buckets than the engine works in, as the utility
// makes one on request, keeps its training: it is rebuilt, never set aside.
TEST_F(RealEngine, TrainedDatabaseOfTooFewBucketsIsGrownWithItsTraining)
{
    masters(kFewest);
    ASSERT_EQ(run_in(data, "cssutil -s 20011 -b -r ./spam.db").status, 0);
    const std::string words = many_words(300);
    for (const std::string &text : {std::string(kSpam), words})
        fill(data, "spam.db", text);
    crm->start(data);
    EXPECT_TRUE(plugin->logged("resizing\n")) << plugin->log_text();
    expect_used_as_they_are();
    EXPECT_GE(buckets("spam.db"), kFewest);
    EXPECT_GT(score(kSpam), 50); // the training survived the rebuild
    EXPECT_GT(score(words), 50);
}

// The engine spins in a learn once a file is packed to about 0.9: a file
// packed to 0.85 is rebuilt at the next start, and learning in its new count
// answers, a message of many words the file has never seen included.
TEST_F(RealEngine, PackedDatabaseIsRebuiltAndLearnsInItsNewCount)
{
    masters(kFewest);
    crm->start(data);
    ASSERT_EQ(plugin->restart_required, 0) << plugin->log_text();
    finish();
    fill(data, "spam.db", many_words(packing(kFewest, 0.85)));

    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data);
    EXPECT_TRUE(plugin->logged("resizing\n")) << plugin->log_text();
    EXPECT_EQ(buckets("spam.db"), kFewest * 3 / 2);
    std::string stranger = "Subject: news\r\n\r\n";
    for (int i = 1; i <= 4000; ++i)
        stranger += "n" + std::to_string(i) + " ";
    for (const std::string &text : {std::string(kSpam), stranger}) {
        int passes = 0;
        crm->train(text, IClassify::SPAM, 1, &passes, nullptr);
        EXPECT_GE(passes, 1);
    }
    EXPECT_EQ(plugin->restart_required, 0) << plugin->log_text();
    EXPECT_EQ(plugin->log_text().find("no reply"), std::string::npos) << plugin->log_text();
    EXPECT_GT(score(kSpam), 50);
}

void overwrite(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Rebuilds a database with 1.5 times its buckets as the client does, leaving
// the recorded count behind.
void grow(const std::string &db)
{
    const std::string dir = db.substr(0, db.rfind('/'));
    const std::string name = db.substr(db.rfind('/') + 1);
    const int count = static_cast<int>(std::filesystem::file_size(db) / 12);
    std::filesystem::remove(dir + "/temp.db");
    ASSERT_EQ(
        run_in(dir, "cssmerge ./temp.db ./" + name + " -s " + std::to_string(count * 3 / 2)).status,
        0);
    std::filesystem::rename(dir + "/temp.db", db);
}

// Rewrites the count of every bucket in use (crm114's totals included) as `to`
// says, given the old count and the bucket's place.
void recount(const std::string &path, const std::function<uint32_t(uint32_t, size_t)> &to)
{
    std::string bytes = read_file(path);
    for (size_t at = 0, i = 0; at + 12 <= bytes.size(); at += 12, ++i) {
        uint32_t bucket[3];
        std::memcpy(bucket, bytes.data() + at, sizeof bucket);
        if (bucket[0] || bucket[1] || bucket[2]) {
            bucket[2] = to(bucket[2], i);
            std::memcpy(&bytes[at], bucket, sizeof bucket);
        }
    }
    overwrite(path, bytes);
}

std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char &b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

enum class Outcome {
    Used,        // kept without a word
    UsedAndTold, // kept, and the user told once why it looks different
    Grown,       // rebuilt without a word into a count the engine works in
    SetAside,    // renamed, the user told, a fresh master in its place
};

struct StartCase {
    const char *name;
    std::function<void(const std::string &path)> change;
    int recorded; // the count this profile recorded before; 0: as the client left it
    Outcome outcome;
    const char *why; // what the log and the box say of it
};

using table_case::operator<<;

class DatabaseAtStart : public RealEngine, public ::testing::WithParamInterface<StartCase>
{
};

// A database is judged by the file itself, the recorded count only a hint: a
// sound file from anywhere is used; a damaged one is renamed, never deleted,
// the user is told once which file and what follows, and the engine works on a
// fresh copy of the master.
TEST_P(DatabaseAtStart, IsJudgedByTheFileItself)
{
    const StartCase &c = GetParam();
    masters(kMasterBuckets);
    crm->start(data);
    ASSERT_EQ(plugin->restart_required, 0) << plugin->log_text();
    // Enough entries that a cut shows in where they lie.
    std::string words = "Subject: cheap pills\r\n\r\n";
    for (int i = 1; i <= 120; ++i)
        words += "pill" + std::to_string(i) + " ";
    crm->train(words, IClassify::SPAM, 0, nullptr, nullptr);
    finish();
    const std::string db = data + "/spam.db";
    write_file(db + ".damaged", "an earlier one"); // its name is taken
    c.change(db);
    if (c.recorded)
        plugin->IniWrite("CRM114", "spam-buckets", c.recorded);
    const std::string changed = read_file(db);

    plugin->lines.clear();
    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data);
    EXPECT_EQ(plugin->restart_required, 0) << plugin->log_text();
    const std::string logged = "damaged database " + db + ": ";
    const size_t at = plugin->log_text().find(logged);
    if (c.outcome == Outcome::Grown) {
        EXPECT_EQ(at, std::string::npos) << plugin->log_text();
        EXPECT_FALSE(exists(db + ".damaged-2"));
        EXPECT_TRUE(plugin->boxes.empty()) << plugin->boxes[0].text;
        EXPECT_TRUE(plugin->logged(db + ": " + c.why + "\n")) << plugin->log_text();
        EXPECT_EQ(buckets("spam.db"),
                  TokenDbUpkeep::fit_count_from(static_cast<long long>(changed.size()) / 12));
    } else if (c.outcome != Outcome::SetAside) {
        EXPECT_EQ(at, std::string::npos) << plugin->log_text();
        EXPECT_FALSE(exists(db + ".damaged-2"));
        EXPECT_EQ(read_file(db).size(), changed.size()); // the utility may write its counters
        EXPECT_EQ(plugin->boxes.size(), c.outcome == Outcome::UsedAndTold ? 1u : 0u);
        if (c.outcome == Outcome::UsedAndTold && !plugin->boxes.empty()) {
            const std::string &box = plugin->boxes[0].text;
            EXPECT_EQ(plugin->boxes[0].flags, 0x40);
            EXPECT_EQ(box.rfind("Brevane's training database is not the size it had when "
                                "Brevane last used it:\n\n" +
                                    db + c.why,
                                0),
                      0u)
                << box;
        } else {
            EXPECT_GT(score(words), 50); // the training is in use
        }
    } else {
        ASSERT_NE(at, std::string::npos) << plugin->log_text();
        EXPECT_NE(plugin->log_text().find(c.why, at), std::string::npos) << plugin->log_text();
        EXPECT_EQ(read_file(db + ".damaged-2"), changed);
        EXPECT_EQ(read_file(db + ".damaged"), "an earlier one");
        EXPECT_EQ(buckets("spam.db"), kMasterBuckets);
        ASSERT_EQ(plugin->boxes.size(), 1u);
        const std::string &box = plugin->boxes[0].text;
        EXPECT_EQ(box.rfind("Brevane found its training database damaged:\n\n" + db + " (", 0), 0u)
            << box;
        EXPECT_NE(box.find(c.why), std::string::npos) << box;
        EXPECT_NE(box.find(") is now spam.db.damaged-2\n"), std::string::npos) << box;
        EXPECT_EQ(score(words), 50); // the master holds nothing: nothing is scored with the damage
    }
    finish();
    if (c.outcome == Outcome::SetAside) {
        EXPECT_EQ(plugin->IniReadInt("CRM114", "trained-spam", -1), 0);
    }

    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data); // told once: the file is now as recorded
    EXPECT_EQ(plugin->boxes.size(),
              c.outcome == Outcome::Used || c.outcome == Outcome::Grown ? 0u : 1u);
    EXPECT_FALSE(exists(db + ".damaged-3"));
    EXPECT_EQ(plugin->restart_required, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseAtStart,
    ::testing::Values(
        // This profile had grown its own file; the copy from elsewhere is smaller.
        StartCase{"CopiedHealthyFromAnotherProfile", [](const std::string &) {},
                  kMasterBuckets * 3 / 2, Outcome::Used, ""},
        StartCase{"GrownTwiceWithoutTheRecord",
                  [](const std::string &p) {
                      grow(p);
                      grow(p);
                  },
                  0, Outcome::Used, ""},
        // Nothing in it to show where its entries lie.
        StartCase{"CutWithNothingToJudge",
                  [](const std::string &p) { overwrite(p, std::string(kFewest * 12, '\0')); }, 0,
                  Outcome::UsedAndTold, " has 65537 buckets, not 98305.\n"},
        StartCase{"CutInsideABucket",
                  [](const std::string &p) { std::filesystem::resize_file(p, 1000); }, 0,
                  Outcome::SetAside, "1000 bytes are no whole number of buckets"},
        StartCase{"CutAtABucket",
                  [](const std::string &p) { std::filesystem::resize_file(p, 80000 * 12); }, 0,
                  Outcome::SetAside, "entries are out of place for 80000 buckets"},
        StartCase{"HundredBytesOfGarbage",
                  [](const std::string &p) { overwrite(p, std::string(100, '\x5a')); }, 0,
                  Outcome::SetAside, "100 bytes are no whole number of buckets"},
        StartCase{"Empty", [](const std::string &p) { overwrite(p, ""); }, 0, Outcome::SetAside,
                  "0 bytes are no whole number of buckets"},
        // Random from end to end: not one bucket free, so nothing to judge
        // placement by, and no count of features learnt.
        StartCase{"RandomBytes",
                  [](const std::string &p) { overwrite(p, random_bytes(kMasterBuckets * 12, 18)); },
                  0, Outcome::SetAside, "no bucket is free, and none holds the engine's count"},
        // Counts the engine fails in at every learn, or refuses every one: a
        // sound file of them (here of the count recorded) is rebuilt, one of
        // garbage set aside.
        StartCase{"TwelveRandomBytes",
                  [](const std::string &p) { overwrite(p, random_bytes(12, 18)); }, 0,
                  Outcome::SetAside, "no bucket is free, and none holds the engine's count"},
        StartCase{"TwentyFourZeroBytes",
                  [](const std::string &p) { overwrite(p, std::string(24, '\0')); }, 2,
                  Outcome::Grown, "24 bytes are too small a database for the engine"},
        // A bucket count at which crm114 keeps both its totals in one bucket.
        StartCase{"CountTheEngineCannotLearnIn",
                  [](const std::string &p) { overwrite(p, std::string(75987 * 12, '\0')); }, 75987,
                  Outcome::Grown, "the engine cannot learn in 75987 buckets"},
        // A count the engine spins in once its file is packed.
        StartCase{"CountTheEngineSpinsIn",
                  [](const std::string &p) { overwrite(p, std::string(8191 * 12, '\0')); }, 8191,
                  Outcome::Grown, "98292 bytes are too small a database for the engine"},
        // Cut to a count too small for the engine: the cut shows first.
        StartCase{"CutToTooFewBuckets",
                  [](const std::string &p) { std::filesystem::resize_file(p, 20011 * 12); }, 0,
                  Outcome::SetAside, "entries are out of place for 20011 buckets"},
        // Counts no training gives: they score all mail alike.
        StartCase{
            "EveryCountHuge",
            [](const std::string &p) { recount(p, [](uint32_t, size_t) { return 999999999u; }); },
            0, Outcome::SetAside, "features where 999999999 were learnt"},
        StartCase{"EveryCountRandom",
                  [](const std::string &p) {
                      std::mt19937 random(5);
                      recount(p, [&](uint32_t, size_t) { return static_cast<uint32_t>(random()); });
                  },
                  0, Outcome::SetAside, "features where "},
        // Grooming a full file leaves a few entries at 0.
        StartCase{"AFewCountsZero",
                  [](const std::string &p) {
                      int left = 5;
                      recount(p, [&](uint32_t count, size_t) {
                          return count == 1 && left-- > 0 ? 0u : count;
                      });
                  },
                  0, Outcome::Used, ""},
        StartCase{"EveryCountZero",
                  [](const std::string &p) { recount(p, [](uint32_t, size_t) { return 0u; }); }, 0,
                  Outcome::SetAside, "entries have a count of 0"},
        // crm114's count of all features learnt, in its own bucket (key 0).
        StartCase{"FeatureTotalZero",
                  [](const std::string &p) {
                      recount(p, [](uint32_t count, size_t i) {
                          return i == 1086633909u % kMasterBuckets ? 0u : count;
                      });
                  },
                  0, Outcome::SetAside, "features where 0 were learnt"}),
    CaseName());

struct LinkCase {
    const char *name;
    bool other_file_system; // the target on another file system than the data folder
};

class LinkedDatabases : public RealEngine, public ::testing::WithParamInterface<LinkCase>
{
};

// A user who keeps the training elsewhere through symbolic links keeps the
// links: the databases are made, rebuilt, set aside and forgotten at their
// targets.
TEST_P(LinkedDatabases, StayLinks)
{
    namespace fs = std::filesystem;
    QTemporaryDir shm(QStringLiteral("/dev/shm/brevane-test-XXXXXX"));
    std::string elsewhere = root + "/elsewhere";
    if (GetParam().other_file_system) {
        struct stat a, b;
        if (!shm.isValid() || stat(shm.path().toStdString().c_str(), &a) != 0 ||
            stat(root.c_str(), &b) != 0 || a.st_dev == b.st_dev)
            GTEST_SKIP() << "no second file system in /dev/shm";
        elsewhere = shm.path().toStdString();
    }
    fs::create_directories(elsewhere);
    masters(kFewest);
    for (const char *name : {"spam.db", "nonspam.db"})
        fs::create_symlink(elsewhere + "/" + name, data + "/" + name); // pointing at nothing yet
    const auto still_links = [&] {
        for (const char *name : {"spam.db", "nonspam.db"})
            EXPECT_TRUE(fs::is_symlink(data + "/" + name)) << name;
        EXPECT_EQ(fs::file_size(elsewhere + "/nonspam.db"), kFewest * 12u);
    };

    crm->start(data);
    ASSERT_EQ(plugin->restart_required, 0) << plugin->log_text();
    still_links();
    const std::string words = many_words(brim(kFewest));
    finish();
    fill(data, "spam.db", words);

    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data); // rebuilt with more buckets
    EXPECT_TRUE(plugin->logged("resizing\n")) << plugin->log_text();
    EXPECT_EQ(plugin->restart_required, 0) << plugin->log_text();
    still_links();
    EXPECT_EQ(fs::file_size(elsewhere + "/spam.db"), kFewest * 3 / 2 * 12u);
    EXPECT_FALSE(exists(data + "/temp.db"));
    EXPECT_GT(score(words), 50);
    finish();

    fs::resize_file(elsewhere + "/spam.db", 1000);
    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data); // set aside beside its target
    still_links();
    EXPECT_EQ(fs::file_size(elsewhere + "/spam.db.damaged"), 1000u);
    EXPECT_EQ(fs::file_size(elsewhere + "/spam.db"), kFewest * 12u);
    ASSERT_EQ(plugin->boxes.size(), 1u);
    EXPECT_NE(plugin->boxes[0].text.find(") is now " + elsewhere + "/spam.db.damaged\n"),
              std::string::npos)
        << plugin->boxes[0].text;

    crm->train(words, IClassify::SPAM, 0, nullptr, nullptr);
    crm->forget();
    still_links();
    EXPECT_EQ(score(words), 50);
    EXPECT_EQ(fs::file_size(elsewhere + "/spam.db"), kFewest * 12u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkedDatabases,
                         ::testing::Values(LinkCase{"SameFileSystem", false},
                                           LinkCase{"OtherFileSystem", true}),
                         CaseName());

// A database the utility cannot open (here its link points into a folder that
// is not there): the user's box stays as it was, the log names the file and
// the system's reason.
TEST_F(RealEngine, UnopenableDatabaseIsLoggedWithItsReason)
{
    const std::string db = data + "/spam.db";
    const std::string target = root + "/unmounted/spam.db";
    std::filesystem::create_symlink(target, db);
    test_clock::Hold clock;
    crm->start(data);
    EXPECT_EQ(test_clock::asked(), "delay 5000\n"); // the one try more
    EXPECT_GE(plugin->restart_required, 1);
    ASSERT_FALSE(plugin->boxes.empty());
    EXPECT_EQ(plugin->boxes[0].text.rfind("Brevane cannot open its training database", 0), 0u);
    const std::string why = strerror(ENOENT);
    EXPECT_TRUE(plugin->logged("cannot create " + db + " (" + target + "): " + why + "\n"))
        << plugin->log_text();
    // The line as it always read, the reason on a sub-step line after it.
    for (const std::string &line :
         {"cannot open: " + db + "\n", "still cannot open: " + db + "\n"}) {
        const auto at = std::find(plugin->lines.begin(), plugin->lines.end(), line);
        ASSERT_NE(at, plugin->lines.end()) << line << plugin->log_text();
        ASSERT_NE(at + 1, plugin->lines.end());
        EXPECT_EQ(at[1], "\t" + why + "\n");
    }
}

} // namespace
