#include "MessageSet.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{

std::vector<std::string> eml_files(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".eml") == 0)
                names.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

MessageSet MessageSet::load(const std::string &dir)
{
    MessageSet set;
    for (bool spam : {false, true})
        for (const std::string &path : eml_files(dir + (spam ? "/spam" : "/ham")))
            set.messages_.push_back({path, spam});
    return set;
}

MessageSet MessageSet::of(std::vector<Message> messages)
{
    MessageSet set;
    set.messages_ = std::move(messages);
    return set;
}

MessageSet MessageSet::shuffled(unsigned seed) const
{
    // Fisher-Yates on the raw generator: the same order with every library.
    MessageSet set = *this;
    std::mt19937 rng(seed);
    for (size_t i = set.messages_.size(); i > 1; --i)
        std::swap(set.messages_[i - 1], set.messages_[rng() % i]);
    return set;
}

bool MessageSet::read_stored(const std::string &path, std::string *bytes)
{
    // Read as the host reads a message: one open, a read of the whole file, a
    // close; a stream read byte by byte costs more than the host's whole road.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok) {
        bytes->resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < bytes->size()) {
            const ssize_t n = read(fd, &(*bytes)[got], bytes->size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        ok = got == bytes->size(); // a read error is no message
    }
    close(fd);
    if (!ok)
        return false;
    if (bytes->compare(0, 5, "From ") == 0) {
        const size_t nl = bytes->find('\n');
        bytes->erase(0, nl == std::string::npos ? bytes->size() : nl + 1);
    }
    return true;
}

size_t MessageSet::count(bool spam) const
{
    return static_cast<size_t>(std::count_if(messages_.begin(), messages_.end(),
                                             [spam](const Message &m) { return m.spam == spam; }));
}
