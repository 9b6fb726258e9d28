#include "HostProgram.h"

#include "HostOptions.h"
#include "HostSession.h"
#include "Profile.h"
#include "ProfileLock.h"

#include <QDir>
#include <QFileInfo>

#include <ostream>

std::string HostProgram::defaultBundle(const std::string &programPath)
{
    const QString dir = QFileInfo(QString::fromLocal8Bit(programPath.c_str())).absolutePath();
    return QDir::cleanPath(dir + QLatin1String("/../stage/Brevane.bundle"))
        .toLocal8Bit()
        .toStdString();
}

namespace
{

// The commands that work on the profile alone: init and import-mbox.
int runWithoutPlugin(const HostOptions &options, std::ostream &out, std::ostream &err)
{
    std::string error;
    if (options.command() == "init") {
        if (!Profile(options.args()[0]).create(&error)) {
            err << "ems-host: " << error << "\n";
            return HostProgram::kExitFailure;
        }
        return HostProgram::kExitOk;
    }
    return HostSession::importMbox(Profile(options.profile()), options.args()[0], options.args()[1],
                                   out, err)
               ? HostProgram::kExitOk
               : HostProgram::kExitFailure;
}

} // namespace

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
    // Held until the run ends, the plug-in's last writes included. A folder
    // without a profile is left alone, for the command to say so.
    ProfileLock lock;
    if (options.command() != "init" && profile.exists() && !lock.take(profile, &error)) {
        err << "ems-host: " << error << "\n";
        return kExitFailure;
    }
    if (!HostOptions::needsPlugin(options.command()))
        return runWithoutPlugin(options, out, err);

    HostSession session(profile, options.hostVersion(), out, err);
    const std::string bundle =
        options.bundle().empty() ? defaultBundle(programPath) : options.bundle();
    if (!session.start(bundle, &error)) {
        err << "ems-host: " << error << "\n";
        session.finish();
        return kExitFailure;
    }
    const bool ok = options.command() == "session" ? session.runScript(in)
                                                   : session.run(options.command(), options.args());
    out.flush();
    const int finished = session.finish();
    if (finished != 0)
        err << "ems-host: ems_plugin_finish answered " << finished << "\n";
    return ok && finished == 0 ? kExitOk : kExitFailure;
}
