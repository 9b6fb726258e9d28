#pragma once
// A child's command for a reply line that keeps coming and never ends: "300",
// then 1,100 "0"s every 50 ms, never a line feed, until its output is closed.
// Its output becomes a pipe of one page, so that a reader held up by a loaded
// machine finds the child no further ahead than that: only a reader that reads
// on past its deadline meets a reply's bound.
inline constexpr char kTrickleCommand[] =
    "exec perl -MFcntl=F_SETPIPE_SZ -e 'fcntl(STDOUT, F_SETPIPE_SZ, 4096) or die qq(one page: "
    "$!); $| = 1; print 300; while (print q(0) x 1100) { select(undef, undef, undef, 0.05) }'";
