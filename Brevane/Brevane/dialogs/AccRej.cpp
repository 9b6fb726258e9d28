// The accept/reject rule dialog: parsing and composing rule lines, the
// preselection of both forms and the checks of OK.

#include "AccRej.h"

#include <cctype>
#include <cstring>
#include <string>

#include <QLineEdit>
#include <QRadioButton>

#include "Brevane.h"
#include "Exception.h"
#include "HelpPage.h"
#include "QOSGlue.h"
#include "latin1.h"
#include "mac_shims.h"
#include "qt_slots.h"

namespace
{

// The name handed, with the plug-in, to SlotDispatcher when init links the buttons' signals to
// this dialog's slots.
const char kDispatcher[] = "AccRej::qt_invoke";
// One entry per enum value FROM_ADDR..ATTACH: kPrefix, the type group's button ids and the
// type_to_* switches all index by that order.
const int kTypes = 6;
// Line prefix of each rule type, after "Accept " or "Reject ".
const char *const kPrefix[kTypes] = {"From ", "From *@*", "To ", "To *@*", "Subj ", "Attachment "};
const char kAcceptWord[] = "Accept ";
const char kRejectWord[] = "Reject ";
// sizeof counts the NUL, so this is 7, the length of both "Accept " and "Reject "; fromString
// skips either word with it.
const size_t kWordLen = sizeof kAcceptWord - 1;
static_assert(sizeof kAcceptWord == sizeof kRejectWord, "one length skips either word");

const char kTrainingCaption[] = "Training Brevane";
// Shown by type_clicked when Rule is picked while train is 1 (the message form); it ends in two
// spaces so kJunkNote can follow.
const char kTrainingText[] =
    "<p>Brevane is an advanced machine-learning system for recognizing spam.  Creating explicit "
    "Accept or Reject rules overrides the machine-learning system.  Generally, you will get the "
    "best performance by <b>training Brevane on every message it misclassifies</b> instead of "
    "manually creating rules.<p>To train Brevane on this message, dismiss this dialog, select "
    "the \"Train Brevane...\" button, and press OK.  ";
// Appended only when plugin->ems_version() exceeds 5.
const char kJunkNote[] =
    "<p>Note: In the future, you can use Eudora's Message menu > Junk or Not Junk commands, "
    "which train Brevane and also automatically transfer the message in or out of the Junk "
    "mailbox as appropriate.";

// Refused when the rule text is empty or only white space, judged on the bytes as they will be
// stored.
const char kNoCriteriaText[] =
    "You must select a Message Criteria and enter at least one non-space character.";
// A printf format: validate passes the composed text for %s and applies the check to every type
// but SUBJ, attachment rules included.
const char kSpacesFormat[] =
    "Email addresses and domain names may not contain spaces (\"%s\" does).";
const char kNoAccRejText[] = "You must select either Accept or Reject.";
// No type button is checked, so checkedId() is -1 and kPrefix has no entry to use.
const char kNoTypeText[] = "You must select a Message Criteria.";
// Rule texts are stored as Latin-1 bytes; anything else would turn into "?",
// which is a wildcard in address rules.
const char kNotLatin1Text[] =
    "Rules may contain only Western European (Latin-1) characters.  Please remove the other "
    "characters from the rule text.";

// Compares strlen(prefix) bytes; strncmp stops at the end of s, so a shorter s fails and an empty
// prefix always matches; s must not be null.
bool starts_with(const char *s, const char *prefix)
{
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// A null text shows as an empty field rather than reaching latin1.
QString text_of(const char *s)
{
    return s ? latin1(s) : QString();
}

// After the first "@" (and a "*" right after it); the whole text without one.
QString domain_of(const char *s)
{
    if (!s)
        return QString();
    const char *at = std::strchr(s, '@');
    if (!at)
        return text_of(s);
    ++at;
    if (*at == '*')
        ++at;
    return text_of(at);
}

// Any UTF-16 unit above 0xff fails, surrogates included, so characters outside the basic plane are
// refused too.
bool is_latin1(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0xff)
            return false;
    return true;
}

// An empty string yields true; the cast keeps isspace defined for bytes 0x80 and above.
bool only_white_space(const char *s)
{
    for (; *s; ++s)
        if (!std::isspace(static_cast<unsigned char>(*s)))
            return false;
    return true;
}

// Keeps a null field from reaching the log's %s.
const char *log_text(const char *s)
{
    return s ? s : "(null)";
}

// Appends as much of text as fits with the terminating NUL.
void append_cut(char *buf, int size, const std::string &text)
{
    const int used = int(std::strlen(buf));
    // buf must already be NUL-terminated. Example: size 10 holding "Accept " (7) leaves room 2, so
    // appending "From " adds "Fr"; with room 0 nothing is added.
    const int room = size - 1 - used;
    if (room <= 0)
        return;
    const int n = int(text.size()) < room ? int(text.size()) : room;
    std::memcpy(buf + used, text.data(), size_t(n));
    buf[used + n] = '\0';
}

} // namespace

// Message form: train 1 preselects training, rule 0, and attachment keeps its null default so the
// attachment field shows empty.
AccRej::AccRej(Brevane *plugin_, QWidget *parent, int reject_, int type_, const char *from_,
               const char *to_, const char *subject_, char *out_, int outsize_)
    : AccRejDlg(parent), reject(reject_), plugin(plugin_), type(type_), from(from_), to(to_),
      subject(subject_), out(out_), outsize(outsize_)
{
    type_text = type_to_text(type);
    rule = 0;
    train = 1;
    plugin->log("\tAccRej: reject %d, type %d, from %s, to %s, subject %s\n", reject, type,
                log_text(from), log_text(to), log_text(subject));
    init();
}

AccRej::AccRej(Brevane *plugin_, QWidget *parent, const char *line, char *out_, int outsize_)
    : AccRejDlg(parent), plugin(plugin_), out(out_), outsize(outsize_)
{
    // The texts point into line; init copies them into the fields and later code reads only the
    // fields (summary reads the pointers only while Train is enabled, which this form disables),
    // so out may overwrite line. A null line parses as an empty one: Accept, FROM_ADDR, no texts.
    fromString(line ? line : "");
    train = 0;
    // train 0 and rule 1 make init click Rule and disable Train.
    rule = 1;
    plugin->log("\tAccRej: line %s: reject %d, type %d, from %s, subject %s, attachment %s\n",
                log_text(line), reject, type, log_text(from), log_text(subject),
                log_text(attachment));
    init();
}

AccRej::~AccRej() = default;

// Example: "Reject Subj free money" gives reject 1, type SUBJ and subject "free money". No verdict
// word means Accept; no known prefix leaves FROM_ADDR with every text null. Always answers 0.
int AccRej::fromString(const char *line)
{
    from = to = subject = attachment = nullptr;
    if (starts_with(line, kAcceptWord)) {
        reject = 0;
        line += kWordLen;
    } else if (starts_with(line, kRejectWord)) {
        reject = 1;
        line += kWordLen;
    } else {
        reject = 0;
    }
    // Domain forms first: "From *@*" also begins with "From ". A domain rule's
    // text keeps its "*@*", as the address field shows it.
    static const int kParseOrder[kTypes] = {FROM_DOM, FROM_ADDR, TO_DOM, TO_ADDR, SUBJ, ATTACH};
    type = FROM_ADDR;
    for (const int t : kParseOrder) {
        if (!starts_with(line, kPrefix[t]))
            continue;
        type = t;
        // A domain type's address form is one below it, so only "From " or "To " is skipped and
        // the text keeps "*@*": "To *@*example.org" gives "*@*example.org".
        const int text_form = t == FROM_DOM || t == TO_DOM ? t - 1 : t;
        const char *text = line + std::strlen(kPrefix[text_form]);
        if (t == SUBJ)
            subject = text;
        else if (t == ATTACH)
            attachment = text;
        else
            from = to = text;
        break;
    }
    type_text = type_to_text(type);
    return 0;
}

QRadioButton *AccRej::type_to_button(int t)
{
    switch (t) {
    case FROM_ADDR:
        return FromAddr;
    case FROM_DOM:
        return FromDom;
    case TO_ADDR:
        return ToAddr;
    case TO_DOM:
        return ToDom;
    case SUBJ:
        return Subj;
    case ATTACH:
        return Attach;
    }
    throw Exception("unknown type_to_button(%d)", t);
}

QLineEdit *AccRej::type_to_text(int t) const
{
    switch (t) {
    case FROM_ADDR:
        return FromAddrText;
    case FROM_DOM:
        return FromDomText;
    case TO_ADDR:
        return ToAddrText;
    case TO_DOM:
        return ToDomText;
    case SUBJ:
        return SubjText;
    case ATTACH:
        return AttachText;
    }
    throw Exception("unknown type_to_text(%d)", t);
}

// Example, rule form: Reject with FROM_DOM and "example.com" gives Reject: the rule "Reject From
// *@*example.com"; both %1 take the trimmed verdict. The sender line appears only in the message
// form, where Train stays enabled.
QString AccRej::summary() const
{
    const auto shown = [](const char *s) { return s ? latin1(s) : tr("(none)"); };
    QString text;
    if (Train->isEnabled())
        text = tr("from %1, to %2, subject %3\n").arg(shown(from), shown(to), shown(subject));
    const QString verdict = latin1(Reject->isChecked() ? kRejectWord : kAcceptWord).trimmed();
    const int checked = type_group.checkedId();
    if (Train->isChecked() || checked < 0)
        return text + tr("%1: train Brevane on this message").arg(verdict);
    return text + tr("%1: the rule \"%1 %2%3\"")
                      .arg(verdict, latin1(kPrefix[checked]), type_to_text(checked)->text());
}

void AccRej::init()
{
    // Both From fields take from and both To fields take to; domain_of cuts each domain field to
    // the part after "@" or "@*".
    FromAddrText->setText(text_of(from));
    FromDomText->setText(domain_of(from));
    ToAddrText->setText(text_of(to));
    ToDomText->setText(domain_of(to));
    SubjText->setText(text_of(subject));
    AttachText->setText(text_of(attachment));

    // Ids matter: type_clicked treats 1 as Rule, and type ids equal the enum so checkedId()
    // indexes kPrefix and the type_to_* switches.
    accrej_group.addButton(Accept, 0);
    accrej_group.addButton(Reject, 1);
    trainrule_group.addButton(Train, 0);
    trainrule_group.addButton(Rule, 1);
    for (int t = 0; t < kTypes; ++t)
        type_group.addButton(type_to_button(t), t);

    const SlotDispatcher link(plugin, kDispatcher, this);
    link(OK, &QPushButton::clicked, &AccRej::validate);
    link(Cancel, &QPushButton::clicked, &QDialog::reject);
    link(Help, &QPushButton::clicked, &AccRej::help);
    // The Train/Rule choice runs type_clicked, which enables the type buttons; a type choice runs
    // rule_clicked, which enables its text field.
    link(&trainrule_group, &QButtonGroup::idClicked, &AccRej::type_clicked);
    link(&type_group, &QButtonGroup::idClicked, &AccRej::rule_clicked);

    // Clicks as the user's own, so the connected slots set up the fields. They
    // run at once rather than animated: nothing then depends on the dialog's
    // event loop having started.
    if (reject) {
        Reject->click();
        Reject->setFocus();
    } else {
        Accept->click();
    }
    // Train->click() runs type_clicked(0), and Rule->click() runs it with train 0, so neither
    // shows a box; the training box appears only when the user later picks Rule in the message
    // form.
    if (train) {
        Train->click();
    } else {
        Rule->click();
        Train->setEnabled(false);
    }
    // The type buttons are disabled while Train is chosen, and a disabled button
    // ignores clicks: check it and run its slot directly.
    type_to_button(type)->setChecked(true);
    rule_clicked(type);

    resize(sizeHint());
}

// id 0 is Train, 1 is Rule. train is refreshed only by validate, so here it still holds the
// constructor's value.
void AccRej::type_clicked(int id)
{
    if (train && id == 1) {
        QString text = latin1(kTrainingText);
        if (plugin->ems_version() > 5)
            text += latin1(kJunkNote);
        QOSGlue::modalBox(QMessageBox::Warning, latin1(kTrainingCaption), text,
                          QStringLiteral("OK"), QString(), QString(), 0, -1, this);
    }
    for (int t = 0; t < kTypes; ++t)
        type_to_button(t)->setEnabled(id == 1);
    // Refreshes the text fields: with Train picked, rule_clicked leaves them all disabled.
    rule_clicked(type_group.checkedId());
}

// Every field is disabled and deselected first, so at most one is ever enabled; id -1 (no type
// checked) or Train picked leaves none.
void AccRej::rule_clicked(int id)
{
    for (int t = 0; t < kTypes; ++t) {
        QLineEdit *field = type_to_text(t);
        field->setEnabled(false);
        field->deselect();
    }
    if (id == -1 || !Rule->isChecked())
        return;
    QLineEdit *field = type_to_text(id);
    field->setEnabled(true);
    field->selectAll();
    type_to_button(id)->setFocus();
}

// The choice is copied from the buttons before any check, so train, rule and reject follow them
// even when a check refuses OK and the dialog stays open.
void AccRej::validate()
{
    train = Train->isChecked();
    rule = Rule->isChecked();
    reject = Reject->isChecked();
    // With no buffer to write, OK leaves the dialog open.
    if (outsize <= 0)
        return;

    const int checked = type_group.checkedId();
    // No checked type gives an empty text, which the checks below refuse for a rule.
    const QString text = checked >= 0 ? type_to_text(checked)->text() : QString();
    // A training choice skips these checks but still composes a rule line below.
    if (rule) {
        if (!is_latin1(text)) {
            plugin->mbprintf(MB_ICONWARNING, "%s", kNotLatin1Text);
            return;
        }
        // The text is copied into out first, so the checks see the stored, possibly truncated
        // bytes.
        out[0] = '\0';
        append_cut(out, outsize, latin1_bytes(text));
        if (only_white_space(out)) {
            plugin->mbprintf(MB_ICONWARNING, "%s", kNoCriteriaText);
            return;
        }
        // Only a subject may hold spaces, tabs or line breaks.
        if (checked != SUBJ && std::strpbrk(out, " \t\r\n")) {
            plugin->mbprintf(MB_ICONWARNING, kSpacesFormat, out);
            return;
        }
    }

    out[0] = '\0';
    if (Accept->isChecked()) {
        append_cut(out, outsize, kAcceptWord);
    } else if (Reject->isChecked()) {
        append_cut(out, outsize, kRejectWord);
    } else {
        plugin->mbprintf(MB_ICONWARNING, "%s", kNoAccRejText);
        return;
    }
    if (checked < 0) {
        plugin->mbprintf(MB_ICONWARNING, "%s", kNoTypeText);
        return;
    }
    append_cut(out, outsize, kPrefix[checked]);
    append_cut(out, outsize, latin1_bytes(text));

    if (rule)
        plugin->log("\tnew rule: %s\n", out);
    // Closes the dialog as accepted; every refusal above returns first and keeps it open.
    accept();
}

void AccRej::help()
{
    // Opens the help page at the dialog's own section.
    help_page::open_help(plugin, "#accrej");
}
