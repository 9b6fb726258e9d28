#pragma once
// A plug-in object without a host, an installation folder and a data folder in a
// temporary directory, for the engine client's tests: with scripted stand-ins for
// the engine and its tools, or with links to Debian's crm114.

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Brevane.h"
#include "CRM114.h"
#include "ReadFile.h"

class TestPlugin : public Brevane
{
public:
    struct Box {
        int flags;
        std::string text;
    };

    explicit TestPlugin(const std::string &root) : Brevane(Seams{})
    {
        install_dir_ = root + "/install";
        config_dir_ = root + "/config";
        ini_file_ = config_dir_ + "/Brevane.ini";
    }

    void vlog(const char *fmt, va_list ap) override
    {
        char buf[16384];
        vsnprintf(buf, sizeof buf, fmt, ap);
        lines.emplace_back(buf);
    }
    int vmbprintf(long, int flags, const char *fmt, va_list ap) override
    {
        char buf[16384];
        vsnprintf(buf, sizeof buf, fmt, ap);
        boxes.push_back({flags, buf});
        return 1;
    }

    bool logged(const std::string &line) const
    {
        for (const auto &l : lines)
            if (l == line)
                return true;
        return false;
    }
    std::string log_text() const
    {
        std::string all;
        for (const auto &l : lines)
            all += l;
        return all;
    }

    std::vector<std::string> lines;
    std::vector<Box> boxes;
};

class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN); // as the host runs
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path().toStdString();
        bin = root + "/install/Brevane";
        data = root + "/config/Brevane";
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(data);
        plugin = std::make_unique<TestPlugin>(root);
        crm = std::make_unique<CRM114>(plugin.get());
    }

    void TearDown() override
    {
        crm.reset();
        plugin.reset();
    }

    static void write_file(const std::string &path, const std::string &content)
    {
        std::ofstream f(path, std::ios::binary);
        f << content;
    }
    static void write_program(const std::string &path, const std::string &script)
    {
        write_file(path, script);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    static bool exists(const std::string &path) { return std::filesystem::exists(path); }

    // Ends the client as the plug-in object's destructor does: counters written,
    // engine told to quit.
    void finish() { crm.reset(); }

    QTemporaryDir tmp;
    std::string root, bin, data;
    std::unique_ptr<TestPlugin> plugin;
    std::unique_ptr<CRM114> crm;
};
