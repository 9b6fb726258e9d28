#pragma once
// What the dialog tests share: a Brevane with a mail folder and host callbacks
// of its own, a classifier that records, and a responder that answers every
// modal run of QOSGlue from a script.

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>

#include <deque>
#include <fstream>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "IClassify.h"
#include "QOSGlue.h"
#include "TestBrevane.h"

class FakeClassifier : public IClassify
{
public:
    void start(const std::string &) override {}
    void classify(const std::string &text, int *percent) override
    {
        classified.push_back(text);
        if (percent)
            *percent = score;
    }
    void train(const std::string &text, msgtype_t type, int, int *passes, int *percent) override
    {
        trained.push_back({text, type});
        if (passes)
            *passes = 1;
        if (percent)
            *percent = score;
    }
    void train(std::istream *, msgtype_t, int, int *, int *) override {}
    void forget() override { ++forgotten; }
    void train_complete() override {}
    void train_counts(std::string &out) override { out = "1 KB non-spam, 2 KB spam"; }
    void kill() override {}

    struct Trained {
        std::string text;
        msgtype_t type;
    };
    std::vector<std::string> classified;
    std::vector<Trained> trained;
    int forgotten = 0;
    int score = 42;
};

class DialogBrevane : public TestBrevane
{
public:
    explicit DialogBrevane(Seams s = Seams()) : TestBrevane(std::move(s)) {}

    // Configuration folder dir/config, host mail folder dir/mail with "Mail Folder".
    void use_host(const std::string &dir, int host_version)
    {
        QDir().mkpath(QString::fromStdString(dir + "/config"));
        QDir().mkpath(QString::fromStdString(dir + "/mail/Mail Folder"));
        use_folders(dir + "/config", host_version);
        mail_dir_ = dir + "/mail";
        mailbox_dir_ = dir + "/mail/Mail Folder";
        prefs_loaded = 1;
    }
    void make_mailbox(const std::string &name, const std::string &text = std::string()) const
    {
        const std::string path = mailbox_dir_ + "/" + name;
        const size_t slash = path.rfind('/');
        QDir().mkpath(QString::fromStdString(path.substr(0, slash)));
        std::ofstream(path) << text;
    }
    void set_install_dir(const std::string &dir) { install_dir_ = dir; }
    void set_regenerate(emsRegenerateCB cb) { callbacks_.EMSRegenerateCB = cb; }
    void set_create_mailbox(emsCreateMailBoxCB cb) { callbacks_.EMSCreateMailBoxCB = cb; }
};

// Each modal run is answered by the next step; with none left, the default.
class ScriptedAnswers
{
public:
    using Step = std::function<int(QDialog &)>;

    ScriptedAnswers()
    {
        QOSGlue::setResponder([this](QDialog &d) {
            auto *box = qobject_cast<QMessageBox *>(&d);
            seen.push_back((d.windowTitle() + QLatin1Char('|') + (box ? box->text() : QString()))
                               .toStdString());
            if (steps.empty())
                return 0;
            Step step = steps.front();
            steps.pop_front();
            return step(d);
        });
    }
    ~ScriptedAnswers() { QOSGlue::setResponder(QOSGlue::Responder()); }

    // A box answered with the index of a button.
    void press(int button)
    {
        steps.push_back([button](QDialog &) { return button; });
    }
    void then(Step step) { steps.push_back(std::move(step)); }

    std::deque<Step> steps;
    std::vector<std::string> seen; // "caption|text" of every run
};
