#pragma once
// Reads a mailbox's table of contents, the host's 'TOCF' 1001 resource in the
// mailbox file's resource fork, into a map of message offset to length.

#include <map>
#include <string>

class Brevane;

// Throws Exception on every failure; `count` gets the records taken, `waste` the
// bytes of the file that no message covers.
void EuScanToc(Brevane *b, const std::string &path, std::map<int, int> &toc, int *count,
               int *waste);
