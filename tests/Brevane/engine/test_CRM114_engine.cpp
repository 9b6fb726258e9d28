// The engine client with Debian's crm114 and the product's engine script, on
// small databases: start, classify, train until the score moves, forget, a
// database rebuilt when it is too full, and damaged databases set aside.
#include <cstdlib>
#include <functional>
#include <random>

#include "CaseName.h"
#include "EngineFixture.h"
#include "ISubProc.h"
#include "ISubProcFactory.h"

namespace
{

const char kSpam[] = "Subject: cheap pills\r\n\r\nbuy cheap pills now, viagra discount offer, "
                     "click here to win money fast\r\n";
const char kHam[] = "Subject: project meeting\r\n\r\nthe project review meeting moves to "
                    "thursday afternoon, please bring the schedule\r\n";

class RealEngine : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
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

    struct Run {
        int status;
        std::string out;
    };
    static Run run_in(const std::string &dir, const std::string &cmd)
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

    int buckets(const char *db) const
    {
        const std::string report = run_in(data, std::string("cssutil -b -r ./") + db).out;
        const size_t at = report.find("Total available buckets");
        return at == std::string::npos ? -1 : std::atoi(report.c_str() + report.find(':', at) + 1);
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
    masters(1001);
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

TEST_F(RealEngine, FullDatabaseRebuiltAtNextStart)
{
    masters(101);
    crm->start(data);
    ASSERT_EQ(plugin->restart_required, 0) << plugin->log_text();
    std::string words = "Subject: many words\r\n\r\n";
    for (int i = 1; i <= 300; ++i)
        words += "w" + std::to_string(i) + " ";
    crm->train(words, IClassify::SPAM, 0, nullptr, nullptr);
    finish();
    EXPECT_EQ(buckets("spam.db"), 101);

    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data);
    EXPECT_TRUE(plugin->logged("resizing\n")) << plugin->log_text();
    EXPECT_EQ(plugin->restart_required, 0) << plugin->log_text();
    EXPECT_EQ(buckets("spam.db"), 151);
    EXPECT_EQ(buckets("nonspam.db"), 101);
    EXPECT_GT(score(words), 50); // the training survived the rebuild
    finish();
    EXPECT_EQ(plugin->IniReadInt("CRM114", "spam-buckets", 0), 151);

    // A rebuilt database is not damaged, also when its new count was never recorded.
    plugin->IniWrite("CRM114", "spam-buckets", 101);
    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data);
    EXPECT_EQ(plugin->restart_required, 0) << plugin->log_text();
    EXPECT_TRUE(plugin->boxes.empty()) << plugin->boxes[0].text;
    EXPECT_FALSE(exists(data + "/spam.db.damaged"));
    EXPECT_GT(score(words), 50);
    finish();
    EXPECT_EQ(plugin->IniReadInt("CRM114", "spam-buckets", 0), 151);

    // Forgetting puts the smaller master back: no damage either.
    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data);
    crm->forget();
    EXPECT_EQ(buckets("spam.db"), 101);
    finish();
    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data);
    EXPECT_EQ(plugin->restart_required, 0) << plugin->log_text();
    EXPECT_TRUE(plugin->boxes.empty()) << plugin->boxes[0].text;
    EXPECT_FALSE(exists(data + "/spam.db.damaged"));
}

void overwrite(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

struct DamageCase {
    const char *name;
    std::function<void(const std::string &path)> damage;
    const char *why; // what the log and the box say of it
};

using table_case::operator<<;

class DamagedDatabase : public RealEngine, public ::testing::WithParamInterface<DamageCase>
{
};

// A damaged spam.db is renamed, never deleted, the user is told once which
// file and what follows, and the engine works on a fresh copy of the master.
TEST_P(DamagedDatabase, IsSetAsideAndMadeAfresh)
{
    const DamageCase &c = GetParam();
    masters(1001);
    crm->start(data);
    ASSERT_EQ(plugin->restart_required, 0) << plugin->log_text();
    crm->train(kSpam, IClassify::SPAM, 0, nullptr, nullptr);
    finish();
    const std::string db = data + "/spam.db";
    write_file(db + ".damaged", "an earlier one"); // its name is taken
    c.damage(db);
    const std::string damaged = read_file(db);

    plugin->lines.clear();
    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data);
    EXPECT_EQ(plugin->restart_required, 0) << plugin->log_text();
    const std::string logged = "damaged database " + db + ": ";
    EXPECT_NE(plugin->log_text().find(logged), std::string::npos) << plugin->log_text();
    EXPECT_NE(plugin->log_text().find(c.why, plugin->log_text().find(logged)), std::string::npos)
        << plugin->log_text();
    EXPECT_EQ(read_file(db + ".damaged-2"), damaged);
    EXPECT_EQ(read_file(db + ".damaged"), "an earlier one");
    EXPECT_EQ(buckets("spam.db"), 1001);
    ASSERT_EQ(plugin->boxes.size(), 1u);
    const std::string &box = plugin->boxes[0].text;
    EXPECT_EQ(box.rfind("Brevane found its training database damaged:\n\n" + db + " (", 0), 0u)
        << box;
    EXPECT_NE(box.find(c.why), std::string::npos) << box;
    EXPECT_NE(box.find(") is now spam.db.damaged-2\n"), std::string::npos) << box;
    EXPECT_EQ(score(kSpam), 50); // the master holds nothing: nothing is scored with the damage
    finish();
    EXPECT_EQ(plugin->IniReadInt("CRM114", "trained-spam", -1), 0);

    crm = std::make_unique<CRM114>(plugin.get());
    crm->start(data); // told once: the fresh database is sound
    EXPECT_EQ(plugin->boxes.size(), 1u);
    EXPECT_FALSE(exists(db + ".damaged-3"));
    EXPECT_EQ(plugin->restart_required, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDatabase,
    ::testing::Values(
        DamageCase{"CutInsideABucket",
                   [](const std::string &p) { std::filesystem::resize_file(p, 1000); },
                   "1000 bytes are no whole number of buckets"},
        DamageCase{"CutAtABucket",
                   [](const std::string &p) { std::filesystem::resize_file(p, 600); },
                   "50 buckets where 1001 were recorded"},
        DamageCase{"HundredBytesOfGarbage",
                   [](const std::string &p) { overwrite(p, std::string(100, '\x5a')); },
                   "100 bytes are no whole number of buckets"},
        DamageCase{"Empty", [](const std::string &p) { overwrite(p, ""); },
                   "0 bytes are no whole number of buckets"},
        DamageCase{"RandomBytes",
                   [](const std::string &p) {
                       std::mt19937 random(18);
                       std::string bytes(12012, '\0');
                       for (char &b : bytes)
                           b = static_cast<char>(random());
                       overwrite(p, bytes);
                   },
                   "buckets hold counts no training reaches"}),
    CaseName());

} // namespace
