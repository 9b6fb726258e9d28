#pragma once
// ems-host run as nobody by a test that runs as root, against the staged
// bundle (EMS_HOST_PROGRAM and BREVANE_BUNDLE, set by a host test's build).

#include <QString>
#include <QStringList>

#include <string>
#include <utility>

#include <unistd.h>

#include "AsNobody.h"

// Why nobody cannot run ems-host on the staged bundle with `folder` for its
// files, or empty when it can.
inline std::string nobody_cannot_run_host(const std::string &folder)
{
    return nobody_cannot_reach({{EMS_HOST_PROGRAM, X_OK},
                                {std::string(BREVANE_BUNDLE) + "/Contents/MacOS/Brevane", R_OK},
                                {folder, R_OK | W_OK | X_OK}});
}

// The program and arguments that run ems-host with `args` as nobody.
inline std::pair<QString, QStringList> host_as_nobody(const QStringList &args)
{
    QStringList command;
    for (const std::string &word : as_nobody_command(EMS_HOST_PROGRAM))
        command << QString::fromStdString(word);
    const QString program = command.isEmpty() ? QString() : command.takeFirst();
    return {program, command + args};
}
