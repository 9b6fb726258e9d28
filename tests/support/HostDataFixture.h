#pragma once
// A plug-in object over a host profile of our own in a temporary folder: the
// host's settings file with the resources a test gives it, mailboxes with
// tables of contents, message boxes and log lines recorded.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QTemporaryDir>

#include <Standin/AppleDouble.h>
#include <Standin/FourCC.h>
#include <Standin/HostMemory.h>
#include <Standin/ResourceForkWriter.h>

#include "ReadFile.h"
#include "TestBrevane.h"
#include "TocFile.h"

// A 'STR#' list of n entries, empty but those given (from 1).
inline std::vector<std::string> list(std::size_t n, const std::map<std::size_t, std::string> &set)
{
    std::vector<std::string> l(n);
    for (const auto &e : set)
        l[e.first - 1] = e.second;
    return l;
}

class HostBrevane : public TestBrevane
{
public:
    HostBrevane(const std::string &profile, int host_version, Seams s = Seams())
        : TestBrevane(std::move(s))
    {
        use_folders(profile + "/Eudora Items/Plugins", host_version);
        mail_dir_ = profile;
        mailbox_dir_ = profile + "/Mail Folder";
        eu_prefs_file_ = profile + "/Eudora Settings";
        install_dir_ = profile + "/install";
        plugin_dir_ = profile + "/app/Eudora Stuff";
    }
    emsCallBackS &host_callbacks() { return callbacks_; }
    void set_install_dir(const std::string &dir) { install_dir_ = dir; }
    bool logged(const std::string &text) const { return log_text.find(text) != std::string::npos; }
};

class HostDataFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        profile = tmp.path().toStdString() + "/profile";
        std::filesystem::create_directories(profile + "/Mail Folder");
        std::filesystem::create_directories(profile + "/Eudora Items/Plugins/Brevane");
    }

    // The plug-in object, made on first use for the host version of the test.
    HostBrevane &plugin(int host_version = 6)
    {
        if (!b) {
            b.reset(new HostBrevane(profile, host_version));
            b->config_eudora = 1;
            b->spam_box = host_version <= 5 ? "_Junk" : "Junk";
            b->trash_box = "Trash";
        }
        return *b;
    }

    static void write_file(const std::string &path, const std::string &bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static bool exists(const std::string &path) { return std::filesystem::exists(path); }

    static std::string pstring(const std::string &text)
    {
        return std::string(1, static_cast<char>(text.size())) + text;
    }

    // The host's settings file with these resources.
    void settings(const standin::ResourceForkWriter &fork)
    {
        const std::string path = profile + "/Eudora Settings";
        write_file(path, "");
        ASSERT_TRUE(standin::writeResourceFork(path, fork.build()));
    }
    // A settings fork like a plain POP host's: no warnings, junk feature off.
    static standin::ResourceForkWriter plain_settings()
    {
        standin::ResourceForkWriter fork;
        fork.addStringList(700, list(69, {{44, "n"}, {69, "y"}}));
        fork.addStringList(900, list(26, {{26, "y"}}));
        fork.addStringList(1000, list(5, {{3, "me@example.com"}, {5, "me@example.com"}}));
        fork.addStringList(20100, list(62, {{62, "134217727"}}));
        fork.addString(32470, "50");
        return fork;
    }

    // A mailbox of the given messages with a matching table of contents.
    std::string mailbox(const std::string &name, const std::vector<std::string> &messages)
    {
        const std::string path = profile + "/Mail Folder/" + name;
        std::string data;
        std::vector<std::pair<std::int32_t, std::int32_t>> records;
        for (const std::string &m : messages) {
            records.emplace_back(std::int32_t(data.size()), std::int32_t(m.size()));
            data += m;
        }
        write_file(path, data);
        toc(path, std::int16_t(records.size()), records);
        return path;
    }
    // Writes a 'TOCF' 1001 of this count and these records (offset, length).
    static void toc(const std::string &path, std::int16_t count,
                    const std::vector<std::pair<std::int32_t, std::int32_t>> &records,
                    std::size_t size = 0)
    {
        ASSERT_TRUE(write_toc(path, count, records, size));
    }

    QTemporaryDir tmp;
    std::string profile;
    std::unique_ptr<HostBrevane> b;
};
