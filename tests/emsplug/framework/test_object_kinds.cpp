// The host-facing object kinds: translator fields and folders, the default
// junk operations, specials and attachers, and the URL special.

#include "EmsPlugin.h"
#include "Exception.h"
#include "ShowUrlSpecial.h"

#include <Standin/Opener.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// The smallest concrete plug-in: fixed install and config folders, and a vlog that drops every
// message.
class Plugin : public EmsPlugin
{
public:
    Plugin() : EmsPlugin("P", "P", "p", QImage(), QImage(), "logo", 1)
    {
        install_dir_ = "/inst";
        config_dir_ = "/conf";
    }
    void vlog(const char *, va_list) override {}
};

class Translator : public EmsTranslator
{
public:
    // The numbers given here are what the getters in the first test are expected to answer
    // unchanged.
    explicit Translator(EmsPlugin *p)
        : EmsTranslator(p, "Show Report", "ShowReport", "Show Report", 4, 16, 70144, 2000, nullptr,
                        nullptr, "report")
    {
    }
    int translate(const char *, const char *, emsHeaderDataS *, emsProgress, emsProgressDataS *,
                  emsDataFileS *, std::string *) override
    {
        return EMSR_OK;
    }
};

class Special : public EmsSpecial
{
public:
    explicit Special(EmsPlugin *p) : EmsSpecial(p, "ConfigSpecial", "Settings", 0x8000, "config") {}
    int go(emsMenuS *) override { return 0; }
};

class Attacher : public EmsAttacher
{
public:
    explicit Attacher(EmsPlugin *p) : EmsAttacher(p, "AttachLog", "Attach files", 0, "attach") {}
    int go(emsMenuS *, char *, long *, emsDataFileS ***) override { return 0; }
};

TEST(ObjectKinds, TranslatorFieldsAndFolders)
{
    Plugin plugin;
    Translator t(&plugin);
    EXPECT_EQ(t.emsContext(), 4);
    EXPECT_EQ(t.emsType(), 16);
    EXPECT_EQ(t.emsFlags(), 70144);
    EXPECT_EQ(t.mode(), 2000);
    // The MIME tag is built from the internal name: "x-" + "ShowReport" + "=yes".
    EXPECT_EQ(t.mime_tag(), "x-ShowReport=yes");
    EXPECT_EQ(t.failed, 0);
    // Both folders stay empty until plugin_init. They then become the install or config folder
    // joined with the internal name.
    EXPECT_TRUE(t.data_dir().empty());
    EXPECT_TRUE(t.work_dir().empty());
    t.plugin_init();
    EXPECT_EQ(t.data_dir(), "/inst/ShowReport");
    EXPECT_EQ(t.work_dir(), "/conf/ShowReport");
}

// A translator that does not override the junk operations throws an Exception whose text is the
// qualified method's name.
TEST(ObjectKinds, DefaultJunkOperationsThrowTheirNames)
{
    Plugin plugin;
    Translator t(&plugin);
    try {
        t.score_junk(nullptr, nullptr, nullptr, nullptr, nullptr);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.str(), "EmsTranslator::score_junk");
    }
    try {
        t.user_mark_junk(nullptr, nullptr, nullptr, nullptr, nullptr);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.str(), "EmsTranslator::user_mark_junk");
    }
}

TEST(ObjectKinds, MenuItemsAnswerTheirConstructorValues)
{
    Plugin plugin;
    Special s(&plugin);
    Attacher a(&plugin);
    s.plugin_init();
    a.plugin_init();
    EXPECT_EQ(s.int_name(), "ConfigSpecial");
    EXPECT_EQ(s.description(), "Settings");
    EXPECT_EQ(s.ems_flags(), 0x8000);
    EXPECT_STREQ(s.icon_name(), "config");
    EXPECT_EQ(a.int_name(), "AttachLog");
    EXPECT_EQ(a.description(), "Attach files");
    EXPECT_EQ(a.ems_flags(), 0);
}

TEST(ObjectKinds, UrlSpecialOpensItsAddress)
{
    Plugin plugin;
    std::vector<std::string> opened;
    // The hook records what reaches the opener and reports success.
    standin::setOpenerHook([&](const std::string &target) {
        opened.push_back(target);
        return 0;
    });
    ShowUrlSpecial help(&plugin, "Help", "Help", 0x8000, "https://www.brevane.example/support.html",
                        "help");
    EXPECT_EQ(help.go(nullptr), 0);
    ShowUrlSpecial bad(&plugin, "Bad", "Bad", 0, "javascript:alert(1)", "help");
    // The javascript: address is refused before the hook, so only the https address is recorded.
    EXPECT_NE(bad.go(nullptr), 0) << "only web addresses and files are handed on";
    // The hook is cleared before the check, so the lambda holding a reference to opened does not
    // outlive it.
    standin::setOpenerHook(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"https://www.brevane.example/support.html"});
}

} // namespace
