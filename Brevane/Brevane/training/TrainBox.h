#pragma once
// The training list: the host's mailboxes and mail folders as a tree with the
// columns "No Spam" and "Only Spam", their message counts, and the training
// run over the mailboxes the user put into a column.

#include <functional>
#include <map>
#include <string>

#include <QPixmap>

#include "Box.h"

class Brevane;
class IProgress;
class QTreeWidget;
class QWidget;
class Settings;

class TrainBox
{
public:
    // What the model reaches of the settings dialog that shows it; the dialog
    // fills this in after making the model.
    struct SettingsView {
        QWidget *window = nullptr;               // parent of progress dialogs and boxes
        QWidget *progress_over = nullptr;        // progress dialogs open over it (null: centred)
        QTreeWidget *list = nullptr;             // the training list (MailboxList)
        std::function<void()> load_train_counts; // Settings::LoadTrainCounts
    };

    static TrainBox *create(Brevane *plugin, Settings *settings); // a MacTrainBox
    TrainBox(Brevane *plugin, Settings *settings);
    TrainBox(const TrainBox &) = delete;
    TrainBox &operator=(const TrainBox &) = delete;

    // --- virtual operations, in slot order
    virtual ~TrainBox();
    // 1 with the next message of the box in out, 0 when none is left (plain mbox
    // files), or when the system refused the read (refused_read).
    virtual int read_message(Box *box, std::string &out);
    virtual void UpdateControls();
    // Refills list (null: the training list) in training order.
    virtual void UpdateList(QTreeWidget *list);
    virtual void AddBox(Box::Type type, const std::string &parent, const std::string &path,
                        const std::string &name);
    // Scans the mail folder once (while only the root is known).
    virtual void AddBoxes();
    virtual void AddBoxes(IProgress *progress, std::string folder) = 0;
    // Counts the messages of a plain mbox file.
    virtual void CountMsgs(IProgress *progress, Box *box);

    void MoveBox(Box *box, Box::Contains contains);
    void _MoveBox(IProgress *progress, Box *box, Box::Contains contains);
    void UpdateDisplay();
    // The row icon of a box: by its name, then its kind and (folders) its open flag.
    const QPixmap &icon(const Box &box);
    // Training order: In, Out, Junk, Trash, other mailboxes, then folders.
    int cmp(Box *a, Box *b);
    int pending();
    static void destroy(std::map<std::string, Box *> &boxes);

    int Train(int confirm); // answers 0
    void _Train(IProgress *progress);
    // After a read of box's stream fell short: true when the system refused it,
    // which is logged with the reason, and the stream closed: the box leaves
    // the run.
    bool refused_read(Box *box);

    Brevane *plugin;
    Settings *settings;
    SettingsView view;
    std::map<std::string, Box *> boxes; // by path; owned
    std::map<std::string, int> ranks;
    int asked_contents = 0;
    int asked_closed = 0;
    int trained = 0;
    int examined = 0;
    std::map<int, QPixmap> icons; // 0 in, 1 out, 2 trash, 3 mailbox, 4 closed, 5 open folder
};
