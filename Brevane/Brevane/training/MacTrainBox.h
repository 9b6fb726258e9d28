#pragma once
// The training list over the host's mail folder: mailboxes found by a scan of
// the folder, counted and read through their tables of contents.

#include <string>
#include <vector>

#include "TrainBox.h"

class MacTrainBox : public TrainBox
{
public:
    MacTrainBox(Brevane *plugin, Settings *settings);
    ~MacTrainBox() override;

    // The message at the lowest offset still in toc_left, exactly its byte range.
    int read_message(Box *box, std::string &out) override;
    void AddBoxes(IProgress *progress, std::string folder) override;
    void CountMsgs(IProgress *progress, Box *box) override;
    // Adds the mailboxes below folder and the folders holding any; answers their number.
    virtual int _AddBoxes(IProgress *progress, std::string folder);

    using TrainBox::AddBoxes;

    std::vector<char> buf; // grows to the largest message read plus one
};
