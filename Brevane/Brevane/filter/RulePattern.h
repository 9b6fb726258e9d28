#pragma once
// A user rule's compiled pattern. The rule engine writes each rule as a QRegExp
// pattern text (minimal, over text whose letters are folded to lower case);
// this class reads that text and finds the same match as QRegExp does, the
// leftmost and then the shortest, by running every start at once over the text
// (no backtracking: time grows with the text times the pattern, never faster).

#include <string>
#include <vector>

#include <QString>

class RulePattern
{
public:
    // `pattern` is "\b" + body + "\b", or a whole address:
    // "(?:^|[^\w.+-])\b(" + body + ")\b(?![\w.+-])", whose group is reported.
    // The body holds escaped characters, ".", "\d", "[^\s]", each possibly
    // followed by "*", and "@(?:[^\s]*\.)?".
    explicit RulePattern(const QString &pattern);

    const QString &pattern() const { return pattern_; }

    // Searches `text` (Latin-1 bytes, letters folded) from its start; on a
    // match gives where the reported text lies.
    bool search(const std::string &text, size_t &pos, size_t &length) const;

private:
    enum Op : unsigned char {
        Char,
        Any,
        Digit,
        NonSpace,
        NotAddress,
        Split,
        Jump,
        WordBoundary,
        AtBegin,
        NoAddressAhead,
        CaptureStart,
        Match
    };
    struct Step {
        Op op;
        unsigned char c = 0; // Char
        int x = 0, y = 0;    // Split: both; Jump: x
    };
    struct Thread {
        int pc;
        size_t start, capture;
    };

    void add_body(const QString &body);
    void add_atom(Op op, unsigned char c, bool star);
    void add_thread(std::vector<Thread> &list, int pc, size_t start, size_t capture,
                    const std::string &text, size_t at) const;

    QString pattern_;
    std::vector<Step> steps_;
    bool whole_address_ = false;
    // Scratch for one search at a time (host thread only).
    mutable std::vector<unsigned> seen_;
    mutable unsigned generation_ = 0;
    mutable std::vector<std::pair<int, size_t>> stack_;
    mutable std::vector<Thread> current_, next_;
};
