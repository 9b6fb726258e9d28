/*
 * A translator run on request that shows a report on one message in a message box and never
 * rewrites the message: both of its returns are EMSR_DATA_UNCHANGED. translate reads the message
 * file and its raw headers through read_and_de_htmlify into Latin-1 bytes. It runs check_accrej
 * only to fill the matched-rule text, scores with the classifier when one exists, and has Brevane
 * build the report. box_text then wraps the HTML-escaped report in an explanation whose wording
 * depends on the host's EMS version.
 */
#include "ShowReport.h"

#include <QString>

#include "Brevane.h"
#include "IClassify.h"
#include "QOSGlue.h"
#include "latin1.h"

namespace
{

const int kContext = 4; // on request, from the message menu
const int kType = 16;
const int kFlags = 70144;
const int kMode = 2000; // real mail headers demanded

const char kCaption[] = "Brevane Report";
const char kIntro[] = "<p>The Brevane report for this message is shown below.  Note that ";
const char kEudora5[] = "<b>especially with Eudora 5</b> ";
const char kOutro[] = "the report will often not match Brevane's original score for the "
                      "message.  The report is most useful to see which Accept/Rules rules, if "
                      "any, matched.</p><pre>\n";

} // namespace

ShowReport::ShowReport(Brevane *brvn_, const std::string &name, const std::string &int_name,
                       const std::string &description, const char *mime_type,
                       const char *mime_subtype, const char *icon_name)
    : EmsTranslator(brvn_, name.c_str(), int_name.c_str(), description.c_str(), kContext, kType,
                    kFlags, kMode, mime_type, mime_subtype, icon_name),
      brvn(brvn_)
{
}

void ShowReport::plugin_init()
{
    // Debug copies of this command's messages go to the data folder.
    work_dir_ = brvn->data_dir();
}

// For ems_version 5 or less, the Eudora 5 warning goes between the intro and the outro; the
// closing </pre> ends the block that the outro opens.
QString ShowReport::box_text(const QString &escaped_report, int ems_version)
{
    QString text = latin1(kIntro);
    if (ems_version <= 5)
        text += latin1(kEudora5);
    return text + latin1(kOutro) + escaped_report + QStringLiteral("</pre>\n");
}

int ShowReport::translate(const char *in_path, const char *, emsHeaderDataS *header, emsProgress,
                          emsProgressDataS *, emsDataFileS *, std::string *)
{
    if (brvn->on_request_warnings() != EMSR_NOW)
        return EMSR_DATA_UNCHANGED;

    const char *raw = header && header->rawHeaders ? header->rawHeaders : "";
    QString plain;
    read_and_de_htmlify(in_path, raw, plain);
    const std::string text = latin1_bytes(plain);

    // Only for the "Rule matched" line: the score is the classifier's.
    std::string why;
    brvn->check_accrej(text, why);
    // The score stays 0 when there is no classifier, so the report then shows 0.
    int score = 0;
    if (brvn->classifier)
        brvn->classifier->classify(text, &score);

    QString report;
    brvn->make_report(report, score, why);
    // Rich text: every markup character of the report shows as itself.
    const QString box = box_text(report.toHtmlEscaped(), brvn->ems_version());

    QOSGlue glue(brvn->eu_window(), brvn->eu_window(), const_cast<QImage *>(&brvn->icon16()),
                 __FILE__, __LINE__);
    glue.messageBox(QMessageBox::Information, latin1(kCaption), box, QStringLiteral("OK"),
                    QString(), QString(), 0, -1);
    return EMSR_DATA_UNCHANGED;
}
