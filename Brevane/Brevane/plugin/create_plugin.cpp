// The plug-in module's one Brevane: the core with the real engine, dialogs and
// host files behind its seams.

#include <utility>

#include "Brevane.h"
#include "DialogSeams.h"
#include "EngineSeams.h"
#include "EuConfigureBrevane.h"
#include "EuWarnings.h"
#include "win_ems.h"

EmsPlugin *create_plugin()
{
    Brevane::Seams seams = with_dialogs(with_engine());
    seams.configure_host = EuConfigureBrevane;
    seams.my_addrs = EuGetMyAddrs;
    return new Brevane(std::move(seams));
}
