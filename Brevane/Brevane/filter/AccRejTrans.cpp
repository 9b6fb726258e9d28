/*
 * Carries out the Accept and Reject message commands. The translator is registered with fixed
 * context, type, flag and mode values. can_translate puts the plug-in's command gate after the
 * base check. translate reads the sender's and recipient's addresses and the subject from the raw
 * headers and runs the rule dialog through the plug-in. It then either trains the classifier on
 * the message or files the rule line the dialog composed, and each of its paths answers
 * EMSR_DATA_UNCHANGED, so the message is left as it was.
 */
#include "AccRejTrans.h"

#include <QString>

#include "Brevane.h"
#include "IClassify.h"
#include "QOSGlue.h"
#include "Stats.h"
#include "latin1.h"
#include "mac_shims.h"
#include "rfc822.h"

namespace
{

const int kContext = 4; // on request, from the message menu
const int kType = 16;
const int kFlags = 102912;
const int kMode = 2002;  // no real mail headers demanded
const int kAccepted = 1; // the dialog's OK

const char kTipCaption[] = "Brevane Tip";
const char kTipText[] =
    "<p>You can use Eudora's Message menu &gt; Junk/Not Junk commands instead of Brevane's "
    "Accept/Reject buttons to train on messages.  The Eudora commands train on the message and "
    "also automatically transfer it or out of the Junk mailbox as appropriate.";

// Empty when the headers lack the field.
std::string first_address(const char *headers, const char *field)
{
    std::string value;
    std::string address;
    if (rfc822_extract_header_val(headers, field, nullptr, value))
        rfc822_extract_email_addr_into(value, address);
    return address;
}

// 'H' or 'S' moved on by the passes after the first; lower case for none.
char training_letter(bool spam, int passes)
{
    const char base = spam ? 'S' : 'H';
    // Subtracting 'A' and adding 'a' turns the letter to lower case when no pass was made: spam
    // with 0 passes gives 's' and ham gives 'h', while spam with 1 pass gives 'S' and with 3
    // passes 'U'.
    return passes > 0 ? char(base + passes - 1) : char(base - 'A' + 'a');
}

} // namespace

AccRejTrans::AccRejTrans(int kind_, Brevane *brvn_, const std::string &name,
                         const std::string &int_name, const std::string &description,
                         const char *mime_type, const char *mime_subtype, const char *icon_name)
    : EmsTranslator(brvn_, name.c_str(), int_name.c_str(), description.c_str(), kContext, kType,
                    kFlags, kMode, mime_type, mime_subtype, icon_name),
      brvn(brvn_), kind(kind_)
{
}

void AccRejTrans::plugin_init()
{
    // Debug copies of these commands' messages go to the data folder.
    work_dir_ = brvn->data_dir();
}

int AccRejTrans::can_translate(emsDataFileS *file, emsMIMEtypeS *type, const char *header)
{
    // A base answer other than EMSR_NOW is passed on as it is, so the gate's questions appear only
    // for a message the base check accepts.
    const int answer = EmsTranslator::can_translate(file, type, header);
    if (answer != EMSR_NOW)
        return answer;
    return brvn->on_request_warnings();
}

int AccRejTrans::translate(const char *in_path, const char *, emsHeaderDataS *header, emsProgress,
                           emsProgressDataS *, emsDataFileS *, std::string *)
{
    // Any kind but REJECT starts the dialog on Accept; what is done afterwards follows
    // choice.reject.
    const int reject = kind == REJECT ? 1 : 0;
    // A missing header block reads as empty text, so both addresses come out empty and no subject
    // is found.
    const char *raw = header && header->rawHeaders ? header->rawHeaders : "";
    const std::string sender = first_address(raw, "From:");
    const std::string recipient = first_address(raw, "To:");
    std::string subject;
    const bool has_subject =
        rfc822_extract_header_val_cut(raw, "Subject:", nullptr, kRFC822_ShownLength, subject) != 0;

    QOSGlue glue(brvn->eu_window(), brvn->eu_window(), const_cast<QImage *>(&brvn->icon16()),
                 __FILE__, __LINE__);
    // The question points into sender, recipient and subject, which stay alive until run_rule
    // returns.
    Brevane::RuleQuestion question;
    question.reject = reject;
    question.from = sender.c_str();
    question.to = recipient.c_str();
    question.subject = has_subject ? subject.c_str() : nullptr;
    Brevane::RuleChoice choice;
    // Cancel ends the command with nothing trained or filed, and so does the 0 answered when there
    // is no rule dialog.
    if (brvn->run_rule(glue, question, choice) != kAccepted)
        return EMSR_DATA_UNCHANGED;

    // Training wins when the dialog asks for both, and it uses the kind the user ended on.
    if (choice.train) {
        train(in_path, raw, choice.reject);
        if (brvn->ems_version() > 5)
            glue.messageBox(QMessageBox::Information, latin1(kTipCaption), latin1(kTipText),
                            QStringLiteral("OK"), QString(), QString(), 0, -1);
    } else if (choice.rule) {
        std::string why;
        // A refused rule is logged and shown, and the settings are not saved.
        if (!brvn->add_rule(choice.line.c_str(), why)) {
            brvn->log("\trule refused: %s\n", why.c_str());
            brvn->mbprintf(MB_ICONWARNING, "%s", why.c_str());
            return EMSR_DATA_UNCHANGED;
        }
        // Saved now: a host crash before the next save would lose the rule.
        brvn->SaveIniSettings();
    }
    return EMSR_DATA_UNCHANGED;
}

void AccRejTrans::train(const char *in_path, const char *raw_headers, int reject)
{
    brvn->log("\ttraining as %s: ", reject ? "spam" : "ham");
    QString plain;
    read_and_de_htmlify(in_path, raw_headers, plain);
    const std::string text = latin1_bytes(plain);

    // Without a classifier both stay 0, so the log shows a lower-case letter and 0.
    int passes = 0;
    int percent = 0;
    if (brvn->classifier)
        brvn->classifier->train(text, reject ? IClassify::SPAM : IClassify::NONSPAM, 1, &passes,
                                &percent);
    // For example, spam trained in 2 passes at 87 logs "T, 87".
    brvn->log("%c, %d\n", training_letter(reject != 0, passes), percent);

    // The user corrected the filter, also when the training was refused.
    if (brvn->stats) {
        if (reject)
            brvn->stats->false_n();
        else
            brvn->stats->false_p();
    }
}
