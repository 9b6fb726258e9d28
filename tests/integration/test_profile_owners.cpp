// Whose hands a profile's files are in. As root on a user's profile, what the
// host makes is the user's, as an editor leaves it; a user who writes a
// profile of another account's finds in the log which files became the
// user's, and why, once for each file.

#include "CaseName.h"
#include "EmsHostRun.h"
#include "HostAsNobody.h"
#include "ReadFile.h"
#include "SmallDatabases.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// What under `root` (itself included, links not followed) is not owner:group.
std::vector<std::string> not_owned_by(const std::string &root, uid_t owner, gid_t group)
{
    std::vector<std::string> others;
    auto check = [&](const std::string &path) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || st.st_uid != owner || st.st_gid != group)
            others.push_back(path);
    };
    check(root);
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
        check(entry.path().string());
    return others;
}

std::size_t occurrences(const std::string &text, const std::string &part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class ProfileOwners : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs files of two accounts: run as root";
        nobody = getpwnam("nobody");
        ASSERT_NE(nullptr, nobody);
        ASSERT_TRUE(tmp.isValid());
        profile = tmp.path().toStdString() + "/profile";
        plugins = profile + "/Eudora Items/Plugins";
        message = tmp.path().toStdString() + "/message.txt";
        std::ofstream(message, std::ios::binary)
            << "From: sender@example.org\nSubject: cheap pills\n\nBuy now.\n";
    }
    // The plug-in's data folder with small databases.
    void databases()
    {
        const std::string data = plugins + "/Brevane";
        std::filesystem::create_directories(data);
        ASSERT_TRUE(make_small_databases(q(data)));
    }
    QStringList on_profile(int version, const QStringList &command) const
    {
        return QStringList{QStringLiteral("--profile"),      q(profile),
                           QStringLiteral("--bundle"),       QStringLiteral(BREVANE_BUNDLE),
                           QStringLiteral("--host-version"), QString::number(version)} +
               command;
    }
    // ems-host as nobody, as the system holds a user to permissions.
    HostRun as_nobody_host(const QStringList &args, const QByteArray &input) const
    {
        const auto [program, all] = host_as_nobody(args);
        return run_to_end(program, all, input, host_environment());
    }

    const passwd *nobody = nullptr;
    QTemporaryDir tmp;
    std::string profile, plugins, message;
};

// A profile made by root in a folder of the user's is the user's whole.
TEST_F(ProfileOwners, RootMakesAProfileInAUsersFolderAsTheUsers)
{
    std::filesystem::create_directory(profile);
    ASSERT_TRUE(give_to_nobody(profile));
    const HostRun init = ems_host({QStringLiteral("init"), q(profile)});
    ASSERT_EQ(0, init.exit) << init.err;
    EXPECT_EQ(std::vector<std::string>(), not_owned_by(profile, nobody->pw_uid, nobody->pw_gid));
}

// The same through the user's own link to his folder (a folder moved to
// another disk): followed, and what is made there is his.
TEST_F(ProfileOwners, RootMakesAProfileThroughTheUsersOwnLinkAsTheUsers)
{
    const std::string moved = tmp.path().toStdString() + "/moved", link = profile + "-link";
    std::filesystem::create_directory(moved);
    ASSERT_TRUE(give_to_nobody(moved));
    std::filesystem::create_directory_symlink(moved, link);
    ASSERT_EQ(0, lchown(link.c_str(), nobody->pw_uid, static_cast<gid_t>(-1)));
    const HostRun init = ems_host({QStringLiteral("init"), q(link + "/profile")});
    ASSERT_EQ(0, init.exit) << init.err;
    EXPECT_TRUE(std::filesystem::is_directory(moved + "/profile/Mail Folder"));
    EXPECT_EQ(std::vector<std::string>(), not_owned_by(moved, nobody->pw_uid, nobody->pw_gid));
}

// What the host makes as it runs on a user's profile (the lock, the spool
// folder and its outputs, a mailbox the plug-in asks for, with its sidecar)
// is the user's.
TEST_F(ProfileOwners, RootRunningOnAUsersProfileMakesTheUsersFiles)
{
    const HostRun init = ems_host({QStringLiteral("init"), q(profile)});
    ASSERT_EQ(0, init.exit) << init.err;
    databases();
    std::filesystem::remove_all(profile + "/Spool");
    ASSERT_TRUE(give_to_nobody(profile));

    const HostRun run = ems_host(on_profile(5, {QStringLiteral("arrive"), q(message)}));
    ASSERT_EQ(0, run.exit) << run.err;
    const std::string output = run.out.substr(run.out.rfind('\t') + 1, std::string::npos);
    const std::string made[] = {profile + "/ems-host.lock", profile + "/Spool",
                                output.substr(0, output.find('\n')), profile + "/Mail Folder/_Junk",
                                profile + "/Mail Folder/._Junk"};
    for (const std::string &path : made) {
        struct stat st;
        ASSERT_EQ(0, lstat(path.c_str(), &st)) << path;
        EXPECT_EQ(nobody->pw_uid, st.st_uid) << path;
        EXPECT_EQ(nobody->pw_gid, st.st_gid) << path;
    }
}

// A user writing root's files in a profile open to all: each replaced file
// is the user's now, and the log says so once, with the file and why.
TEST_F(ProfileOwners, FilesThatLostTheirOwnerAreNamedInTheLogOnce)
{
    const HostRun init = ems_host({QStringLiteral("init"), q(profile)});
    ASSERT_EQ(0, init.exit) << init.err;
    databases();
    const HostRun first = ems_host(on_profile(6, {QStringLiteral("junk"), q(message)}));
    ASSERT_EQ(0, first.exit) << first.err;
    // Open to all; the settings and the filter file now need writing again.
    for (const auto &entry :
         std::filesystem::recursive_directory_iterator(tmp.path().toStdString()))
        chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
    chmod(tmp.path().toStdString().c_str(), 0777);
    const std::string ini = plugins + "/Brevane.ini";
    const std::string filter = plugins + "/Plugin Filters/Brevane.pre";
    const std::string stats = plugins + "/Brevane/stats.db";
    std::string settings = read_file(ini);
    settings.erase(settings.find("current_version="), std::string::npos);
    std::ofstream(ini, std::ios::binary) << settings;
    std::ofstream(filter, std::ios::binary | std::ios::app) << "changed by hand\n";
    const std::string why = nobody_cannot_run_host(tmp.path().toStdString());
    if (!why.empty())
        GTEST_SKIP() << why;

    // Three marks, each a save of the statistics, in one session.
    const HostRun marks =
        as_nobody_host(on_profile(6, {QStringLiteral("session")}),
                       QByteArray::fromStdString("junk " + message + "\nnotjunk " + message +
                                                 "\njunk " + message + "\n"));
    ASSERT_EQ(0, marks.exit) << marks.err;
    const std::string log = read_file(plugins + "/Brevane.log");
    const std::string now =
        "nobody:" + std::string(getgrgid(nobody->pw_gid) ? getgrgid(nobody->pw_gid)->gr_name : "");
    for (const std::string &path : {ini, filter, stats}) {
        EXPECT_EQ(1u, occurrences(log, "\towner not kept: " + path +
                                           ": its owner root and group root could not be kept "
                                           "(Operation not permitted): it now belongs to " +
                                           now + "\n"))
            << path << "\n"
            << log;
        struct stat st;
        ASSERT_EQ(0, stat(path.c_str(), &st));
        EXPECT_EQ(nobody->pw_uid, st.st_uid) << path;
    }
}

// What the plug-in makes as root on a user's profile is the user's too: its
// data folder, settings, statistics, log and the databases it copies.
TEST_F(ProfileOwners, RootRunningOnAUsersProfileMakesThePluginsFilesTheUsers)
{
    const HostRun init = ems_host({QStringLiteral("init"), q(profile)});
    ASSERT_EQ(0, init.exit) << init.err;
    ASSERT_TRUE(give_to_nobody(profile));

    const HostRun run = ems_host(on_profile(5, {QStringLiteral("arrive"), q(message)}));
    ASSERT_EQ(0, run.exit) << run.err;
    for (const char *name : {"/Brevane.ini", "/Brevane.log", "/Brevane/stats.db",
                             "/Brevane/spam.db", "/Brevane/nonspam.db"})
        EXPECT_TRUE(std::filesystem::exists(plugins + name)) << name;
    EXPECT_EQ(std::vector<std::string>(), not_owned_by(profile, nobody->pw_uid, nobody->pw_gid));
}

// A link the user planted in the place of a file of the plug-in's leads root
// to none of root's own files: the file stays as it was, and the log names
// the link and why.
struct PlantedLink {
    const char *name;
    const char *link;   // under the plug-in folder
    const char *logged; // what the log says of it; null: no log to say it in
};

const PlantedLink kPlantedLinks[] = {
    {"Database", "/Brevane/spam.db",
     ": it is, or is reached through, a link of another user's that Brevane does not follow"},
    {"Log", "/Brevane.log", nullptr},
};

class PlantedLinks : public ProfileOwners, public ::testing::WithParamInterface<PlantedLink>
{
};

TEST_P(PlantedLinks, LeadRootToNoneOfRootsFiles)
{
    const PlantedLink &c = GetParam();
    const HostRun init = ems_host({QStringLiteral("init"), q(profile)});
    ASSERT_EQ(0, init.exit) << init.err;
    databases();
    const std::string secret = tmp.path().toStdString() + "/root-only";
    std::ofstream(secret, std::ios::binary) << "root's own text\n";
    ASSERT_EQ(0, chmod(secret.c_str(), 0600));
    const std::string link = plugins + c.link;
    std::filesystem::remove(link);
    std::filesystem::create_symlink(secret, link);
    ASSERT_TRUE(give_to_nobody(profile));

    const HostRun run = ems_host(on_profile(5, {QStringLiteral("arrive"), q(message)}));
    EXPECT_EQ("root's own text\n", read_file(secret));
    std::vector<std::string> beside;
    for (const auto &entry : std::filesystem::directory_iterator(tmp.path().toStdString()))
        beside.push_back(entry.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ((std::vector<std::string>{"message.txt", "profile", "root-only"}), beside);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    if (c.logged) {
        const std::string log = read_file(plugins + "/Brevane.log");
        EXPECT_NE(std::string::npos, log.find(link + " left as it is")) << log;
        EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedLinks, ::testing::ValuesIn(kPlantedLinks), CaseName());

// Every file of a root's folder under `root`, by its path there, with its text
// (a folder or link by what it is), so that any change shows.
std::vector<std::string> tree_of(const std::string &root)
{
    std::vector<std::string> out;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().string().substr(root.size());
        const auto st = entry.symlink_status();
        out.push_back(std::filesystem::is_regular_file(st) ? name + ": " + read_file(entry.path())
                      : std::filesystem::is_directory(st)  ? name + "/"
                                                           : name + " (other)");
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A folder of the user's profile that the user replaced by a link of his to a
// folder of root's, with the profile's files copied in: a root run writes
// none of them, and makes nothing there.
struct PlantedFolderLink {
    const char *name;
    const char *folder; // under the profile; empty: the profile itself
    const char *made;   // a file the command makes beneath it, relative to it; null: none stays
    const char *logged; // what the plug-in's log says of a refused one; null: no log
    const char *command = "score"; // what the host is asked to do with the message
    const char *said = nullptr;    // what the host says of a refused one; null: nothing
};

const PlantedFolderLink kPlantedFolderLinks[] = {
    {"DataFolder", "/Eudora Items/Plugins/Brevane", "/stats.db",
     "spam.db left as it is: it is, or is reached through, a link of another user's"},
    {"PluginsFolder", "/Eudora Items/Plugins", "/Brevane/stats.db", nullptr},
    {"ItemsFolder", "/Eudora Items", "/Plugins/Brevane/stats.db", nullptr},
    {"FiltersFolder", "/Eudora Items/Plugins/Plugin Filters", "/Brevane.pre", nullptr},
    {"MailFolder", "/Mail Folder", "/_Junk", nullptr},
    {"TheProfile", "", "/Eudora Items/Plugins/Brevane/stats.db", nullptr},
    // The host spools a message there for the plug-in's arrival translator.
    {"SpoolFolder", "/Spool", nullptr, nullptr, "arrive", "/Spool: Permission denied"},
};

class PlantedFolderLinks : public ProfileOwners,
                           public ::testing::WithParamInterface<PlantedFolderLink>
{
protected:
    // The profile, nobody's, with its folder `folder` now a link by `owner`
    // to `to`, a copy of what the folder held.
    void plant(const std::string &folder, const std::string &to, uid_t owner)
    {
        const HostRun init = ems_host({QStringLiteral("init"), q(profile)});
        ASSERT_EQ(0, init.exit) << init.err;
        databases();
        ASSERT_TRUE(give_to_nobody(profile));
        std::filesystem::copy(profile + folder, to, std::filesystem::copy_options::recursive);
        std::filesystem::remove_all(profile + folder);
        std::filesystem::create_symlink(to, profile + folder);
        ASSERT_EQ(0, lchown((profile + folder).c_str(), owner, static_cast<gid_t>(-1)));
    }
};

TEST_P(PlantedFolderLinks, LeadRootToNoneOfRootsFiles)
{
    const std::string roots = tmp.path().toStdString() + "/roots";
    plant(GetParam().folder, roots, nobody->pw_uid);
    if (HasFatalFailure())
        return;
    const std::vector<std::string> before = tree_of(roots);

    const HostRun run =
        ems_host(on_profile(5, {QString::fromUtf8(GetParam().command), q(message)}));
    EXPECT_NE(-1, run.exit) << run.err;
    EXPECT_EQ(before, tree_of(roots)) << run.err;
    if (const char *said = GetParam().said) {
        EXPECT_NE(std::string::npos, run.err.find(said)) << run.err;
    }
    if (const char *logged = GetParam().logged) {
        const std::string log = read_file(plugins + "/Brevane.log");
        EXPECT_NE(std::string::npos, log.find(logged)) << log;
    }
}

// A user's own folder link (a folder moved to another disk) is followed as
// before: root runs on it, and what the run makes is made there, the user's.
TEST_P(PlantedFolderLinks, OfTheUsersOwnFolderIsFollowed)
{
    const std::string moved = tmp.path().toStdString() + "/moved";
    plant(GetParam().folder, moved, nobody->pw_uid);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(give_to_nobody(moved));
    const char *made = GetParam().made;
    if (made)
        std::filesystem::remove(moved + made);

    const HostRun run =
        ems_host(on_profile(5, {QString::fromUtf8(GetParam().command), q(message)}));
    ASSERT_EQ(0, run.exit) << run.err;
    if (made) {
        EXPECT_TRUE(std::filesystem::exists(moved + made)) << run.err;
    }
    EXPECT_EQ(std::vector<std::string>(), not_owned_by(moved, nobody->pw_uid, nobody->pw_gid));
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedFolderLinks, ::testing::ValuesIn(kPlantedFolderLinks),
                         CaseName());

} // namespace
