/*
 * Carries out one ems-host run. It parses the arguments and answers help, version or a usage error
 * straight away. Otherwise it locks an existing profile, starts the plug-in if the command needs
 * one, and runs the command in a HostSession. The exit code joins the command's result with the
 * session's finish answer.
 */
#include "HostProgram.h"

#include "HostCommand.h"
#include "HostOptions.h"
#include "HostSession.h"
#include "Profile.h"
#include "ProfileLock.h"

#include <QDir>
#include <QFileInfo>

#include <ostream>

std::string HostProgram::defaultBundle(const std::string &programPath)
{
    // The bundle is found from the program's own folder, not from the working directory; cleanPath
    // folds the "..", so the result names the stage folder next to the program's parent folder.
    const QString dir = QFileInfo(QString::fromLocal8Bit(programPath.c_str())).absolutePath();
    return QDir::cleanPath(dir + QLatin1String("/../stage/Brevane.bundle"))
        .toLocal8Bit()
        .toStdString();
}

int HostProgram::run(const std::string &programPath, const std::vector<std::string> &args,
                     std::istream &in, std::ostream &out, std::ostream &err)
{
    const HostOptions options = HostOptions::parse(args);
    if (options.help()) {
        out << HostOptions::usage();
        return kExitOk;
    }
    if (options.version()) {
        out << HostOptions::versionLine();
        return kExitOk;
    }
    if (!options.ok()) {
        err << "ems-host: " << options.error() << "\n" << HostOptions::usage();
        return kExitUsage;
    }
    std::string error;
    const Profile profile(options.profile());
    const HostCommand &command = *HostCommand::find(options.command()); // parse() knows it
    // Held until the run ends, the plug-in's last writes included. A folder
    // without a profile is left alone, for the command to say so.
    ProfileLock lock;
    // Commands needing nothing take no lock, and neither does a folder without a profile; the lock
    // object lives until run returns.
    if (command.needs != HostCommand::Needs::Nothing && profile.exists() &&
        !lock.take(profile, &error)) {
        err << "ems-host: " << error << "\n";
        return kExitFailure;
    }
    HostSession session(profile, options.hostVersion(), in, out, err);
    if (command.needsPlugin()) {
        const std::string bundle =
            options.bundle().empty() ? defaultBundle(programPath) : options.bundle();
        if (!session.start(bundle, &error)) {
            err << "ems-host: " << error << "\n";
            // The session is finished even when the start fails, before the failure is returned.
            session.finish();
            return kExitFailure;
        }
    }
    const bool ok = session.run(command, options.args());
    // The command's output is flushed before the session is finished.
    out.flush();
    const int finished = session.finish();
    if (finished != 0)
        err << "ems-host: ems_plugin_finish answered " << finished << "\n";
    // Both must hold: a command that succeeded still gives kExitFailure when finish answers
    // nonzero.
    return ok && finished == 0 ? kExitOk : kExitFailure;
}
