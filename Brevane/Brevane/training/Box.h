#pragma once
// One mailbox or mail folder of the training list: where it is, which column
// it is in, its message count and, for a training run, its open file and what
// of its table of contents is still to be read.

#include <map>
#include <string>

#include "stdio_file.h"

class ListItem;

class Box
{
public:
    enum Type { MAILBOX = 0, FOLDER = 1 };
    enum Contains { UNCLASSIFIED = 0, NO_SPAM = 1, ONLY_SPAM = 2 }; // also the count's column

    Box(Type type, const std::string &parent, const std::string &path, const std::string &name);
    virtual ~Box();
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;

    std::string name;         // as listed in its folder; "Total" for the root
    std::string path;         // POSIX path; the key in the training list
    std::string parent;       // path of the containing folder; empty for the root
    int count = -1;           // messages; -1 not counted or counting failed
    ListItem *item = nullptr; // row in the list filled last; not owned
    Type type;
    Contains contains = UNCLASSIFIED;
    int open = 0;
    int selected = 0; // chosen for the next training run
    // Open only during a training run, through the file reader; a box whose
    // read was refused leaves the run with it closed.
    FilePtr stream;
    std::map<int, int> toc;      // message offset -> length
    std::map<int, int> toc_left; // what the training run has not read yet
};
