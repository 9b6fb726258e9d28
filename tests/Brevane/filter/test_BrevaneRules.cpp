// The accept/reject rule engine: which rule decides, and the exact `why`.

#include <gtest/gtest.h>

#include <QRegExp>

#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>

#include "CaseName.h"
#include "RulePattern.h"
#include "TestBrevane.h"

namespace
{

// "Accept From x", "Reject Subj y", ... as the rule dialog writes them; "Book x"
// adds an address-book entry.
void add_rule(Brevane &b, const std::string &line)
{
    // The first two words are the verdict and the type. getline takes the rest and erase drops the
    // one space after the type, so blanks inside a pattern such as "a b.doc" stay. For Book the
    // second word is the address itself, so it is joined back with any remaining text.
    std::istringstream in(line);
    std::string verdict, type;
    in >> verdict >> type;
    std::string pattern;
    std::getline(in, pattern);
    pattern.erase(0, 1);
    if (verdict == "Book") {
        b.addrbook.insert(type + (pattern.empty() ? "" : " " + pattern));
        return;
    }
    const bool accept = verdict == "Accept";
    // Each type has its own accept and reject sets. An unknown type fails the test but lets it go
    // on.
    if (type == "From")
        (accept ? b.accept_from : b.reject_from).insert(pattern);
    else if (type == "To")
        (accept ? b.accept_to : b.reject_to).insert(pattern);
    else if (type == "Subj")
        (accept ? b.accept_subject : b.reject_subject).insert(pattern);
    else if (type == "Attachment")
        (accept ? b.accept_attachment : b.reject_attachment).insert(pattern);
    else
        ADD_FAILURE() << "bad rule line " << line;
}

// Header lines and body lines, joined with CRLF.
std::string message(std::initializer_list<const char *> headers,
                    std::initializer_list<const char *> body = {})
{
    // The empty line ending the header is always written, even when there are no body lines.
    std::string m;
    for (const char *h : headers)
        m += std::string(h) + "\r\n";
    m += "\r\n";
    for (const char *l : body)
        m += std::string(l) + "\r\n";
    return m;
}

// why is preset to this text, so a row expecting no verdict also proves that check_accrej left why
// untouched.
const std::string kUntouched = "(untouched)";

// result is check_accrej's return: 1 for accept, 2 for reject, 0 for neither. reject_exec is -1, 0
// or 1; the rows show that -1 and 1 both reject executable attachments and only 0 lets them
// through.
struct RuleCase {
    const char *name;
    std::initializer_list<const char *> rules;
    int reject_exec;
    std::string msg;
    int result;
    std::string why; // kUntouched when the result is 0
};
using table_case::operator<<;

// Read from the rows: an accept rule wins over a matching reject. why is the rule as written plus
// the matched text as it stood in the message, without angle brackets. Address rules need the
// whole address, domain rules also take subdomains, and subject rules take whole words in any
// case, with * matching as little as it can. From rules also see Reply-To, To rules also see Cc,
// only the first From counts, and the address book acts on the sender side only. Headers ended by
// bare line feeds are not read, but attachments still are.
const RuleCase kRuleCases[] = {
    {"AcceptBeatsReject",
     {"Accept From joe@example.com", "Reject Subj money"},
     -1,
     message({"From: Joe <joe@example.com>", "Subject: money"}),
     1,
     "Accept From joe@example.com (matched joe@example.com)"},
    {"DomainRuleMatchesDomain",
     {"Accept From *@*example.com"},
     -1,
     message({"From: joe@example.com"}),
     1,
     "Accept From *@*example.com (matched joe@example.com)"},
    {"DomainRuleMatchesSubDomain",
     {"Accept From *@*example.com"},
     -1,
     message({"From: joe@mail.example.com"}),
     1,
     "Accept From *@*example.com (matched joe@mail.example.com)"},
    {"DomainRuleShowsAddressWithoutBracket",
     {"Reject From *@*example.com"},
     -1,
     message({"From: Joe <user@mail.example.com>"}),
     2,
     "Reject From *@*example.com (matched user@mail.example.com)"},
    {"DomainRuleRefusesLongerName",
     {"Accept From *@*example.com"},
     -1,
     message({"From: user@badexample.com"}),
     0,
     kUntouched},
    {"DomainRuleRefusesDomainAsPrefix",
     {"Accept From *@*example.com"},
     -1,
     message({"From: user@example.com.evil.net"}),
     0,
     kUntouched},
    {"AddressRuleRefusesLongerLocalPart",
     {"Accept From joe@example.com"},
     -1,
     message({"From: mary.joe@example.com"}),
     0,
     kUntouched},
    {"AddressRuleRefusesTaggedLocalPart",
     {"Accept From joe@example.com"},
     -1,
     message({"From: bob+joe@example.com"}),
     0,
     kUntouched},
    {"AddressRuleRefusesLongerDomain",
     {"Accept From joe@example.com"},
     -1,
     message({"From: joe@example.com-mail.net"}),
     0,
     kUntouched},
    {"AddressRuleInAngleBrackets",
     {"Accept From joe@example.com"},
     -1,
     message({"From: \"Joe\" <JOE@example.com>"}),
     1,
     "Accept From joe@example.com (matched JOE@example.com)"},
    {"AnyDomainRuleMatchesWholeAddress",
     {"Accept From joe@*"},
     -1,
     message({"From: Joe <joe@mail.example.com>"}),
     1,
     "Accept From joe@* (matched joe@mail.example.com)"},
    {"QuestionMarkIsOneCharacter",
     {"Reject From jo?@example.com"},
     -1,
     message({"From: jon@example.com"}),
     2,
     "Reject From jo?@example.com (matched jon@example.com)"},
    {"RecipientRuleSeesCc",
     {"Accept To list@lists.example.org"},
     -1,
     message({"From: a@b.example", "To: me@example.net", "Cc: list@lists.example.org"}),
     1,
     "Accept To list@lists.example.org (matched list@lists.example.org)"},
    {"SenderRuleSeesReplyTo",
     {"Reject From spam@example.com"},
     -1,
     message({"From: a@b.example", "Reply-To: spam@example.com"}),
     2,
     "Reject From spam@example.com (matched spam@example.com)"},
    {"OnlyFirstOfTwoFromHeaders",
     {"Reject From second@example.com"},
     -1,
     message({"From: first@example.com", "From: second@example.com"}),
     0,
     kUntouched},
    {"SubjectWordAnyCase",
     {"Reject Subj free"},
     -1,
     message({"Subject: Get FREE stuff"}),
     2,
     "Reject Subj free (matched FREE)"},
    {"SubjectWholeWordOnly",
     {"Reject Subj free"},
     -1,
     message({"Subject: freedom"}),
     0,
     kUntouched},
    {"SubjectGlobShowsShortestMatch",
     {"Reject Subj free*"},
     -1,
     message({"Subject: free money"}),
     2,
     "Reject Subj free* (matched free)"},
    {"SubjectGlobSpansWords",
     {"Reject Subj cheap*pills"},
     -1,
     message({"Subject: cheap blue pills"}),
     2,
     "Reject Subj cheap*pills (matched cheap blue pills)"},
    {"CaseFoldsLatin1Letters",
     {"Reject Subj caf\xe9"},
     -1,
     message({"Subject: CAF\xc9"}),
     2,
     "Reject Subj caf\xe9 (matched CAF\xc9)"},
    {"CaseFoldsAccentsInLongerRule",
     {"Reject Subj \xe9t\xe9"},
     -1,
     message({"Subject: SOLDES \xc9T\xc9"}),
     2,
     "Reject Subj \xe9t\xe9 (matched \xc9T\xc9)"},
    {"CaseFoldsAccentsInAddresses",
     {"Reject From \xc9lodie@example.com"},
     -1,
     message({"From: \xe9lodie@Example.com"}),
     2,
     "Reject From \xc9lodie@example.com (matched \xe9lodie@Example.com)"},
    {"CaseFoldsAccentsInAttachmentNames",
     {"Accept Attachment r\xe9sum\xe9.doc"},
     -1,
     message({"Subject: cv"}, {"--b", "Content-Disposition: attachment; filename=\"R\xc9SUM\xc9"
                                      "2.DOC\""}),
     1,
     "Accept Attachment r\xe9sum\xe9.doc (matched R\xc9SUM\xc9"
     "2.DOC)"},
    {"CaseFoldsAsciiLetters",
     {"Reject Subj caf\xe9"},
     -1,
     message({"Subject: CAF\xe9 menu"}),
     2,
     "Reject Subj caf\xe9 (matched CAF\xe9)"},
    {"AddressBookOnSenderSide",
     {"Book joe@example.com"},
     -1,
     message({"From: other@example.org", "Reply-To: Joe@Example.com"}),
     1,
     "Accept Address Book joe@example.com (matched Joe@Example.com)"},
    {"AddressBookNeedsTheWholeAddress",
     {"Book joe@example.com"},
     -1,
     message({"From: mary.joe@example.com", "Reply-To: joe@example.com.evil.net"}),
     0,
     kUntouched},
    {"AddressBookNeverOnRecipientSide",
     {"Book joe@example.com"},
     -1,
     message({"From: other@example.org", "To: joe@example.com"}),
     0,
     kUntouched},
    {"ExecutableRejectedWhileUnset",
     {},
     -1,
     message({"From: a@b.example"}, {"--x", "Content-Disposition: attachment; filename=setup.exe"}),
     2,
     "Reject Executable Attachment setup.exe"},
    {"ExecutableRejectedWhenOn",
     {},
     1,
     message({"From: a@b.example"}, {"--x", "Content-Disposition: attachment; filename=SETUP.EXE"}),
     2,
     "Reject Executable Attachment SETUP.EXE"},
    {"ExecutableAllowedWhenOff",
     {},
     0,
     message({"From: a@b.example"}, {"--x", "Content-Disposition: attachment; filename=setup.exe"}),
     0,
     kUntouched},
    {"AttachmentRuleNamedBeforeExecutable",
     {"Reject Attachment setup.exe"},
     -1,
     message({"From: a@b.example"}, {"--x", "Content-Disposition: attachment; filename=setup.exe"}),
     2,
     "Reject Attachment setup.exe (matched setup.exe)"},
    {"AcceptAttachmentBeatsExecutable",
     {"Accept Attachment setup.exe"},
     -1,
     message({"From: a@b.example"}, {"--x", "Content-Disposition: attachment; filename=setup.exe"}),
     1,
     "Accept Attachment setup.exe (matched setup.exe)"},
    {"QuotedAttachmentNameKeepsBlanks",
     {"Reject Attachment a b.doc"},
     0,
     message({"From: a@b.example"},
             {"--x", "Content-Disposition: attachment; filename=\"a b.doc\""}),
     2,
     "Reject Attachment a b.doc (matched a b.doc)"},
    {"AttachmentRuleTakesDigits",
     {"Reject Attachment invoice.pdf"},
     0,
     message({"From: a@b.example"},
             {"--x", "Content-Disposition: attachment; filename=invoice2.pdf"}),
     2,
     "Reject Attachment invoice.pdf (matched invoice2.pdf)"},
    {"ConvertedAttachmentsStayOnTheirLine",
     {},
     -1,
     message({"From: a@b.example"},
             {"Attachment converted: Macintosh HD:setup.exe (APPL/appl) (0001)",
              "Attachment converted: Macintosh HD:report.txt (TEXT/ttxt) (0002)"}),
     2,
     "Reject Executable Attachment Macintosh HD:setup.exe"},
    {"InlineDispositionBeforeAttachment",
     {},
     -1,
     message({"From: a@b.example"}, {"--x", "Content-Disposition: inline", "--x",
                                     "Content-Disposition: attachment; filename=setup.exe"}),
     2,
     "Reject Executable Attachment setup.exe"},
    {"DispositionFoldedBeforeAttachment",
     {},
     -1,
     message({"From: a@b.example"},
             {"--x", "Content-Disposition:", " attachment; filename=setup.exe"}),
     2,
     "Reject Executable Attachment setup.exe"},
    {"DispositionWithNoBreakSpace",
     {},
     -1,
     message({"From: a@b.example"}, {"--x", "Content-Disposition:\xA0"
                                            "attachment; filename=setup.exe"}),
     2,
     "Reject Executable Attachment setup.exe"},
    {"DispositionAtTextStartNotSeen",
     {},
     -1,
     "Content-Disposition: attachment; filename=setup.exe\r\n\r\nbody\r\n",
     0,
     kUntouched},
    {"LfOnlyMessageHasNoHeaders",
     {"Reject From joe@example.com", "Reject Subj hello"},
     -1,
     "From: joe@example.com\nSubject: hello\n\nbody\n",
     0,
     kUntouched},
    {"LfOnlyMessageStillChecksAttachments",
     {},
     -1,
     "From: joe@example.com\n\n--x\nContent-Disposition: attachment; filename=run.bat\n",
     2,
     "Reject Executable Attachment run.bat"},
    {"NoRuleNoVerdict",
     {"Accept From joe@example.com"},
     0,
     message({"From: anne@example.com", "Subject: hi"}),
     0,
     kUntouched},
};

class RuleEngine : public ::testing::TestWithParam<RuleCase>
{
};

// Each row gets a fresh TestBrevane, so rules and cached patterns never carry over between rows.
TEST_P(RuleEngine, DecidesWithExactWhy)
{
    const RuleCase &c = GetParam();
    TestBrevane b;
    for (const char *r : c.rules)
        add_rule(b, r);
    b.reject_exec = c.reject_exec;
    std::string why = kUntouched;
    EXPECT_EQ(c.result, b.check_accrej(c.msg, why));
    EXPECT_EQ(c.why, why);
}

INSTANTIATE_TEST_SUITE_P(Cases, RuleEngine, ::testing::ValuesIn(kRuleCases), CaseName());

struct PatternCase {
    const char *kind;
    const char *rule;
    const char *pattern;
};

// Patterns are compiled in lower case and matched against lowered text.
const PatternCase kPatternCases[] = {
    {"address", "joe@example.com", "(?:^|[^\\w.+-])\\b(joe@example\\.com)\\b(?![\\w.+-])"},
    {"address", "*@*example.com",
     "(?:^|[^\\w.+-])\\b([^\\s]*@(?:[^\\s]*\\.)?example\\.com)\\b(?![\\w.+-])"},
    {"address", "*@*.example.com",
     "(?:^|[^\\w.+-])\\b([^\\s]*@[^\\s]*\\.example\\.com)\\b(?![\\w.+-])"},
    {"address", "joe@*", "(?:^|[^\\w.+-])\\b(joe@[^\\s]*)\\b(?![\\w.+-])"},
    {"glob", "free*money", "\\bfree.*money\\b"},
    {"glob", "a?c", "\\ba.c\\b"},
    {"attach", "invoice.pdf", "\\binvoice\\d*\\.pdf\\d*\\b"},
    {"attach", "readme", "\\breadme\\d*\\b"},
    {"literal", "Joe@Example.com", "(?:^|[^\\w.+-])\\b(joe@example\\.com)\\b(?![\\w.+-])"},
    {"glob", "CAF\xc9 \xdf\xd7", "\\bcaf\xe9 \xdf\xd7\\b"},
};

// Three calls per row: a text without the rule's literal part, the rule's own text, then the same
// again. The cache must be empty, then hold one entry, then still hold that same entry.
TEST(RulePatterns, CompiledOncePerKindAndRule)
{
    TestBrevane b;
    for (const PatternCase &c : kPatternCases) {
        std::string why;
        Brevane::rule_set set{c.rule};
        const std::string key = std::string(c.kind) + ":" + c.rule;
        // Not compiled while the rule's literal part is missing from the text.
        b.check_re_set("x", set, c.kind, "", why);
        EXPECT_EQ(0u, b.regex_cache.count(key)) << key;
        // The rule's own text holds its literal part.
        b.check_re_set(c.rule, set, c.kind, "", why);
        ASSERT_EQ(1u, b.regex_cache.count(key)) << key;
        const RulePattern *const first = b.regex_cache[key].get();
        // Comparing the compiled text pins down the escaping of dots, the guards around addresses
        // and the \d* after each part of an attachment name.
        EXPECT_EQ(c.pattern, first->pattern().toLatin1().toStdString()) << key;
        b.check_re_set(c.rule, set, c.kind, "", why);
        // The pointer is unchanged, so a repeated check reuses the entry instead of compiling
        // again.
        EXPECT_EQ(first, b.regex_cache[key].get()) << key;
    }
}

// The key holds the kind and rule but not the verdict or header, so the accept-from and reject-to
// rules share one entry. Neither matches, because the address rule needs the whole address and
// both texts go on with .evil.net.
TEST(RulePatterns, AcceptAndRejectOfOneKindShareAnEntry)
{
    TestBrevane b;
    b.accept_from.insert("joe@example.com");
    b.reject_to.insert("joe@example.com");
    std::string why;
    // Both texts hold the literal part, neither the whole address.
    EXPECT_EQ(
        0, b.check_accrej(
               message({"From: joe@example.com.evil.net", "To: joe@example.com.evil.net"}), why));
    EXPECT_EQ(1u, b.regex_cache.size());
    EXPECT_EQ(1u, b.regex_cache.count("address:joe@example.com"));
}

// Clearing the set stops the match, but the cache is keyed by rule text and is not cleared with
// it.
TEST(RulePatterns, DeletedRuleStopsMatchingButStaysCached)
{
    TestBrevane b;
    b.reject_subject.insert("lottery");
    const std::string msg = message({"Subject: lottery win"});
    std::string why;
    ASSERT_EQ(2, b.check_accrej(msg, why));
    b.reject_subject.clear();
    why.clear();
    EXPECT_EQ(0, b.check_accrej(msg, why));
    EXPECT_EQ(1u, b.regex_cache.count("glob:lottery"));
}

// Letters that match each other without regard to case, and look-alikes that
// do not: what a case-insensitive QRegExp finds in Latin-1 text.
TEST(RuleCase, AccentedPairs)
{
    struct {
        const char *rule;
        const char *subject;
        bool match;
    } cases[] = {
        {"\xe9t\xe9", "SOLDES \xc9T\xc9", true},
        {"\xc9T\xc9", "soldes \xe9t\xe9", true},
        {"\xe0 la carte", "\xc0 LA CARTE", true},
        {"gar\xe7on", "GAR\xc7ON", true},
        {"ma\xf1"
         "ana",
         "MA\xd1"
         "ANA",
         true},
        {"\xf8l", "\xd8L", true},
        {"\xfeorn", "\xdeORN", true},
        {"\xf0is", "\xd0IS", true},
        {"\xe6"
         "ble",
         "\xc6"
         "BLE",
         true},
        {"\xfc"
         "ber",
         "\xdc"
         "BER",
         true},
        {"na\xefve", "NA\xcfVE", true},
        // y with diaeresis: its capital lies outside Latin-1.
        {"\xffx", "\xffX", true},
        {"\xffx", "YX", false},
        // Sharp s: no capital, and never the two letters SS.
        {"stra\xdf"
         "e",
         "STRA\xdf"
         "E",
         true},
        {"stra\xdf"
         "e",
         "STRASSE", false},
        // Micro sign: its capital (Greek Mu) lies outside Latin-1.
        {"5 \xb5m", "5 \xb5M", true},
        // Multiplication and division signs are not a pair.
        {"2\xd7"
         "3",
         "2\xf7"
         "3",
         false},
        {"\xe9t\xe9", "ETE", false},
    };
    for (const auto &c : cases) {
        TestBrevane b;
        b.reject_subject.insert(c.rule);
        std::string why;
        EXPECT_EQ(c.match ? 2 : 0,
                  b.check_accrej(message({(std::string("Subject: ") + c.subject).c_str()}), why))
            << c.rule << " / " << c.subject;
    }
}

// Every Latin-1 character of a rule against every one of the text: the same
// verdict as QRegExp's own case-insensitive match of the same pattern.
TEST(RuleCase, EveryLatin1PairAsQRegExpFolds)
{
    // 253 rule characters, the wildcards skipped, meet 255 text characters, each placed between
    // x's. The reference is QRegExp's case-insensitive search of the escaped rule between word
    // boundaries. Only ten disagreements are reported, but all are counted, so the final check
    // covers every pair.
    TestBrevane b;
    int mismatches = 0;
    for (int r = 1; r < 256; ++r) {
        if (r == '*' || r == '?')
            continue; // wildcards, not letters
        const std::string rule = std::string("x") + char(r) + "x";
        const Brevane::rule_set set{rule};
        const QRegExp reference(
            QString::fromLatin1("\\b%1\\b").arg(QRegExp::escape(QString::fromLatin1(rule.c_str()))),
            Qt::CaseInsensitive, QRegExp::RegExp);
        for (int t = 1; t < 256; ++t) {
            const std::string text = std::string("Subject: x") + char(t) + "x";
            std::string why;
            // A return of 1 counts as a match of the glob rule.
            const bool engine = b.check_re_set(text, set, "glob", "", why) == 1;
            const bool expected = reference.indexIn(QString::fromLatin1(text.c_str())) >= 0;
            if (engine != expected && ++mismatches <= 10)
                ADD_FAILURE() << "rule char 0x" << std::hex << r << ", text char 0x" << t
                              << ": engine " << engine << ", QRegExp " << expected;
        }
    }
    EXPECT_EQ(0, mismatches);
}

// What the QRegExp the pattern text stands for finds in the folded text: the
// reported capture's position and length, or nothing.
bool qregexp_search(const RulePattern &p, const std::string &text, size_t &pos, size_t &length)
{
    // Compiled case-sensitively because the text is already folded, and minimal to match the
    // engine's shortest matches. Address patterns hold one capture, the address without its guard
    // characters; other kinds have none, so the whole match is reported.
    QRegExp re(p.pattern(), Qt::CaseSensitive, QRegExp::RegExp);
    re.setMinimal(true);
    if (re.indexIn(QString::fromLatin1(text.data(), int(text.size())), 0) < 0)
        return false;
    const int cap = re.captureCount() > 0 ? 1 : 0;
    pos = size_t(re.pos(cap));
    length = size_t(re.cap(cap).size());
    return true;
}

// The rule of `kind` against `text` (already folded): the same answer as QRegExp.
void expect_as_qregexp(TestBrevane &b, const std::string &kind, const std::string &rule,
                       const std::string &text)
{
    // Passing the rule as the text compiles it, since a rule holds its own literal part; the
    // assertion stops the case if no entry was made. Position and length are compared only when
    // both sides found a match.
    const Brevane::rule_set set{rule};
    std::string why;
    b.check_re_set(rule, set, kind, "", why); // compiles it
    const RulePattern *p = b.regex_cache[kind + ":" + rule].get();
    ASSERT_NE(nullptr, p);
    size_t pos = 0, length = 0, ref_pos = 0, ref_length = 0;
    // search reports the captured address or else the whole match, as qregexp_search does.
    const bool found = p->search(text, pos, length);
    const bool expected = qregexp_search(*p, text, ref_pos, ref_length);
    ASSERT_EQ(expected, found) << kind << " " << rule << " / " << text;
    if (found) {
        EXPECT_EQ(ref_pos, pos) << kind << " " << rule << " / " << text;
        EXPECT_EQ(ref_length, length) << kind << " " << rule << " / " << text;
    }
}

// Every kind is tried on every rule, so each kind's pattern builder meets the same edge cases.
const char *const kKinds[] = {"address", "glob", "attach", "literal"};

// The rows include the empty rule, lone wildcards, characters with a meaning in patterns (dot,
// plus, backslash, angle brackets), digits after attachment names and addresses split by line
// ends.
TEST(RuleMatcher, AsQRegExpOnOrdinaryAndEdgeCases)
{
    struct Case {
        const char *rule;
        const char *text;
    } cases[] = {
        {"free*money", "subject: free money, free more money"},
        {"free*money", "subject: freemoney moneyfree"},
        {"free", "subject: get free stuff"},
        {"free", "subject: freedom"},
        {"free*", "subject: free money"},
        {"*", "subject: x"},
        {"?", "subject: x"},
        {"", "subject: x"},
        {"a?c", "subject: abc a.c a c"},
        {"<b>", "subject: x<b>y <b>"},
        {"joe@example.com", "from: mary.joe@example.com\r\nreply-to: joe@example.com"},
        {"joe@example.com", "joe@example.com"},
        {"joe@example.com", "joe@example.com.evil.net"},
        {"*@*example.com", "from: joe@example.com"},
        {"*@*example.com", "from: joe@mail.example.com"},
        {"*@*example.com", "from: user@badexample.com"},
        {"*@*.example.com", "from: a@b.example.com a@example.com"},
        {"joe@*", "from: joe@x.y joe@"},
        {"*@*", "from: <a@b>"},
        {"a*b*c", "a b c a b c"},
        {"invoice.pdf", "invoice.pdf"},
        {"invoice.pdf", "invoice2.pdf3"},
        {"invoice.pdf", "invoice.pdfx"},
        {"readme", "readme12"},
        {"x\\?y", "x\\dd.y"},
        {"x\\*y", "x\\...y"},
        {"a.*", "a.bcd"},
        {"a\\b", "a\\b a\\\\b"},
        {"caf\xe9", "subject: caf\xe9 cafe"},
        {"\xdf", "subject: stra\xdf"
                 "e \xdf"},
        {"x_y", "x_y x_yz"},
        {"a+b", "a+b a+bb"},
        {"?@?", "a@b"},
        {"*@*", "\r\n@\r\n"},
    };
    TestBrevane b;
    for (const char *kind : kKinds)
        for (const Case &c : cases)
            expect_as_qregexp(b, kind, c.rule, c.text);
}

// Every Latin-1 character around the sets the patterns use: word boundaries,
// white space, digits, address characters.
TEST(RuleMatcher, EveryLatin1CharacterAsQRegExp)
{
    TestBrevane b;
    const char *const rules[] = {"a", "a?b", "a*b", "?", "x.pdf", "a@b", "*@*b.c"};
    // Each character from 1 to 255 is placed around and inside seven texts, which are checked
    // against seven rules of every kind. The first fatal failure ends the test.
    for (int c = 1; c < 256; ++c) {
        const std::string ch(1, char(c));
        const std::string texts[] = {"a" + ch + "b",         ch + "a",          "a" + ch,
                                     ch + "@b" + ch + "b.c", "x" + ch + ".pdf", "x.pdf" + ch,
                                     "a@" + ch + "b.c"};
        for (const char *kind : kKinds)
            for (const char *rule : rules)
                for (const std::string &text : texts) {
                    expect_as_qregexp(b, kind, rule, text);
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
    }
}

// Rules and texts put together at random from the characters that matter.
TEST(RuleMatcher, RandomRulesAsQRegExp)
{
    // rule_chars mix wildcards with characters special in patterns, such as backslash, dollar,
    // plus and open parenthesis; text_chars add line ends and an accented e. Subtracting 1 from
    // sizeof leaves out the terminating zero.
    const char rule_chars[] = "ab.*?@\\-+1 $(";
    const char text_chars[] = "ab.@1 -+_\r\n\xe9\\$(";
    // A fixed seed keeps the 4000 rounds the same on every run.
    unsigned seed = 2024;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    TestBrevane b;
    for (int round = 0; round < 4000; ++round) {
        std::string rule, text;
        for (unsigned n = 1 + next() % 6; n > 0; --n)
            rule += rule_chars[next() % (sizeof rule_chars - 1)];
        for (unsigned n = next() % 14; n > 0; --n)
            text += text_chars[next() % (sizeof text_chars - 1)];
        // The kind cycles with the round, so each kind gets 1000 rounds.
        expect_as_qregexp(b, kKinds[round % 4], rule, text);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Long subjects and senders: quadratic when QRegExp retries a rule's pattern
// from every start, each time reading on to the end.
TEST(RuleEngineInputs, CraftedSubjectsAndSenders)
{
    // Misses must come back fast. "pillsx" gives no word boundary after pills, and in the third
    // row now never follows pills, so each returns 0 after reading the whole 24576-byte run. 8192
    // copies of a@ make a sender with 8192 at signs, ending in example.comx for the misses and in
    // example.com for the match.
    std::string cheap;
    for (int i = 0; i < 4096; ++i)
        cheap += "cheap ";
    std::string at;
    for (int i = 0; i < 8192; ++i)
        at += "a@";
    struct Row {
        const char *rule;
        std::string header;
        int result;
    } rows[] = {
        {"Reject Subj cheap*pills", "Subject: pills " + cheap + "pillsx", 0},
        {"Reject Subj cheap*pills", "Subject: pills " + cheap + "pills", 2},
        {"Reject Subj cheap*pills*now", "Subject: pills now " + cheap + "pills", 0},
        {"Reject From *@*example.com", "From: " + at + "example.comx", 0},
        {"Reject From *@*example.com", "From: " + at + "example.com", 2},
        {"Reject From ?*?*?*@example.com", "From: " + at + "example.comx", 0},
    };
    for (const Row &r : rows) {
        TestBrevane b;
        add_rule(b, r.rule);
        std::string why;
        EXPECT_EQ(r.result, b.check_accrej(message({r.header.c_str()}), why)) << r.rule;
    }
}

TEST(AddressBookOrder, IgnoresAsciiCaseOnly)
{
    // addr_set orders without regard to ASCII case, so the two joe spellings count as one entry,
    // leaving two entries with anne first.
    Brevane::addr_set book{"Joe@Example.com", "joe@example.com", "anne@example.com"};
    EXPECT_EQ(2u, book.size());
    EXPECT_EQ("anne@example.com", *book.begin());
    // Latin-1 letters are not folded, whatever the locale says.
    Brevane::addr_set latin{"\xc9@example.com", "\xe9@example.com"};
    EXPECT_EQ(2u, latin.size());
}

// A long attachment name: quadratic for a pattern retried from every position.
TEST(RuleEngineInputs, LongAttachmentNames)
{
    // 8192 copies of "a.exe " put the extension inside the name many times, yet only the ending
    // counts. The name ending in x gives 0, while x.EXE and x.Scr give 2 in any case. x.com.txt
    // ends in .txt and passes.
    std::string name;
    for (int i = 0; i < 8192; ++i)
        name += "a.exe ";
    struct Row {
        std::string name;
        int result;
    };
    const Row rows[] = {{name + "x", 0}, {name + "x.EXE", 2}, {"x.com.txt", 0}, {"x.Scr", 2}};
    for (const Row &r : rows) {
        TestBrevane b;
        b.reject_exec = 1;
        // The name is quoted, so its blanks stay part of one filename.
        const std::string msg = message(
            {"Subject: hi", "Content-Type: multipart/mixed; boundary=\"b\""},
            {"--b", ("Content-Disposition: attachment; filename=\"" + r.name + "\"").c_str(), "",
             "x", "--b--"});
        std::string why;
        EXPECT_EQ(r.result, b.check_accrej(msg, why)) << r.name.substr(r.name.size() - 8);
    }
}

} // namespace
