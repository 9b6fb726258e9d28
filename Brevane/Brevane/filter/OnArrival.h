#pragma once
// The translator through which every arriving message is scored: the on-arrival
// translation (older hosts, or spam reports on), the junk-score hook and the
// Junk / Not Junk hook. Scores are rules first (-1 accepted, 100 rejected),
// else the classifier's percentage.

#include <cstdio>
#include <list>
#include <map>
#include <string>
#include <utility>

#include "EmsTranslator.h"

class Brevane;

class OnArrival : public EmsTranslator
{
public:
    using key_t = std::basic_string<unsigned char>; // 16 digest bytes

    // Scores cached for junk-score calls that may never come (the host may
    // never ask); beyond this the oldest entry goes.
    static constexpr size_t kMaxCached = 1000;

    explicit OnArrival(Brevane *brvn);
    // Logs every cached score the host never asked for.
    ~OnArrival() override;

    void plugin_init() override;
    int can_translate(emsDataFileS *file, emsMIMEtypeS *type, const char *header) override;
    int translate(const char *in_path, const char *out_path, emsHeaderDataS *header,
                  emsProgress progress, emsProgressDataS *progress_data, emsDataFileS *out,
                  std::string *error) override;
    int score_junk(emsTranslatorS *trans, emsJunkInfoS *junk, emsMessageInfoS *msg,
                   emsJunkScoreS *score, emsResultStatusS *status) override;
    int user_mark_junk(emsTranslatorS *trans, emsJunkInfoS *junk, emsMessageInfoS *msg,
                       emsJunkScoreS *score, emsResultStatusS *status) override;

    // The cache key of a header text: its MD5 without the lines the host may
    // change between translation and junk scoring.
    static void hash_headers(key_t &key, const char *header);

    int skip_msgs_over = 262144; // bytes; 0 or less: no limit
    // digest -> (the "Subject:" header, score)
    std::map<key_t, std::pair<std::string, int>> arrival_cache;

private:
    int score(const std::string &text, std::string &why);
    void count(int score);
    void remember(const key_t &key, std::string subject, int score);
    void forget(const key_t &key);
    // Headers and the cut body as one RFC 822 text with exactly one empty line.
    std::string message_text(const emsMessageInfoS *msg) const;
    // The message as RFC 822 text; empty, with ferror(in) and errno, when the
    // system refused a read of it.
    std::string rfc822_text(const char *raw, FILE *in);
    void tag_subparts(std::string &text);
    void neutralise_old_reports(std::string &text) const;
    // False, told in the log with the system's reason, when the output is refused.
    bool write_output(const char *out_path, emsDataFileS *out, const std::string &text,
                      std::string *error);

    Brevane *brvn;              // not owned
    std::list<key_t> cache_age; // keys of arrival_cache, oldest first
};
