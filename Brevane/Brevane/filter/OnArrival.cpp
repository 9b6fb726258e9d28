// The on-arrival translator, the junk-score hook and the Junk / Not Junk hook.

#include "OnArrival.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string_view>
#include <sys/stat.h>
#include <utility>

#include <QString>

#include "Brevane.h"
#include "Exception.h"
#include "IClassify.h"
#include "MD5.h"
#include "Stats.h"
#include "file_reader.h"
#include "file_writer.h"
#include "latin1.h"
#include "rfc822.h"
#include "stdio_file.h"
#include "strhelp.h"

namespace
{

constexpr int kStatsBoundary = 50;    // above counts as spam, whatever spam_thresh is
constexpr size_t kSubjectNameLen = 9; // "Subject: " before the text the log shows
const char kOldReport[] = "Brevane identified this message as spam.";
const char kPreviously[] = " previously";
// Why a message gets no score, for the host to tell.
const char kScoreDisabledText[] =
    "Brevane is disabled by the \"Disable Brevane\" option of its settings and scores no mail "
    "until it is enabled again";
const char kScoreRestartText[] = "Brevane is temporarily disabled due to a previously reported "
                                 "problem and scores no mail until you restart Eudora";
constexpr size_t kProductWordLen = 7; // "Brevane"

// Cut for the log and the arrival cache: a Subject of many megabytes is
// neither copied whole nor held until the junk-score call takes its entry.
std::string subject_header(const char *raw)
{
    std::string header;
    rfc822_extract_header_cut(raw ? raw : "", "Subject:", "No subject",
                              kSubjectNameLen + kRFC822_ShownLength, header);
    return header;
}

// The subject as the log shows it: without "Subject: ".
const char *subject_text(const std::string &header)
{
    return header.size() > kSubjectNameLen ? header.c_str() + kSubjectNameLen : "";
}

bool host_field_at(const std::string &s, size_t i)
{
    for (const char *name : {"from ", "content-type:", "content-transfer-encoding:"}) {
        const size_t n = strlen(name);
        if (s.size() - i >= n && strnicmp(s.data() + i, name, n) == 0)
            return true;
    }
    return false;
}

// Removes what the pattern "(?:From |Content-Type:|Content-Transfer-Encoding:)
// [^\n]*\n(?:[ \t][^\n]*\n)*" (any case, anywhere in a line) removes, in one
// linear scan: the pattern, retried from every position, is quadratic over a
// long open last line that repeats "From ".
std::string without_host_fields(const std::string &s)
{
    // The pattern takes whole lines only: an open last line stays.
    const size_t last_lf = s.rfind('\n');
    const std::string_view lines(s.data(), last_lf == std::string::npos ? 0 : last_lf + 1);
    std::string out;
    size_t copied = 0;
    for (size_t i = 0; i < s.size();) {
        if (!host_field_at(s, i)) {
            ++i;
            continue;
        }
        if (i >= lines.size())
            break; // an open last line: nothing in it ends with a line feed
        const size_t end = rfc822_field_end(lines, i, "\n") + 1;
        out.append(s, copied, i - copied);
        copied = i = end;
    }
    out.append(s, copied, std::string::npos);
    return out;
}

// Reads a string in place, where an istringstream would copy it whole.
class StringReadBuf : public std::streambuf
{
public:
    explicit StringReadBuf(const std::string &s)
    {
        char *const begin = const_cast<char *>(s.data()); // only ever read
        setg(begin, begin, begin + s.size());
    }
};

const char *raw_headers(const emsHeaderDataS *header)
{
    return header && header->rawHeaders ? header->rawHeaders : "";
}

// Raw headers come with or without their last line end, and some hosts add
// the empty line: make them end with exactly one CR LF, so that the text built
// from them has exactly one empty line before the body.
void append_header_lines(std::string &out, const char *raw)
{
    size_t n = raw ? strlen(raw) : 0;
    while (n > 0 && (raw[n - 1] == '\r' || raw[n - 1] == '\n'))
        --n;
    if (n > 0)
        out.append(raw, n).append("\r\n");
}

std::string header_lines(const char *raw)
{
    std::string h;
    append_header_lines(h, raw);
    return h;
}

} // namespace

OnArrival::OnArrival(Brevane *b)
    : EmsTranslator(b, "Brevane", "Brevane", "Identify spam", 1, 112, 7712, 2000, nullptr, nullptr,
                    "logo"),
      brvn(b)
{
}

OnArrival::~OnArrival()
{
    for (const auto &entry : arrival_cache)
        brvn->log("unscored message: %s, %d\n", entry.second.first.c_str(), entry.second.second);
}

void OnArrival::plugin_init()
{
    EmsTranslator::plugin_init();
    make_directory(work_dir().c_str());
    skip_msgs_over = brvn->IniReadInt(Brevane::kSettings, "skip-msgs-over", 262144);
}

int OnArrival::can_translate(emsDataFileS *file, emsMIMEtypeS *type, const char *header)
{
    if (brvn->ems_version() >= 6 && !brvn->spam_report)
        return EMSR_CANT_TRANS; // the junk-score hook does the work
    const int answer = EmsTranslator::can_translate(file, type, header);
    if (answer != EMSR_NOW)
        return answer;
    if (brvn->restart_required) {
        brvn->log("\trestart required\n");
        return EMSR_CANT_TRANS;
    }
    if (brvn->disable) {
        brvn->log("\tdisabled\n");
        return EMSR_CANT_TRANS;
    }
    return EMSR_NOW;
}

int OnArrival::translate(const char *in_path, const char *out_path, emsHeaderDataS *header,
                         emsProgress, emsProgressDataS *, emsDataFileS *out, std::string *error)
{
    const char *raw = raw_headers(header);
    brvn->log("translate: ");
    if (brvn->debug())
        brvn->log("(%03d) ", brvn->previous_debug_count());
    std::string subject = subject_header(raw);
    brvn->log("%s, ", subject_text(subject));
    out->mimeInfo = nullptr;

    struct stat st;
    if (stat(in_path, &st) != 0) {
        brvn->log("cannot stat %s: %d\n", in_path, errno);
        return EMSR_DATA_UNCHANGED;
    }
    const long long size = st.st_size;
    if (skip_msgs_over > 0 && size > skip_msgs_over) {
        brvn->log("msg size %lld > %d\n", size, skip_msgs_over);
        return EMSR_DATA_UNCHANGED;
    }
    // Only a regular file of a message's size: a FIFO handed over must not hold the host.
    FileReader reader(in_path, read_bounds::message);
    FilePtr in = reader.stdio();
    if (!in) {
        brvn->log("Cannot open Eudora input file %s\n", in_path);
        if (reader.error() != ENOENT)
            brvn->log("\t%s\n", reader.why().c_str());
        return EMSR_DATA_UNCHANGED;
    }
    std::string text = rfc822_text(raw, in.get());
    // A message read only in part is neither scored nor passed on as a whole one.
    if (std::ferror(in.get())) {
        brvn->log("Cannot read Eudora input file %s: %s\n", in_path, strerror(errno));
        return EMSR_DATA_UNCHANGED;
    }
    in.reset();

    neutralise_old_reports(text);
    std::string why;
    const int result = score(text, why);
    brvn->log("%s, %d\n", result > brvn->spam_thresh ? "spam" : "non-spam", result);

    if (brvn->ems_version() >= 6) {
        key_t key;
        hash_headers(key, raw);
        remember(key, std::move(subject), result);
    }

    tag_subparts(text);

    if (brvn->spam_report && result > brvn->spam_thresh)
        brvn->rewrite_as_spam(text, result, why);

    // An output the system refuses is no fault of the translator's: the host
    // keeps the message as it came, as with an input that cannot be read.
    if (!write_output(out_path, out, text, error))
        return EMSR_DATA_UNCHANGED;
    count(result);
    return EMSR_OK;
}

bool OnArrival::write_output(const char *out_path, emsDataFileS *out, const std::string &text,
                             std::string *error)
{
    StdioFileWriter f(out_path);
    if (!f.get()) {
        brvn->log("Cannot open Eudora output file %s: %s\n", out_path, strerror(f.error()));
        return false;
    }
    try {
        StringReadBuf buf(text);
        std::istream in(&buf);
        brvn->rfc822_to_eudora(mime_tag(), out, in, f.get(), error);
    } catch (const Exception &e) {
        if (!f.error())
            throw Exception("cannot construct Eudora output %s: %s\n", out_path, e.c_str());
    }
    if (const int err = f.error() ? f.error() : f.commit()) {
        brvn->log("cannot write Eudora output %s: %s\n", out_path, strerror(err));
        return false;
    }
    return true;
}

// The message as RFC 822 text: the host's header lines, then its file. The
// stream is dropped once its text is taken, so that a large message is not
// held twice while it is scored.
std::string OnArrival::rfc822_text(const char *raw, FILE *in)
{
    std::ostringstream rfc822;
    try {
        brvn->eudora_to_rfc822(header_lines(raw).c_str(), in, rfc822);
    } catch (const Exception &e) {
        // A read the system refused is no fault of the translator's: the
        // caller tells it with the reason (errno) and keeps the message.
        if (std::ferror(in))
            return std::string();
        throw Exception("creating RFC822 message: %s", e.c_str());
    }
    return rfc822.str();
}

// Each form of the text is let go as soon as the next is made: a header block
// of millions of lines would otherwise be held three times over.
void OnArrival::tag_subparts(std::string &text)
{
    QString tagged = latin1(text);
    std::string().swap(text);
    brvn->tag_subparts(tagged, latin1(mime_tag()));
    QByteArray tagged_bytes = tagged.toLatin1();
    tagged = QString();
    text.assign(tagged_bytes.constData(), static_cast<size_t>(tagged_bytes.size()));
}

// Rewords each earlier report inside the message so that it does not hold the
// sentence the host's filters test.
void OnArrival::neutralise_old_reports(std::string &text) const
{
    for (size_t at = text.find(kOldReport); at != std::string::npos;
         at = text.find(kOldReport, at + 1))
        text.insert(at + kProductWordLen, kPreviously);
}

int OnArrival::score(const std::string &text, std::string &why)
{
    why.clear();
    const int rule = brvn->check_accrej(text, why);
    if (rule == 1 || rule == 2) {
        brvn->log("%s, ", why.c_str());
        return rule == 1 ? -1 : 100;
    }
    if (!brvn->classifier)
        throw Exception("no classifier");
    int percent = 50;
    brvn->classifier->classify(text, &percent);
    return percent;
}

void OnArrival::count(int result)
{
    if (!brvn->stats)
        return;
    if (result > kStatsBoundary)
        brvn->stats->spam();
    else
        brvn->stats->ham();
}

void OnArrival::remember(const key_t &key, std::string subject, int result)
{
    if (arrival_cache.count(key))
        forget(key);
    while (arrival_cache.size() >= kMaxCached) {
        arrival_cache.erase(cache_age.front());
        cache_age.pop_front();
    }
    arrival_cache[key] = {std::move(subject), result};
    cache_age.push_back(key);
}

void OnArrival::forget(const key_t &key)
{
    arrival_cache.erase(key);
    cache_age.remove(key);
}

std::string OnArrival::message_text(const emsMessageInfoS *msg) const
{
    size_t length = msg->body && msg->bodyLength > 0 ? static_cast<size_t>(msg->bodyLength) : 0;
    if (skip_msgs_over > 0 && length > static_cast<size_t>(skip_msgs_over))
        length = static_cast<size_t>(skip_msgs_over);
    const char *raw = raw_headers(msg->header);
    std::string text;
    text.reserve(strlen(raw) + length + 6);
    append_header_lines(text, raw);
    text += "\r\n";
    text.append(msg->body ? msg->body : "", length);
    text += "\r\n";
    return text;
}

int OnArrival::score_junk(emsTranslatorS *, emsJunkInfoS *junk, emsMessageInfoS *msg,
                          emsJunkScoreS *junk_score, emsResultStatusS *status)
{
    if (!junk || !msg || !junk_score)
        throw Exception("ems_score_junk: missing data");
    brvn->log("score(%x,%d): ", unsigned(junk->context), int(junk->pluginID));
    if (brvn->disable) {
        brvn->log("disabled\n");
        EmsPlugin::tell_refusal(status, kScoreDisabledText);
        return EMSR_UNKNOWN_FAIL;
    }
    if (brvn->restart_required) {
        brvn->log("\trestart required\n");
        EmsPlugin::tell_refusal(status, kScoreRestartText);
        return EMSR_UNKNOWN_FAIL;
    }
    const char *raw = raw_headers(msg->header);
    if (brvn->spam_report) {
        key_t key;
        hash_headers(key, raw);
        const auto hit = arrival_cache.find(key);
        if (hit != arrival_cache.end()) {
            junk_score->score = static_cast<int8_t>(hit->second.second & 0xFF);
            brvn->log("[%s], %d\n", subject_text(hit->second.first), int(junk_score->score));
            forget(key);
            return EMSR_OK;
        }
    }
    if (brvn->debug())
        brvn->log("(%03d) ", brvn->debug_count());
    brvn->log("%s, ", subject_text(subject_header(raw)));

    const std::string text = message_text(msg);
    if (brvn->debug()) {
        const std::string path =
            strprintf("%s/%03d-eud.txt", work_dir().c_str(), brvn->debug_count());
        if (write_file(path, text) == 0)
            brvn->next_debug_count();
    }
    std::string why;
    const int result = score(text, why);
    brvn->log("%d\n", result);
    junk_score->score = static_cast<int8_t>(result);
    count(result);
    return EMSR_OK;
}

int OnArrival::user_mark_junk(emsTranslatorS *, emsJunkInfoS *junk, emsMessageInfoS *msg,
                              emsJunkScoreS *, emsResultStatusS *)
{
    if (!junk || !msg)
        throw Exception("ems_user_mark_junk: missing data");
    brvn->log("ems_user_mark_junk: %x, ", unsigned(junk->context));
    static const struct {
        int32_t bit;
        const char *name;
    } kBits[] = {{EMS_JUNK_ON_ARRIVAL, "on_arrival, "},
                 {EMS_JUNK_RESCORE, "rescore, "},
                 {EMS_JUNK_IS_JUNK, "is_junk, "},
                 {EMS_JUNK_NOT_JUNK, "not_junk, "},
                 {EMS_JUNK_USER_INIT, "user_init, "}};
    for (const auto &b : kBits)
        if (junk->context & b.bit)
            brvn->log("%s", b.name);

    if (brvn->on_request_warnings() != EMSR_NOW)
        return EMSR_UNKNOWN_FAIL;
    const IClassify::msgtype_t type =
        junk->context & EMS_JUNK_IS_JUNK ? IClassify::SPAM : IClassify::NONSPAM;
    brvn->log("%s, ", subject_text(subject_header(raw_headers(msg->header))));
    if (!brvn->classifier)
        throw Exception("no classifier");
    int passes = 0;
    int percent = 50;
    brvn->classifier->train(message_text(msg), type, 1, &passes, &percent);

    // H or S, moved on by the passes beyond the first; lower case when none was sent.
    const char base = type == IClassify::SPAM ? 'S' : 'H';
    const char letter = passes > 0 ? char(base + passes - 1) : char(base - 'A' + 'a');
    brvn->log("%c, %d\n", letter, percent);

    if (brvn->stats) {
        if (type == IClassify::NONSPAM)
            brvn->stats->false_p();
        else
            brvn->stats->false_n();
    }
    return EMSR_OK;
}

void OnArrival::hash_headers(key_t &key, const char *header)
{
    // What the host may change between the translation and the junk-score call
    // of one message: the mbox separator, and the content type and encoding
    // that the rewriting replaces.
    const std::string text = without_host_fields(header ? header : "");
    ems::MD5Context context;
    ems::MD5Init(&context);
    ems::MD5Update(&context, reinterpret_cast<const unsigned char *>(text.data()),
                   static_cast<unsigned int>(text.size()));
    unsigned char digest[16];
    ems::MD5Final(digest, &context);
    key.assign(digest, sizeof digest);
}
