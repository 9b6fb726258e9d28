#pragma once
// Configuring the host at start-up: its junk settings, the older version's rule
// removed from its filter file, the rules that move spam by junk score or by
// the report lines, the spam and trash mailboxes, and the plug-in filter file.

#include <string>

class Brevane;
class QWidget;

// 1 when a mailbox was created (the host must restart; no rules installed), else 0.
int EuConfigureBrevane(Brevane *b, QWidget *parent);
// The host's filter rules for the current settings (Mac OS Roman, LF line ends).
void EuGetFilter(Brevane *b, std::string &out);
// "Spam/Old" -> ":Spam:Old".
std::string fixup_mbx(std::string name);
// 1 when the mailbox file was created here, 0 when it exists or the host made it.
int EuCreateMailbox(Brevane *b, const std::string &name);
void EuRemoveOldFilter(Brevane *b);

// Why `name` cannot name a host mailbox (control characters, empty, "." and
// ".." levels, an absolute name, a level without a Mac OS Roman form or longer
// than a host file name), or null when it can.
const char *EuMailboxNameProblem(const std::string &name);
// A mailbox name as the host's files hold it: refuses (Exception) a name that
// EuMailboxNameProblem refuses; answers the name in Mac OS Roman.
std::string EuHostMailboxName(const std::string &name);
