#pragma once
// A host list (emsAddress or emsMIMEparam records, each the block of a handle
// and linked by a next handle) as its portable list: one Node converter per
// record, held side by side and linked by their portable next pointers. The
// records are converted and released one after another, never by recursion:
// a host list may be far longer than the calling thread's stack is deep (a
// message can carry 100,000 parameters), and the host calls on small stacks.
//
// Node gives: Node(char *record), kHostSize (the record's bytes), next_of(record)
// (the host's next handle) and s() (its portable record, with a next field).

#include <Standin/HostMemory.h>

#include <Carbon/Carbon.h>

#include <deque>
#include <unordered_set>

template <class Node> class x_List
{
public:
    // The list whose first record is the block of handle first; empty for 0.
    explicit x_List(Handle first)
    {
        // A record seen before closes a cycle, and a block too short for a
        // record is not one: the list ends there instead of running on.
        std::unordered_set<Handle> seen;
        for (Handle h = first; h && seen.insert(h).second;) {
            char *record = standin::deref(h);
            if (!record || GetHandleSize(h) < Node::kHostSize)
                break;
            nodes.emplace_back(record);
            if (nodes.size() > 1)
                nodes[nodes.size() - 2].s()->next = nodes.back().s();
            h = Node::next_of(record);
        }
    }
    // The list whose first handle is the field at offset of a record; empty
    // when there is no record.
    x_List(const char *record, int offset)
        : x_List(record ? standin::getBE32(record, size_t(offset)) : 0)
    {
    }
    x_List(const x_List &) = delete;
    x_List &operator=(const x_List &) = delete;

    // The first portable record; null for an empty list.
    auto *s() { return nodes.empty() ? nullptr : nodes.front().s(); }

private:
    // A deque never moves its elements, so each portable next stays valid.
    std::deque<Node> nodes;
};
