#pragma once
// What the engine client, the token databases' upkeep and the older engine's
// client share about the engines: where the settings, the databases and the
// tools are, and how long a child is given.

#include <string>

namespace Engine
{

// The settings section of the engine client and its databases.
inline constexpr char kSection[] = "CRM114";

// The token databases, in the data folder.
inline constexpr char kSpamDb[] = "spam.db";
inline constexpr char kHamDb[] = "nonspam.db";

// The engine, its script and the database tools, in the installation's tool folder.
inline constexpr char kEngineProgram[] = "brevane.exe";
inline constexpr char kEngineScript[] = "brevane.crm";
inline constexpr char kDbUtility[] = "dbutil.exe";
inline constexpr char kDbMerge[] = "dbmerge.exe";

inline std::string tool_path(const std::string &install_dir, const std::string &name)
{
    return install_dir + "/Brevane/" + name;
}

// A reply that never comes must not hang the host; a working engine answers in
// milliseconds (measured: about 1 ms per classify, 3 ms to start).
inline constexpr int kReplyTimeoutMs = 60000;
// An engine told to quit exits within this.
inline constexpr int kQuitWaitMs = 10000;
// An engine or tool that is stopped has had its time already (quit, a reply or
// its run): after SIGTERM it gets this long, then SIGKILL, so the host's thread
// is never held for the process layer's full 30 s.
inline constexpr int kStopGraceMs = 2000;

} // namespace Engine
