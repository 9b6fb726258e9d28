// The on-arrival translator and the junk hooks against a scripted classifier:
// what is scored, counted, cached, rewritten and trained.

#include <gtest/gtest.h>

#include <QRegExp>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CaseName.h"
#include "IClassify.h"
#include "MD5.h"
#include "OnArrival.h"
#include "ReadFile.h"
#include "Stats.h"
#include "TestBrevane.h"
#include "file_faults.h"
#include "mime.h"
#include "rfc822.h"

namespace
{

// Table rows print as their names in test listings.
template <class Case> auto operator<<(std::ostream &os, const Case &c) -> decltype(c.name, os)
{
    // Enabled only for types with a name member, through the decltype in the return type.
    return os << c.name;
}

class FakeClassifier : public IClassify
{
public:
    void start(const std::string &) override {}
    // A null p is allowed; then only the call is recorded.
    void classify(const std::string &text, int *p) override
    {
        classified.push_back(text);
        if (p)
            *p = percent;
    }
    // Keeps the text and type of each training call and the last warn flag, then reports passes
    // and percent wherever a pointer is given.
    void train(const std::string &text, msgtype_t type, int warn, int *ps, int *pc) override
    {
        trained.push_back({text, type});
        last_warn = warn;
        if (ps)
            *ps = passes;
        if (pc)
            *pc = percent;
    }
    void train(std::istream *, msgtype_t, int, int *, int *) override {}
    void forget() override {}
    void train_complete() override {}
    void train_counts(std::string &out) override { out.clear(); }
    void kill() override {}

    // Defaults are 50 percent and one pass; last_warn stays -1 until train is first called.
    int percent = 50;
    int passes = 1;
    int last_warn = -1;
    std::vector<std::string> classified;
    std::vector<std::pair<std::string, msgtype_t>> trained;
};

// Overlapping matches count, since each search resumes one past the last hit: "aa" in "aaa" counts
// 2.
size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A message as the host's records carry it.
struct HostMessage {
    // header.rawHeaders and info.body point into the object's own strings, so copying is deleted,
    // since a copy would point into the original. An empty body gives a null body pointer and
    // length 0.
    HostMessage(std::string raw_headers, std::string text)
        : raw(std::move(raw_headers)), body(std::move(text))
    {
        header.rawHeaders = &raw[0];
        info.header = &header;
        info.bodyLength = static_cast<int32_t>(body.size());
        info.body = body.empty() ? nullptr : &body[0];
    }
    HostMessage(const HostMessage &) = delete;
    HostMessage &operator=(const HostMessage &) = delete;

    std::string raw;
    std::string body;
    // Built after raw and body, by member order; the constructor then points these records at
    // those strings.
    emsHeaderDataS header{
        emsHeaderDataS::kSize, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    emsMessageInfoS info{emsMessageInfoS::kSize, 1, 1, 0, nullptr, nullptr, 0, nullptr};
};

class Arrival : public ::testing::Test
{
protected:
    // The seam hands the plugin a FakeClassifier each time it makes a classifier, and keeps the
    // latest in fake for the test to script.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Brevane::Seams seams;
        seams.make_classifier = [this](Brevane *) -> IClassify * {
            fake = new FakeClassifier;
            return fake;
        };
        b = std::make_unique<TestBrevane>(seams);
        // Every test starts as a version 5 host; tests that need another version call host again.
        host(5);
        b->stats = new Stats(b.get());
        oa = b->find<OnArrival>();
        ASSERT_NE(nullptr, oa);
        oa->plugin_init();
    }
    void TearDown() override
    {
        // b is checked because SetUp can stop at its first assertion before b exists.
        if (b)
            b->plugin_finish();
    }

    void host(int version) { b->use_folders(dir.path().toStdString(), version); }

    Stats::row_t counts() const
    {
        Stats::row_t sum;
        b->stats->sum_between(&sum, 0, 0);
        return sum;
    }

    // Runs the translation of a host message file (MIME lines, empty line, body).
    int translate(const std::string &raw, const std::string &body, std::string *output = nullptr)
    {
        const std::string in = dir.filePath(QStringLiteral("in.txt")).toStdString();
        const std::string out = dir.filePath(QStringLiteral("out.txt")).toStdString();
        // The stream is a temporary, so the file is flushed and closed before translate opens it.
        std::ofstream(in, std::ios::binary) << "\r\n" << body;
        HostMessage m(raw, "");
        emsDataFileS out_rec{emsDataFileS::kSize, 0, nullptr, nullptr, nullptr};
        std::string error;
        const int r =
            oa->translate(in.c_str(), out.c_str(), &m.header, nullptr, nullptr, &out_rec, &error);
        // The output record's MIME data is left to the caller to free.
        free_mime_type(out_rec.mimeInfo);
        if (output)
            *output = read_file(out);
        return r;
    }

    int score_junk(HostMessage &m, emsJunkScoreS *score, emsResultStatusS *status = nullptr)
    {
        // Scores as on arrival, with the values shown; the two-argument overload returns only the
        // score.
        emsJunkInfoS junk{emsJunkInfoS::kSize, EMS_JUNK_ON_ARRIVAL, 4080};
        return oa->score_junk(nullptr, &junk, &m.info, score, status);
    }
    int score_junk(HostMessage &m)
    {
        emsJunkScoreS score{emsJunkScoreS::kSize, 0, {}};
        score_junk(m, &score);
        return score.score;
    }

    QTemporaryDir dir;
    std::unique_ptr<TestBrevane> b;
    OnArrival *oa = nullptr;
    FakeClassifier *fake = nullptr;
};

struct CanCase {
    const char *name;
    int version, spam_report, restart, disable;
    int answer;
    const char *log; // expected in the log; null: nothing logged
};

class ArrivalCan : public Arrival, public ::testing::WithParamInterface<CanCase>
{
};

TEST_P(ArrivalCan, Answers)
{
    const CanCase &c = GetParam();
    host(c.version);
    b->spam_report = c.spam_report;
    b->restart_required = c.restart;
    b->disable = c.disable;
    HostMessage m("From: a@b.example\r\nSubject: s\r\n", "");
    emsMIMEtypeS *mime = parse_make_mime_type("Content-Type: text/plain");
    char path[] = "in.txt";
    emsDataFileS file{emsDataFileS::kSize, 1, mime, &m.header, path};
    b->log_text.clear();
    EXPECT_EQ(c.answer, oa->can_translate(&file, mime, m.raw.c_str()));
    free_mime_type(mime);
    if (c.log)
        EXPECT_NE(std::string::npos, b->log_text.find(c.log)) << b->log_text;
    else
        EXPECT_EQ("", b->log_text);
}

// A version 6 host without reports answers 2 and logs nothing. With reports, or on version 5, the
// answer is 10 and "yes" is logged. A pending restart or the disable option answers 2 and logs
// why.
INSTANTIATE_TEST_SUITE_P(
    Hosts, ArrivalCan,
    ::testing::Values(CanCase{"JunkScoreHostWithoutReports", 6, 0, 0, 0, 2, nullptr},
                      CanCase{"JunkScoreHostWithReports", 6, 1, 0, 0, 10, "yes\n"},
                      CanCase{"OlderHost", 5, 0, 0, 0, 10, "yes\n"},
                      CanCase{"RestartPending", 5, 0, 1, 0, 2, "\trestart required\n"},
                      CanCase{"Disabled", 5, 0, 0, 1, 2, "\tdisabled\n"}),
    CaseName());

struct SizeCase {
    const char *name;
    size_t file_size;
    int answer;
};

class ArrivalSize : public Arrival, public ::testing::WithParamInterface<SizeCase>
{
};

TEST_P(ArrivalSize, LimitOnTheFile)
{
    const SizeCase &c = GetParam();
    std::string body;
    // Lines of 78 characters plus CRLF, cut so that the body and the file's leading CRLF make
    // exactly file_size: 262144 gives a body of 262142 bytes.
    while (body.size() + 2 < c.file_size)
        body += std::string(78, 'a') + "\r\n";
    body.resize(c.file_size - 2); // the host file's empty line makes up the rest
    EXPECT_EQ(c.answer, translate("Subject: big\r\n", body));
    const Stats::row_t n = counts();
    // At the limit the message is classified and, at the default 50 percent, counted as ham. One
    // byte over, it is logged with its size, answered 12, and neither classified nor counted.
    if (c.answer == 0) {
        EXPECT_EQ(1u, fake->classified.size());
        EXPECT_EQ(1u, n.ham);
    } else {
        EXPECT_NE(std::string::npos,
                  b->log_text.find("msg size " + std::to_string(c.file_size) + " > 262144\n"))
            << b->log_text;
        EXPECT_TRUE(fake->classified.empty());
        EXPECT_EQ(0u, n.ham + n.spam);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ArrivalSize,
                         ::testing::Values(SizeCase{"AtLimit", 262144, 0},
                                           SizeCase{"OverLimit", 262145, 12}),
                         CaseName());

TEST_F(Arrival, EarlierReportsAreNeutralised)
{
    // Both report lines already in the body are rewritten, in the classified text and in the
    // output, while the translation adds one new report.
    b->spam_report = 1;
    b->config_eudora = 1;
    fake->percent = 90;
    const std::string line = "SPAM: Brevane identified this message as spam.\r\n";
    std::string out;
    ASSERT_EQ(0,
              translate("Subject: fwd\r\n", "old report:\r\n" + line + "again:\r\n" + line, &out));
    ASSERT_EQ(1u, fake->classified.size());
    const std::string &seen = fake->classified[0];
    EXPECT_EQ(2u, occurrences(seen, "Brevane previously identified this message as spam."));
    EXPECT_EQ(0u, occurrences(seen, "Brevane identified"));
    // Only the new report carries the sentence the host's filters test.
    EXPECT_EQ(1u, occurrences(out, "SPAM: Brevane identified this message as spam."));
    EXPECT_EQ(2u, occurrences(out, "SPAM: Brevane previously identified this message as spam."));
}

// A read of the message that the system refuses is no fault of the
// translator's: told with the reason, the message kept as it came, and the
// translator goes on working.
TEST_F(Arrival, RefusedReadOfTheMessageIsToldAndTheMessageKept)
{
    int answer = -1;
    {
        file_faults::FailNth refused(2, EIO); // the first read, after the open
        answer = translate("Subject: s\r\n", "hello\r\n");
    }
    // The message is kept unchanged and the cause is logged with the path and the system's text.
    // The failure counter is untouched, and the next translation succeeds.
    EXPECT_EQ(EMSR_DATA_UNCHANGED, answer);
    EXPECT_NE(std::string::npos,
              b->log_text.find(std::string("Cannot read Eudora input file ") +
                               dir.filePath(QStringLiteral("in.txt")).toStdString() + ": " +
                               std::strerror(EIO) + "\n"))
        << b->log_text;
    EXPECT_EQ(0, oa->failed);
    EXPECT_TRUE(fake->classified.empty());
    EXPECT_EQ(0, translate("Subject: s\r\n", "hello\r\n"));
}

struct VerdictCase {
    const char *name;
    int percent;
    const char *log;
    bool rewritten;
};

class ArrivalVerdict : public Arrival, public ::testing::WithParamInterface<VerdictCase>
{
};

// Spam only above the threshold: with threshold 70, a score of 70 is logged as non-spam and left
// unwrapped, while 71 is wrapped in the encapsulation boundary. The x-Brevane=yes mark is written
// either way.
TEST_P(ArrivalVerdict, RewrittenOnlyAboveThreshold)
{
    const VerdictCase &c = GetParam();
    b->spam_report = 1;
    b->spam_thresh = 70;
    fake->percent = c.percent;
    std::string out;
    ASSERT_EQ(0, translate("Subject: s\r\n", "hello\r\n", &out));
    EXPECT_NE(std::string::npos, b->log_text.find(std::string("s, ") + c.log)) << b->log_text;
    EXPECT_EQ(c.rewritten, out.find("Brevane_Encapsulation_Boundary") != std::string::npos) << out;
    EXPECT_NE(std::string::npos, out.find("x-Brevane=yes")) << out;
}

INSTANTIATE_TEST_SUITE_P(Scores, ArrivalVerdict,
                         ::testing::Values(VerdictCase{"AtThreshold", 70, "non-spam, 70\n", false},
                                           VerdictCase{"AboveThreshold", 71, "spam, 71\n", true}),
                         CaseName());

struct EndingCase {
    const char *name;
    const char *raw;
};

class ArrivalEnding : public Arrival, public ::testing::WithParamInterface<EndingCase>
{
};

// However the host ends its raw headers, the scored text has one empty line.
TEST_P(ArrivalEnding, OneEmptyLineBeforeBody)
{
    // Translation and the junk hook get the same raw headers, whatever the ending.
    ASSERT_EQ(0, translate(GetParam().raw, "hello\r\n"));
    HostMessage m(GetParam().raw, "hello\n");
    score_junk(m);
    ASSERT_EQ(2u, fake->classified.size());
    // Translation joins the headers, one empty line and the file's body; the hook also adds a CRLF
    // after the host's body.
    EXPECT_EQ("Subject: one\r\n\r\nhello\r\n", fake->classified[0]);
    EXPECT_EQ("Subject: one\r\n\r\nhello\n\r\n", fake->classified[1]);
}

INSTANTIATE_TEST_SUITE_P(Raw, ArrivalEnding,
                         ::testing::Values(EndingCase{"LineEnd", "Subject: one\r\n"},
                                           EndingCase{"EmptyLine", "Subject: one\r\n\r\n"},
                                           EndingCase{"Bare", "Subject: one"}),
                         CaseName());

// The translation scores once and caches the percent under a hash of the headers. The hook finds
// it although the host added an mbox line and changed the content type, returns 80 without
// classifying and drops the entry. The next call finds no entry and classifies afresh.
TEST_F(Arrival, TranslationScoreIsTakenOnceFromTheCache)
{
    host(6);
    b->spam_report = 1;
    fake->percent = 80;
    ASSERT_EQ(0, translate("From: a@b.example\r\nSubject: once\r\nContent-Type: text/plain\r\n",
                           "hello\r\n"));
    fake->percent = 10;
    // The host stored the rewritten message: new content type, an mbox line.
    HostMessage m("From a@b.example Mon Jan  1 00:00:00 2024\r\nFrom: a@b.example\r\n"
                  "Subject: once\r\nContent-Type: multipart/mixed;\r\n boundary=\"x\"\r\n",
                  "hello\n");
    EXPECT_EQ(80, score_junk(m));
    EXPECT_EQ(1u, fake->classified.size());
    EXPECT_TRUE(oa->arrival_cache.empty());
    EXPECT_NE(std::string::npos, b->log_text.find("[once], 80\n")) << b->log_text;

    EXPECT_EQ(10, score_junk(m));
    EXPECT_EQ(2u, fake->classified.size());
    const Stats::row_t n = counts();
    EXPECT_EQ(1u, n.spam); // the translation counted it
    EXPECT_EQ(1u, n.ham);  // the second hook call scored it again
}

struct KeyCase {
    const char *name;
    const char *a, *b;
    bool same;
};

class ArrivalKey : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(ArrivalKey, IgnoresWhatTheHostChanges)
{
    // The key is 16 bytes, the MD5 that the next test rebuilds from the headers left after
    // removal.
    OnArrival::key_t ka, kb;
    OnArrival::hash_headers(ka, GetParam().a);
    OnArrival::hash_headers(kb, GetParam().b);
    EXPECT_EQ(16u, ka.size());
    EXPECT_EQ(GetParam().same, ka == kb);
}

// Header names match in any case and continuation lines go with their field. A "from " inside a
// Received line takes the rest of that line with it, so both Received rows reduce to the same
// text.
INSTANTIATE_TEST_SUITE_P(
    Headers, ArrivalKey,
    ::testing::Values(
        KeyCase{"ContentType", "Subject: s\r\nContent-Type: text/plain\r\n",
                "Subject: s\r\ncontent-type: multipart/mixed;\r\n\tboundary=\"b\"\r\n", true},
        KeyCase{"Encoding", "Subject: s\r\nContent-Transfer-Encoding: base64\r\n", "Subject: s\r\n",
                true},
        KeyCase{"MboxLine", "From a@b Mon Jan  1 00:00:00 2024\r\nSubject: s\r\n", "Subject: s\r\n",
                true},
        KeyCase{"ReceivedFromLosesRestOfLine",
                "Received: from a.example by b.example\r\n\tid 1\r\nSubject: s\r\n",
                "Received: from c.example\r\nSubject: s\r\n", true},
        KeyCase{"SubjectCounts", "Subject: s\r\n", "Subject: t\r\n", false}),
    CaseName());

// The fields go as the pattern takes them; an open last line that repeats
// "From " (quadratic for the retried pattern) stays.
TEST(ArrivalKeyText, SameAsThePatternAndLinear)
{
    const auto key = [](const std::string &h) {
        OnArrival::key_t k;
        OnArrival::hash_headers(k, h.c_str());
        return k;
    };
    const char *const rows[] = {
        "Subject: s\r\nX: 1 from a\r\n b\r\n\tc\r\nY: 2\r\n",
        "FROM x\r\ncontent-TYPE: a\r\n\r\n b\r\nContent-Transfer-Encoding:q\n",
        "Subject: s\r\nContent-Type: a\r\n b",
        "Subject: from the open line",
        "From \r\n",
    };
    for (const char *h : rows) {
        SCOPED_TRACE(h);
        // The reference removes, case-insensitively and anywhere on a line, each "From ",
        // "Content-Type:" or "Content-Transfer-Encoding:" up to its line feed, along with
        // following lines that begin with a space or tab. In the first row "from a\r\n
        // b\r\n\tc\r\n" goes, leaving "Subject: s\r\nX: 1 Y: 2\r\n". A match needs a line feed, so
        // an open last line stays.
        QString text = QString::fromLatin1(h);
        text.remove(QRegExp(QStringLiteral("(?:From |Content-Type:|Content-Transfer-Encoding:)"
                                           "[^\n]*\n(?:[ \t][^\n]*\n)*"),
                            Qt::CaseInsensitive));
        const QByteArray removed = text.toLatin1();
        ems::MD5Context context;
        ems::MD5Init(&context);
        ems::MD5Update(&context, reinterpret_cast<const unsigned char *>(removed.constData()),
                       static_cast<unsigned int>(removed.size()));
        unsigned char digest[16];
        ems::MD5Final(digest, &context);
        // The key must equal the MD5 of the Latin-1 bytes that are left.
        EXPECT_EQ(OnArrival::key_t(digest, sizeof digest), key(h));
    }
    // 65536 repetitions and no line feed: nothing is removed, so the key differs from the bare
    // Subject's, and the call must finish at this size.
    std::string froms = "Subject: s\r\n";
    for (int i = 0; i < 65536; ++i)
        froms += "From ";
    EXPECT_NE(key(froms), key("Subject: s\r\n"));
}

TEST_F(Arrival, CacheDropsItsOldestEntryWhenFull)
{
    host(6);
    b->spam_report = 1;
    const auto raw = [](size_t i) { return "Subject: m" + std::to_string(i) + "\r\n"; };
    // One more message than the cache holds.
    for (size_t i = 0; i <= OnArrival::kMaxCached; ++i)
        ASSERT_EQ(0, translate(raw(i), "hello\r\n"));
    EXPECT_EQ(OnArrival::kMaxCached, oa->arrival_cache.size());
    OnArrival::key_t first, second, last;
    OnArrival::hash_headers(first, raw(0).c_str());
    OnArrival::hash_headers(second, raw(1).c_str());
    OnArrival::hash_headers(last, raw(OnArrival::kMaxCached).c_str());
    // The oldest entry is the one dropped; the second and the newest remain.
    EXPECT_EQ(0u, oa->arrival_cache.count(first));
    EXPECT_EQ(1u, oa->arrival_cache.count(second));
    EXPECT_EQ(1u, oa->arrival_cache.count(last));
}

TEST_F(Arrival, UnscoredEntriesAreLoggedAtTheEnd)
{
    host(6);
    b->spam_report = 1;
    fake->percent = 42;
    ASSERT_EQ(0, translate("Subject: one\r\n", "hello\r\n"));
    ASSERT_EQ(0, translate("Subject: two\r\n", "hello\r\n"));
    // Entries the hook never took are logged with their subject and cached score when the plugin
    // finishes.
    b->plugin_finish();
    EXPECT_NE(std::string::npos, b->log_text.find("unscored message: Subject: one, 42\n"));
    EXPECT_NE(std::string::npos, b->log_text.find("unscored message: Subject: two, 42\n"));
}

// A stranger's Subject of any length is logged and cached by its first bytes.
TEST_F(Arrival, LongSubjectIsLoggedCut)
{
    host(6);
    b->spam_report = 1;
    fake->percent = 42;
    const std::string shown(kRFC822_ShownLength, 's');
    ASSERT_EQ(0, translate("Subject: " + shown + "tail\r\n", "hello\r\n"));
    b->plugin_finish();
    EXPECT_NE(std::string::npos, b->log_text.find("translate: " + shown + ", "));
    EXPECT_NE(std::string::npos,
              b->log_text.find("unscored message: Subject: " + shown + ", 42\n"));
    // Nothing past kRFC822_ShownLength characters of the Subject reaches the log.
    EXPECT_EQ(std::string::npos, b->log_text.find("tail"));
}

// byte is the low byte of the score the host receives; ham and spam are the counts expected after
// one call.
struct JunkCase {
    const char *name;
    const char *rule; // "accept" or "reject" rule on the sender, or none
    int percent;
    int byte;
    size_t ham, spam;
};

class ArrivalJunk : public Arrival, public ::testing::WithParamInterface<JunkCase>
{
};

// The statistics split at 50 whatever the spam threshold is.
TEST_P(ArrivalJunk, ScoreAndCount)
{
    const JunkCase &c = GetParam();
    host(6);
    b->spam_thresh = 80;
    if (std::string(c.rule) == "accept")
        b->accept_from.insert("friend@example.com");
    else if (std::string(c.rule) == "reject")
        b->reject_from.insert("friend@example.com");
    fake->percent = c.percent;
    HostMessage m("From: friend@example.com\r\nSubject: s\r\n", "hello\n");
    emsJunkScoreS score{emsJunkScoreS::kSize, 0, {}};
    ASSERT_EQ(0, score_junk(m, &score));
    EXPECT_EQ(c.byte, static_cast<unsigned char>(score.score));
    const Stats::row_t n = counts();
    EXPECT_EQ(c.ham, n.ham);
    EXPECT_EQ(c.spam, n.spam);
}

// With threshold 80, 50 counts as ham and 51 as spam. An accept rule on the sender gives byte 0xFF
// and ham even at 99; a reject rule gives 100 and spam even at 0.
INSTANTIATE_TEST_SUITE_P(Scores, ArrivalJunk,
                         ::testing::Values(JunkCase{"Fifty", "", 50, 50, 1, 0},
                                           JunkCase{"FiftyOne", "", 51, 51, 0, 1},
                                           JunkCase{"Accepted", "accept", 99, 0xFF, 1, 0},
                                           JunkCase{"Rejected", "reject", 0, 100, 0, 1}),
                         CaseName());

TEST_F(Arrival, JunkScoreCutsTheBody)
{
    host(6);
    const std::string raw = "Subject: long\r\n";
    HostMessage m(raw, std::string(300000, 'b'));
    score_junk(m);
    ASSERT_EQ(1u, fake->classified.size());
    // A 300000-byte body is cut to 262144 bytes before the closing CRLF is added.
    EXPECT_EQ(raw + "\r\n" + std::string(262144, 'b') + "\r\n", fake->classified[0]);
}

// Refused, and the host is handed the reason to tell.
TEST_F(Arrival, JunkScoreRefusedWhileDisabledOrRestartPending)
{
    host(6);
    HostMessage m("Subject: s\r\n", "hello\n");
    const struct {
        int disable, restart;
        const char *why;
    } rows[] = {
        {1, 0,
         "Brevane is disabled by the \"Disable Brevane\" option of its settings and scores no "
         "mail until it is enabled again"},
        {0, 1,
         "Brevane is temporarily disabled due to a previously reported problem and scores no "
         "mail until you restart Eudora"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        b->disable = row.disable;
        b->restart_required = row.restart;
        emsJunkScoreS score{emsJunkScoreS::kSize, 0, {}};
        emsResultStatusS status{emsResultStatusS::kSize, nullptr, nullptr, 0};
        // The hook answers 1 and hands back the reason in status.error, which the caller owns and
        // frees; the classifier is never called.
        EXPECT_EQ(1, score_junk(m, &score, &status));
        EXPECT_STREQ(row.why, status.error);
        free(status.error);
    }
    EXPECT_TRUE(fake->classified.empty());
}

// passes and percent are what the fake reports from train; log is the letter and percent expected
// at the end of the log line.
struct MarkCase {
    const char *name;
    bool junk;
    int passes, percent;
    const char *log;
};

class ArrivalMark : public Arrival, public ::testing::WithParamInterface<MarkCase>
{
};

TEST_P(ArrivalMark, TrainsLogsAndCorrects)
{
    const MarkCase &c = GetParam();
    host(6);
    fake->passes = c.passes;
    fake->percent = c.percent;
    HostMessage m("Subject: mark me\r\n", "hello\n");
    emsJunkInfoS junk{emsJunkInfoS::kSize,
                      (c.junk ? EMS_JUNK_IS_JUNK : EMS_JUNK_NOT_JUNK) | EMS_JUNK_USER_INIT, 4080};
    emsJunkScoreS score{emsJunkScoreS::kSize, 0, {}};
    // A user's mark trains once on the headers, an empty line and the body plus CRLF, with warn 1.
    // Marked not junk it counts a false positive; marked junk, a false negative.
    ASSERT_EQ(0, oa->user_mark_junk(nullptr, &junk, &m.info, &score, nullptr));
    ASSERT_EQ(1u, fake->trained.size());
    EXPECT_EQ("Subject: mark me\r\n\r\nhello\n\r\n", fake->trained[0].first);
    EXPECT_EQ(c.junk ? IClassify::SPAM : IClassify::NONSPAM, fake->trained[0].second);
    EXPECT_EQ(1, fake->last_warn);
    EXPECT_NE(std::string::npos, b->log_text.find(std::string(c.junk ? "is_junk, " : "not_junk, ") +
                                                  "user_init, mark me, " + c.log))
        << b->log_text;
    const Stats::row_t n = counts();
    EXPECT_EQ(c.junk ? 0u : 1u, n.false_p);
    EXPECT_EQ(c.junk ? 1u : 0u, n.false_n);
}

// The log letter follows direction and passes: for junk, 0 passes gives s, 1 gives S and 3 gives
// U; for not junk, 0 gives h, 1 gives H and 2 gives I.
INSTANTIATE_TEST_SUITE_P(Passes, ArrivalMark,
                         ::testing::Values(MarkCase{"SpamThreePasses", true, 3, 70, "U, 70\n"},
                                           MarkCase{"SpamRefused", true, 0, 50, "s, 50\n"},
                                           MarkCase{"SpamOnePass", true, 1, 65, "S, 65\n"},
                                           MarkCase{"HamOnePass", false, 1, 30, "H, 30\n"},
                                           MarkCase{"HamTwoPasses", false, 2, 35, "I, 35\n"},
                                           MarkCase{"HamRefused", false, 0, 50, "h, 50\n"}),
                         CaseName());

} // namespace
