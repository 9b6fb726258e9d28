// The rule matcher: a list of steps (one per pattern element) that all live
// starts walk together, one text character at a time. A step reached by two
// starts keeps the earlier: what follows cannot tell them apart, and the
// earlier start wins. The first start to reach the end, at the first position
// it does, is QRegExp's minimal match.

#include "RulePattern.h"

#include <array>

namespace
{

// QRegExp's character sets over Latin-1: word characters (for \b and \w),
// white space (\s), digits (\d), and the characters of an address.
struct Sets {
    std::array<bool, 256> word{}, space{}, digit{}, address{};
    Sets()
    {
        for (int c = 0; c < 256; ++c) {
            const QChar ch(static_cast<ushort>(c));
            word[size_t(c)] = ch.isLetterOrNumber() || ch.isMark() || c == '_';
            space[size_t(c)] = ch.isSpace();
            digit[size_t(c)] = ch.isDigit();
            address[size_t(c)] = word[size_t(c)] || c == '.' || c == '+' || c == '-';
        }
    }
};

const Sets &sets()
{
    static const Sets s;
    return s;
}

bool is_word(const std::string &text, size_t i)
{
    return sets().word[static_cast<unsigned char>(text[i])];
}

bool at_word_boundary(const std::string &text, size_t at)
{
    const bool before = at > 0 && is_word(text, at - 1);
    const bool after = at < text.size() && is_word(text, at);
    return before != after;
}

const QString kAddressHead = QStringLiteral("(?:^|[^\\w.+-])\\b(");
const QString kAddressTail = QStringLiteral(")\\b(?![\\w.+-])");
const QString kBoundary = QStringLiteral("\\b");
const QString kSubDomains = QStringLiteral("(?:[^\\s]*\\.)?");
const QString kNonSpace = QStringLiteral("[^\\s]");
const QString kDigit = QStringLiteral("\\d");

} // namespace

RulePattern::RulePattern(const QString &pattern) : pattern_(pattern)
{
    QString body = pattern;
    whole_address_ = body.startsWith(kAddressHead) && body.endsWith(kAddressTail);
    if (whole_address_) {
        body =
            body.mid(kAddressHead.size(), body.size() - kAddressHead.size() - kAddressTail.size());
        // (?:^|[^\w.+-]): one of two ways in, then the boundary and the group.
        steps_.push_back({Split, 0, 1, 3});
        steps_.push_back({AtBegin});
        steps_.push_back({Jump, 0, 4});
        steps_.push_back({NotAddress});
        steps_.push_back({WordBoundary});
        steps_.push_back({CaptureStart});
        add_body(body);
        steps_.push_back({WordBoundary});
        steps_.push_back({NoAddressAhead});
    } else {
        if (body.startsWith(kBoundary))
            body.remove(0, kBoundary.size());
        if (body.endsWith(kBoundary))
            body.chop(kBoundary.size());
        steps_.push_back({WordBoundary});
        add_body(body);
        steps_.push_back({WordBoundary});
    }
    steps_.push_back({Match});
    seen_.assign(steps_.size(), 0);
}

void RulePattern::add_atom(Op op, unsigned char c, bool star)
{
    const int at = int(steps_.size());
    if (!star) {
        steps_.push_back({op, c});
        return;
    }
    steps_.push_back({Split, 0, at + 1, at + 3});
    steps_.push_back({op, c});
    steps_.push_back({Jump, 0, at});
}

void RulePattern::add_body(const QString &body)
{
    int i = 0;
    const auto follows = [&](const QString &s) { return body.midRef(i).startsWith(s); };
    while (i < body.size()) {
        Op op = Char;
        unsigned char c = 0;
        if (follows(kSubDomains)) {
            // Optional: a run of non-blanks and a dot.
            const int at = int(steps_.size());
            steps_.push_back({Split, 0, at + 1, at + 5});
            steps_.push_back({Split, 0, at + 2, at + 4});
            steps_.push_back({NonSpace});
            steps_.push_back({Jump, 0, at + 1});
            steps_.push_back({Char, '.'});
            i += kSubDomains.size();
            continue;
        }
        if (follows(kNonSpace)) {
            op = NonSpace;
            i += kNonSpace.size();
        } else if (follows(kDigit)) {
            op = Digit;
            i += kDigit.size();
        } else if (body[i] == QLatin1Char('\\') && i + 1 < body.size()) {
            c = static_cast<unsigned char>(body[i + 1].toLatin1());
            i += 2;
        } else if (body[i] == QLatin1Char('.')) {
            op = Any;
            ++i;
        } else {
            c = static_cast<unsigned char>(body[i].toLatin1());
            ++i;
        }
        const bool star = i < body.size() && body[i] == QLatin1Char('*');
        if (star)
            ++i;
        add_atom(op, c, star);
    }
}

// Adds the thread at `pc` and every step it reaches without reading a
// character at text position `at`; a step already in the list stays as it is.
void RulePattern::add_thread(std::vector<Thread> &list, int pc, size_t start, size_t capture,
                             const std::string &text, size_t at) const
{
    stack_.clear();
    stack_.emplace_back(pc, capture);
    while (!stack_.empty()) {
        const auto [p, cap] = stack_.back();
        stack_.pop_back();
        if (seen_[size_t(p)] == generation_)
            continue;
        seen_[size_t(p)] = generation_;
        const Step &s = steps_[size_t(p)];
        switch (s.op) {
        case Split:
            stack_.emplace_back(s.y, cap);
            stack_.emplace_back(s.x, cap);
            break;
        case Jump:
            stack_.emplace_back(s.x, cap);
            break;
        case WordBoundary:
            if (at_word_boundary(text, at))
                stack_.emplace_back(p + 1, cap);
            break;
        case AtBegin:
            if (at == 0)
                stack_.emplace_back(p + 1, cap);
            break;
        case NoAddressAhead:
            if (at >= text.size() || !sets().address[static_cast<unsigned char>(text[at])])
                stack_.emplace_back(p + 1, cap);
            break;
        case CaptureStart:
            stack_.emplace_back(p + 1, at);
            break;
        default:
            list.push_back({p, start, cap});
            break;
        }
    }
}

bool RulePattern::search(const std::string &text, size_t &pos, size_t &length) const
{
    const Sets &set = sets();
    const size_t none = std::string::npos;
    size_t best_start = none, best_capture = 0, best_end = 0;
    current_.clear();
    ++generation_;
    for (size_t at = 0;; ++at) {
        // A later start cannot beat a match already found.
        if (best_start == none)
            add_thread(current_, 0, at, at, text, at);
        if (current_.empty() && (best_start != none || at >= text.size()))
            break;
        next_.clear();
        ++generation_;
        const unsigned char ch = at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
        for (const Thread &t : current_) {
            if (t.start >= best_start)
                continue;
            const Step &s = steps_[size_t(t.pc)];
            if (s.op == Match) {
                // The list runs from the earliest start: the rest start later.
                best_start = t.start;
                best_capture = t.capture;
                best_end = at;
                break;
            }
            if (at >= text.size())
                continue;
            bool moves = false;
            switch (s.op) {
            case Char:
                moves = ch == s.c;
                break;
            case Any:
                moves = true;
                break;
            case Digit:
                moves = set.digit[ch];
                break;
            case NonSpace:
                moves = !set.space[ch];
                break;
            case NotAddress:
                moves = !set.address[ch];
                break;
            default:
                break;
            }
            if (moves)
                add_thread(next_, t.pc + 1, t.start, t.capture, text, at + 1);
        }
        current_.swap(next_);
        if (at >= text.size())
            break;
    }
    if (best_start == none)
        return false;
    const size_t from = whole_address_ ? best_capture : best_start;
    pos = from;
    length = best_end - from;
    return true;
}
