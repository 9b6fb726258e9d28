#pragma once
// The classifier behind the filter core: start on a data folder, score a
// message, train it as spam or non-spam, forget all training. Results come back
// through the pointer and string arguments, failures as exceptions.

#include <cstddef>
#include <iosfwd>
#include <string>

class IClassify
{
public:
    // The class of a training message; any value but NONSPAM trains as spam.
    enum msgtype_t { NONSPAM = 1, SPAM = 2 };
    // The most of one message the classifier takes; the rest is never sent.
    static constexpr std::size_t kMaxMessage = 0x3FFFF;

    virtual ~IClassify() = default;
    virtual void start(const std::string &datadir) = 0;
    // Sets *percent (when not null) to the spam percentage 0..100 of the text.
    virtual void classify(const std::string &text, int *percent) = 0;
    // *passes: training requests sent (0..3); *percent: the last percentage
    // computed (50 when none was). Either pointer may be null.
    virtual void train(const std::string &text, msgtype_t type, int warn, int *passes,
                       int *percent) = 0;
    // Reads the stream to its end, then trains as above.
    virtual void train(std::istream *in, msgtype_t type, int warn, int *passes, int *percent) = 0;
    virtual void forget() = 0;
    virtual void train_complete() = 0;
    // "%d KB non-spam, %d KB spam"
    virtual void train_counts(std::string &out) = 0;
    virtual void kill() = 0;
};
