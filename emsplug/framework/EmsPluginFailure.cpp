// EmsPlugin: failure reports (log, count, tell the user once per process,
// offer a support message where the host can send one) and message boxes.

#include "EmsPlugin.h"

#include "EmsConfFileAttacher.h"
#include "EmsSpecial.h"
#include "EmsTranslator.h"
#include "Exception.h"
#include "file_rules.h"
#include "mac_shims.h"
#include "win_ems.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

namespace
{
// Both box_text and vfailure format into buffers of this size; vsnprintf cuts a longer text at
// 10,239 characters and still ends it with a NUL, so a long report is shortened and never
// overflows.
const int kReportSize = 10240; // failure and box texts: at most 10,239 characters
const int kMessageBoxSize = 1024;
const int kStopOk = 16;       // MessageBox: OK, stop icon
const int kStopOkCancel = 17; // MessageBox: OK and Cancel, stop icon
const char kSupportMessageFile[] = "support.msg";
const int kWarningOk = 0x30; // MessageBox: OK, warning icon

// The arguments go in this order: the plug-in's name, the path, the reason, the name again, then
// the consequence. tell_refused passes them in that order for this format and for
// kReadFailedFormat.
const char kWriteFailedFormat[] =
    "%s could not save the file \"%s\": %s.\n\n%s goes on filtering your mail, but %s.  "
    "Please make room on the disk, or check that the file and its folder can be written, and then "
    "restart Eudora.";
const char kReadFailedFormat[] =
    "%s could not read the file \"%s\": %s.\n\n%s goes on filtering your mail, but %s.  "
    "Please check that the file can be read, and then restart Eudora.";

// Belongs to the process, not to a plug-in object: the user hears of the
// first failure only.
bool told_the_user = false;

// Outside text (failure texts, addresses, names) goes in as arguments only.
std::string box_text(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string box_text(const char *fmt, ...)
{
    std::vector<char> buf(kReportSize); // off the stack: a host's may be small
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf.data(), buf.size(), fmt, ap);
    va_end(ap);
    return buf.data();
}
} // namespace

void EmsPlugin::failure(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfailure(fmt, ap);
    va_end(ap);
}

void EmsPlugin::vfailure(const char *fmt, va_list ap)
{
    std::vector<char> report(kReportSize); // off the stack: a host's may be small
    char *text = report.data();
    // The text is logged before anything else, so a later failure that tells no one still leaves
    // its full text in the log.
    vsnprintf(text, kReportSize, fmt, ap);
    log("FAILURE: %s\n", text);

    EmsConfFileAttacher *attacher = find<EmsConfFileAttacher>();
    const char *name = name_.c_str();
    std::string box;
    bool offer = false;
    // Without an open log or an EmsConfFileAttacher, nothing can be attached, so the user is asked
    // to report the text by hand. With both and a create-message callback, a support message is
    // offered with OK and Cancel. Otherwise the user is told to attach it through the attacher's
    // menu item, named by its description.
    if (!log_is_open() || !attacher) {
        box = box_text("%s has detected an unexpected condition and will not function until you "
                       "restart Eudora.\n\nPlease report the EXACT text of the following message "
                       "to %s:\n\n%s\n\nThank you.",
                       name, ems_support_address, text);
    } else if (callbacks_.EMSCreateMessageCB) {
        box = box_text("%s has detected an unexpected condition and has disabled itself until you "
                       "restart Eudora.\n\n%s can automatically send information about the "
                       "problem to Brevane Software Technical Support.  We will use this "
                       "information to help solve the problem.  Our Privacy Policy guarantees we "
                       "will never use it in any other way.\n\nPress OK to allow %s to send the "
                       "problem report, or Cancel to prevent it.  The report will actually be "
                       "transmitted the next time you send email.  Thank you.",
                       name, name, name);
        offer = true;
    } else {
        box = box_text("%s has detected an unexpected condition and will not function until you "
                       "restart Eudora.\n\nPlease create a message to %s and, before sending it, "
                       "select Eudora's Message menu > Attach > %s.\n\nThank you.",
                       name, ems_support_address, attacher->description().c_str());
    }

    // Every failure is counted, but only the first one's text is kept, for refusal_text. Any
    // non-zero count makes the plug-in refuse message work.
    if (!failures_++)
        first_failure_ = text;
    // told_the_user belongs to the process, so a later failure, even one in another plug-in
    // object, is only logged.
    if (told_the_user) {
        log("Previous failure, not notifying user again.\n");
        return;
    }
    told_the_user = true;
    int answer = MessageBox(eu_window(), box.c_str(), name, offer ? kStopOkCancel : kStopOk);
    // Only OK on the offer box (answer 1) prepares the support message. Cancel, or the plain stop
    // box, goes straight to the final log line.
    if (offer && answer == 1) {
        log("queuing support message\n");
        // The message file in config_dir_ is removed after the attempt in every case. An Exception
        // from writing it or from handing it to the host is logged and not thrown on.
        const std::string path = config_dir_ + "/" + kSupportMessageFile;
        try {
            attacher->support_msg(text, path.c_str());
            create_message(path.c_str());
        } catch (const Exception &e) {
            log("\tsupport message not sent: %s\n", e.c_str());
        }
        remove_file(path);
    }
    log("dismissed\n");
}

std::string EmsPlugin::refusal_text() const
{
    // The failure text may hold tabs, line ends and a command's control bytes.
    std::string why;
    // Any control byte or space counts as blank. A run of blanks becomes one space and leading
    // blanks are dropped, so "a\t\n  b" becomes "a b".
    for (char c : first_failure_) {
        const bool blank = static_cast<unsigned char>(c) < ' ' || c == ' ';
        if (!blank)
            why += c;
        else if (!why.empty() && why.back() != ' ')
            why += ' ';
    }
    // A trailing blank is trimmed here. An empty or all-blank first failure gives the sentence
    // without ", after:".
    if (!why.empty() && why.back() == ' ')
        why.pop_back();
    std::string text = name_ + " has stopped working until you restart Eudora";
    return why.empty() ? text : text + ", after: " + why;
}

int EmsPlugin::mbprintf(int flags, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // This form uses the host's main window from eu_window(); the other form takes the window from
    // its caller.
    int answer = vmbprintf(eu_window(), flags, fmt, ap);
    va_end(ap);
    return answer;
}

int EmsPlugin::mbprintf(long window, int flags, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int answer = vmbprintf(window, flags, fmt, ap);
    va_end(ap);
    return answer;
}

int EmsPlugin::vmbprintf(long window, int flags, const char *fmt, va_list ap)
{
    char text[kMessageBoxSize];
    // Box texts are cut at 1,023 characters, much shorter than failure reports.
    vsnprintf(text, sizeof text, fmt, ap);
    log("Message: %s\n", text);
    int answer = MessageBox(window, text, name_.c_str(), unsigned(flags));
    // The answer is logged as MessageBox returned it, so the log shows which button was pressed.
    log("\tret = %d\n", answer);
    return answer;
}

void EmsPlugin::write_failed(const std::string &path, const char *reason, const char *consequence)
{
    tell_refused(kWriteFailedFormat, "", path, reason, consequence);
}

void EmsPlugin::read_failed(const std::string &path, const char *reason, const char *consequence)
{
    tell_refused(kReadFailedFormat, "not read: ", path, reason, consequence);
}

// Logged each time, told once for each file.
void EmsPlugin::tell_refused(const char *format, const char *logged, const std::string &path,
                             const char *reason, const char *consequence)
{
    // Each call is logged, with "not read: " before the reason for reads. The set of paths is
    // shared by write and read refusals, so each path gets at most one box across both kinds.
    log("\tnot written: %s: %s%s\n", path.c_str(), logged, reason);
    if (!told_write_failed_.insert(path).second)
        return;
    mbprintf(kWarningOk, format, name().c_str(), path.c_str(), reason, name().c_str(), consequence);
}

void EmsPlugin::owner_not_kept(const std::string &path, const std::string &lost)
{
    // Nothing is logged when both owner and group were kept (lost is empty). A path is named only
    // the first time, because a repeat insert answers false.
    if (lost.empty() || !told_owner_lost_.insert(path).second)
        return;
    log("\towner not kept: %s: %s\n", path.c_str(), lost.c_str());
}
