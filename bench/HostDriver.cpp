/*
 * Drives one ems-host session through the child's standard input and output, one command line at a
 * time. Each call writes its command and reads the whole answer before it returns, so calls must
 * not overlap. start launches the session and waits for its first "info" answer. mark and the
 * score methods parse "N\tPATH" answer lines with split_answer, and score ends its batch with
 * "info" so that read_info can consume what remains. finish closes the session's input and waits
 * for it to end.
 */
#include "HostDriver.h"

#include <cstdlib>

namespace
{

// A word of a session line: double quotes keep a path with blanks together.
std::string word(const std::string &s)
{
    // A path with no blank, tab or quote goes as it is; "my file.eml" is sent wrapped in double
    // quotes.
    return s.find_first_of(" \t\"") == std::string::npos ? s : "\"" + s + "\"";
}

// "N\tPATH" -> N and PATH.
bool split_answer(const std::string &line, int *number, std::string *path)
{
    // A line without a tab is no answer; atoi turns a non-numeric part before the tab into 0.
    const size_t tab = line.find('\t');
    if (tab == std::string::npos)
        return false;
    *number = std::atoi(line.substr(0, tab).c_str());
    *path = line.substr(tab + 1);
    return true;
}

} // namespace

bool HostDriver::start(const std::string &ems_host, const std::string &bundle,
                       const std::string &profile, const std::string &err_path, std::string *error)
{
    const std::vector<std::string> argv = {ems_host, "--profile",      profile, "--bundle",
                                           bundle,   "--host-version", "7",     "session"};
    if (!proc_.start(argv, std::string(), err_path, error))
        return false;
    // The plug-in starts before the first command is read: wait for it.
    if (!proc_.write_all("info\n") || !read_info(0)) {
        *error = "the host session did not start (see " + err_path + ")";
        return false;
    }
    return true;
}

bool HostDriver::read_info(int already_read)
{
    // Six lines, then one per translator, special and attacher.
    std::string line;
    long items = 0;
    // Only lines starting with "translators\t", "attachers\t" or "specials\t" add to items:
    // "translators\t3" and "specials\t2" among the six mean five more lines to read.
    for (int i = already_read; i < 6; ++i) {
        if (!proc_.read_line(&line))
            return false;
        for (const char *kind : {"translators\t", "attachers\t", "specials\t"})
            if (line.rfind(kind, 0) == 0)
                items += std::atol(line.c_str() + std::string(kind).size());
    }
    for (long i = 0; i < items; ++i)
        if (!proc_.read_line(&line))
            return false;
    return true;
}

bool HostDriver::mark(const std::string &path, bool junk, int timeout_ms)
{
    std::string line, answered;
    int result = -1;
    // The path in the answer is parsed but not compared; a failed write, a read past the timeout,
    // a line without a tab or any result but 0 gives false.
    return proc_.write_all(std::string(junk ? "junk " : "notjunk ") + word(path) + "\n") &&
           proc_.read_line(&line, timeout_ms) && split_answer(line, &result, &answered) &&
           result == 0;
}

bool HostDriver::score(const std::vector<std::string> &paths, std::vector<std::string> *answers)
{
    // A message that fails prints nothing, so "info" after the batch marks its end.
    std::string command = "score";
    for (const std::string &p : paths)
        command += " " + word(p);
    command += "\ninfo\n";
    if (!proc_.write_all(command))
        return false;
    answers->clear();
    std::string line;
    while (proc_.read_line(&line)) {
        // The first "description\t" line is taken as the first line of the info answer, so
        // read_info(1) reads its other five lines and the item lines.
        if (line.rfind("description\t", 0) == 0)
            return read_info(1);
        answers->push_back(line);
    }
    // Output ended before info's answer came: the session broke.
    return false;
}

bool HostDriver::score(const std::vector<std::string> &paths, std::map<std::string, int> *scores)
{
    std::vector<std::string> answers;
    if (!score(paths, &answers))
        return false;
    // add_scores overwrites an earlier score for the same path and skips lines without a tab.
    add_scores(answers, scores);
    return true;
}

void HostDriver::add_scores(const std::vector<std::string> &answers,
                            std::map<std::string, int> *scores)
{
    std::string path;
    int value = 0;
    for (const std::string &line : answers)
        if (split_answer(line, &value, &path))
            (*scores)[path] = value;
}

void HostDriver::finish()
{
    // Closing input ends the session; wait then covers the plug-in's shutdown.
    proc_.close_input();
    proc_.wait();
}
