#pragma once
// The test seam of the file layer: every file operation the layer makes (open,
// write, fsync, rename, link, unlink, and the rest it names below) is counted,
// and a test can make the Nth of them fail with an error of its choosing, as
// the system would. Nothing outside tests arms it.

#include <cstddef>

namespace file_faults
{

// open_to_read and read are the reading side (the reader's opening and reads);
// the rest change files or open them for a change.
enum class Op {
    open,
    open_to_read,
    read,
    write,
    fsync,
    close,
    chmod,
    chown,
    rename,
    link,
    unlink,
    other
};

// Which operations fail_nth counts.
enum class Counted { all, changes_only };

// From now on, the `nth` operation (1 for the next one) fails with `err`
// (EIO, ENOSPC, EACCES, EFBIG, ...); 0 disarms. The count starts again, and
// counts the operations `counted` names (the others are neither counted nor
// failed).
void fail_nth(long nth, int err, Counted counted = Counted::all);
// How many operations the layer has made since the last fail_nth (or start).
long count();

// Arms fail_nth for a scope and disarms it when the scope ends.
class FailNth
{
public:
    FailNth(long nth, int err) { fail_nth(nth, err); }
    ~FailNth() { fail_nth(0, 0); }
    FailNth(const FailNth &) = delete;
    FailNth &operator=(const FailNth &) = delete;
};

// From now on every read the layer makes gives at most `most` bytes, as the
// system may give fewer than asked (a pipe, a signal, Linux's 2 GiB a read);
// 0 gives all that was asked again.
void short_reads(std::size_t most);

// Makes reads short for a scope, and gives them whole again when it ends.
class ShortReads
{
public:
    explicit ShortReads(std::size_t most) { short_reads(most); }
    ~ShortReads() { short_reads(0); }
    ShortReads(const ShortReads &) = delete;
    ShortReads &operator=(const ShortReads &) = delete;
};

// For the layer itself: the size a read of `size` bytes may ask the system for.
std::size_t read_size(std::size_t size);

// For the layer itself: counts one operation of kind `op`; true, with errno
// set, when that one is the armed failure.
bool hit(Op op);

} // namespace file_faults
