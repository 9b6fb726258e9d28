// The plug-in object: registration, start-up, idle work, the wizard and settings
// entries, the command gate and the failure hook.

#include "Brevane.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <QMessageBox>

#include "AccRejTrans.h"
#include "BrevaneLogo.h"
#include "Brevane_Prefix.h"
#include "Config.h"
#include "ConfigSpecial.h"
#include "EmsConfFileAttacher.h"
#include "Exception.h"
#include "GetStartSpecial.h"
#include "IClassify.h"
#include "OnArrival.h"
#include "QOSGlue.h"
#include "RulePattern.h"
#include "ShowReport.h"
#include "ShowUrlSpecial.h"
#include "Stats.h"
#include "StatsSpecial.h"
#include "file_rules.h"
#include "file_writer.h"
#include "latin1.h"
#include "mac_shims.h"
#include "strhelp.h"
#include "win_ems.h"

namespace
{

// version_text joins this to the release as "release.build"; that text names the plug-in in its
// description and fills version.
const int kBuild = 28;
const int kPluginId = 4080;

const int kIdleSoon = 1;    // idle call as soon as possible
const int kIdleNoUi = 1000; // the host forbids a user interface: ask again later
const int kIdleNever = 0;   // the one-time work is done

const char kDamagedSettingsText[] =
    "Due to a bug in Eudora 7, some of your Brevane settings have been lost.  The lost "
    "settings are those on the Eudora Tools menu > Brevane: Settings dialog box General, "
    "Rules, and Spam Actions tabs.  Your spam/non-spam training data is NOT AFFECTED by this "
    "problem and is still intact.\n\nPlease exit and restart Eudora now, and the lost "
    "settings will be restored to their original values.  Brevane now works around the "
    "Eudora 7 bug that caused this problem so it will not happen again.\n\n"
    "We sincerely apologize for this situation.";

const char kDisabledAtStartText[] =
    "Brevane is currently disabled because you selected the Disable Brevane checkbox on the "
    "Brevane: Change Settings dialog.  Brevane will not block any spam, but all of its other "
    "features will work.\n\nTo re-enable Brevane without restarting Eudora, un-check the "
    "Disable Brevane checkbox.\n\nDo you want to re-enable Brevane now?";

const char kRestartFormat[] =
    "Thank you for using Brevane!\n\nBrevane has just created the Eudora mailbox \"%s\" into "
    "which it will place all blocked spam messages.  You must exit and re-start Eudora now for "
    "this change to take effect.  You only have to do this once.\r\n\r\nPlease press OK and "
    "then CLOSE AND RESTART EUDORA IMMEDIATELY.  Brevane will not block any spam until you "
    "do.";

const char kGswReminderText[] = "<p>The Getting Started Wizard will reappear each time you "
                                "start Eudora until you read through it fully once.";

const char kDamagedWizardText[] =
    "The Brevane Getting Started Wizard on this computer is damaged (some files are missing), "
    "but Eudora and Brevane will continue to operate normally.\n\nPlease visit <" BREVANE_WEB_SITE
    "> to download and install Brevane again.  If this problem continues after "
    "re-installation, please contact " BREVANE_SUPPORT_EMAIL ".";

const char kDisabledCaption[] = "Brevane Disabled";
const char kDisabledGateText[] =
    "<p>The Brevane feature you requested is unavailable because the the \"Disable Brevane\" "
    "option on the General tab of the Brevane Settings dialog box is enabled.<p>Do you want to "
    "re-enable Brevane now?";
const char kRestartGateText[] = "<p>Due to a previously reported problem, Brevane is "
                                "temporarily disabled.  You must restart Eudora before you "
                                "can use this feature.";

std::string version_text()
{
    return strprintf("%s.%d", BREVANE_RELEASE, kBuild);
}

} // namespace

Brevane::Brevane(Seams s)
    : EmsPlugin("Brevane", "Brevane", ("Brevane " + version_text()).c_str(), QImage(logo32_xpm),
                QImage(logo16_xpm), "logo", kPluginId),
      version(version_text()), seams(std::move(s))
{
    // Defaults are taken before any command or settings object is created, so each one is built
    // while the options hold their default values.
    take_defaults();
    add(new AccRejTrans(AccRejTrans::ACCEPT, this, "Accept", "Accept", "Accept message", nullptr,
                        nullptr, "accept"));
    add(new AccRejTrans(AccRejTrans::REJECT, this, "Reject", "Reject", "Reject message", nullptr,
                        nullptr, "reject"));
    add(new ShowReport(this, "Show Report", "ShowReport", "Show Report", nullptr, nullptr,
                       "report"));
    // The classifier stays null when there is no seam or the seam answers null.
    if (seams.make_classifier)
        classifier = seams.make_classifier(this);
    add(new OnArrival(this));
    set(new Config(this));

    add(new GetStartSpecial(this));
    add(new ShowUrlSpecial(this, "Help", "Help", 0x8000, BREVANE_SUPPORT_PAGE, "help"));
    add(new ConfigSpecial(this));
    add(new StatsSpecial(this));

    auto *attacher = new EmsConfFileAttacher(this, "AttachLog",
                                             "Attach files for Technical Support", 0, "attach");
    add(attacher);
    attacher->add_file("Brevane.log");
    attacher->add_file("Brevane.ini");
    attacher->add_file("Brevane.rpt");

    // The first idle call then comes as soon as the host allows, and idle does its one-time work
    // there.
    set_idle_time(kIdleSoon);
}

Brevane::~Brevane()
{
    // stats is still null when plugin_init stopped at a damaged settings file, and deleting null
    // does nothing.
    delete classifier;
    delete stats;
}

int Brevane::plugin_init()
{
    {
        // One read of the settings file, and at most one write.
        IniBatch batch(*this);
        IniWrite(kSettings, "current_version", version.c_str());
        restart_required = 0;
        get_prefs();
        // A damaged file is set aside as the user left it.
        if (!settings_sound())
            batch.discard();
    }

    // This check runs again after the batch has ended. On a damaged file the start answers 1 with
    // prefs_loaded still 0 and stats never created.
    if (!settings_sound()) {
        set_aside_damaged_ini();
        return 1;
    }
    prefs_loaded = 1;

    // Asked only when the settings hold disable; Yes clears it in memory.
    if (disable && mbprintf(MB_YESNO | MB_ICONINFORMATION, "%s", kDisabledAtStartText) == IDYES) {
        disable = 0;
        log("Re-enabling.\n");
    }

    {
        // The glue lives only for the host configuration, so the restart box below is raised
        // outside it.
        QOSGlue glue(eu_window(), eu_window(), const_cast<QImage *>(&icon16()), __FILE__, __LINE__);
        restart_required = configure_host(glue.w());
    }
    if (restart_required)
        mbprintf(MB_ICONINFORMATION, kRestartFormat, spam_box.c_str());

    // The engine starts only when no restart is pending, no failure is recorded and a classifier
    // exists. Every start that gets this far creates and loads stats.
    if (!restart_required && !failures() && classifier) {
        classifier->start(data_dir());
        std::string counts;
        classifier->train_counts(counts);
        log("Trained: %s\n", counts.c_str());
    }
    stats = new Stats(this);
    stats->load(data_dir() + "/stats.db");
    return 0;
}

void Brevane::set_aside_damaged_ini()
{
    // Kept beside it, never removed, so that the user's rules can be copied
    // back; without it the next start begins from the defaults. Through a link,
    // the file it leads to.
    const std::string file = link_target(ini_file_);
    std::string aside;
    // An empty target takes errno as the error. ENOENT is not logged, and the box below is shown
    // whatever happened.
    const int err =
        file.empty() ? errno : set_aside(file, ".damaged", aside, WhenAllTaken::replace_last);
    if (err == 0)
        log("damaged settings %s set aside as %s\n", ini_file_.c_str(), aside.c_str());
    else if (err != ENOENT)
        log("damaged settings %s cannot be set aside: %s\n", ini_file_.c_str(), strerror(err));
    mbprintf(MB_ICONSTOP, "%s", kDamagedSettingsText);
}

int Brevane::idle(emsIdleDataS *data)
{
    // Runs once per object. A call without UI rights asks to be called again after kIdleNoUi and
    // leaves idle_done clear. Every other call sets period 0 and idle_done, even when the wizard
    // and reminder were skipped.
    if (idle_done)
        return 0;
    log("idle: %d, %x\n", int(data->period), unsigned(data->flags));
    if (!(data->flags & EMSFIDLE_UI_ALLOWED)) {
        data->period = kIdleNoUi;
        return 0;
    }
    const int skip_notice = IniReadInt(kSettings, "skip-upgrade-notice", 0);
    // A non-zero skip-upgrade-notice, a pending restart or a recorded failure suppresses both the
    // wizard and the reminder.
    if (!restart_required && !failures() && !skip_notice) {
        if (show_getting_started || IniReadInt(kSettings, "read-gsw", 0) <= 0)
            show_gsw(eu_window());
        // read-gsw is read again because a wizard that answered 1 has just written 1, which
        // suppresses the reminder.
        if (IniReadInt(kSettings, "read-gsw", 0) <= 0)
            ask(QMessageBox::Information, "Brevane Getting Started Wizard", kGswReminderText, "OK",
                "", 0, -1);
    }
    data->period = kIdleNever;
    idle_done = 1;
    return 0;
}

void Brevane::show_gsw(int window)
{
    log("Showing Getting Started Wizard\n");
    QOSGlue glue(window, window, const_cast<QImage *>(&icon16()), __FILE__, __LINE__);
    try {
        // show_again starts from the current flag and is copied back only when the wizard returns
        // normally; after a throw show_getting_started keeps its value.
        int show_again = show_getting_started;
        if (seams.run_wizard && seams.run_wizard(this, glue, show_again) == 1)
            IniWrite(kSettings, "read-gsw", 1);
        show_getting_started = show_again;
    } catch (Exception &e) {
        // A damaged installation is reported and the plug-in goes on.
        log("Show GSW: %s\n", e.c_str());
        mbprintf(MB_ICONWARNING, "%s", kDamagedWizardText);
    }
    // Saved on both paths, so the flag and a read-gsw written here outlast the session.
    SaveIniSettings();
}

void Brevane::do_config(int window)
{
    log("Change Settings\n");
    QOSGlue glue(window, window, const_cast<QImage *>(&icon16()), __FILE__, __LINE__);
    // The dialog saves what it changed itself.
    const int result = seams.run_settings ? seams.run_settings(this, glue) : 0;
    // Any result but 1, including the 0 answered without a settings seam, is logged as Cancel.
    log("  change settings %s\n", result == 1 ? "OK" : "Cancel");
}

int Brevane::run_rule(QOSGlue &glue, const RuleQuestion &question, RuleChoice &choice)
{
    return seams.run_rule ? seams.run_rule(this, glue, question, choice) : 0;
}

int Brevane::run_stats(QOSGlue &glue)
{
    return seams.run_stats ? seams.run_stats(this, glue) : 0;
}

int Brevane::configure_host(QWidget *parent)
{
    return seams.configure_host ? seams.configure_host(this, parent) : 0;
}

bool Brevane::my_addrs(std::set<std::string> &addrs)
{
    if (!seams.my_addrs)
        return false;
    // With the seam the answer is true even when it adds no address.
    seams.my_addrs(this, addrs);
    return true;
}

int Brevane::on_request_warnings()
{
    // Disabled is answered before restart_required, so the restart check is reached only when the
    // filter was not disabled.
    if (disable) {
        // Button 0 is Yes, and escape button 1 makes Escape count as No. Re-enabling is saved at
        // once and the command goes ahead.
        if (ask(QMessageBox::Question, kDisabledCaption, kDisabledGateText, "&Yes", "&No", 0, 1) ==
            0) {
            log("re-enabled\n");
            disable = 0;
            SaveIniSettings();
            return EMSR_NOW;
        }
        log("disabled\n");
        return EMSR_USER_CANCELLED;
    }
    if (restart_required) {
        ask(QMessageBox::Warning, kDisabledCaption, kRestartGateText, "OK", "", 0, -1);
        log("\trestart required\n");
        return EMSR_UNKNOWN_FAIL;
    }
    return EMSR_NOW;
}

void Brevane::vfailure(const char *fmt, va_list ap)
{
    // The base handling runs first, then the classifier is killed. An Exception from killing is
    // only logged, so it does not leave this hook.
    EmsPlugin::vfailure(fmt, ap);
    if (!classifier)
        return;
    try {
        classifier->kill();
    } catch (Exception &e) {
        log("Killing: %s (not reported to user)\n", e.c_str());
    }
}

int Brevane::ask(int icon, const char *caption, const char *text, const char *button0,
                 const char *button1, int default_button, int escape_button)
{
    // Each box gets its own glue for its lifetime, and the caption, text and labels go through
    // latin1.
    QOSGlue glue(eu_window(), eu_window(), const_cast<QImage *>(&icon16()), __FILE__, __LINE__);
    return glue.messageBox(QMessageBox::Icon(icon), latin1(caption), latin1(text), latin1(button0),
                           latin1(button1), QString(), default_button, escape_button);
}
