#pragma once
// The corpus's messages as the benchmark uses them: file paths with their
// labels, in folder order or in a fixed shuffled order.

#include <string>
#include <vector>

class MessageSet
{
public:
    struct Message {
        std::string path;
        bool spam;
    };

    // The .eml files of `dir`/ham and `dir`/spam, sorted by name, ham first.
    static MessageSet load(const std::string &dir);
    static MessageSet of(std::vector<Message> messages);
    // The same messages, ham and spam interleaved in an order fixed by `seed`.
    MessageSet shuffled(unsigned seed) const;
    // A message file as the host stores it: without its mbox envelope line.
    static bool read_stored(const std::string &path, std::string *bytes);

    const std::vector<Message> &messages() const { return messages_; }
    size_t size() const { return messages_.size(); }
    size_t count(bool spam) const;

private:
    std::vector<Message> messages_;
};
