// The dialogs' slot dispatchers: an exception that escapes a slot is reported
// under the dispatcher's name and never reaches Qt's event loop; slots get the
// signal's first arguments as with a plain connection.

#include "CaseName.h"
#include "qt_slots.h"

#include "Exception.h"
#include "RecordingPlugin.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{

class Dialog : public QDialog
{
public:
    explicit Dialog(EmsPlugin *owner) : plugin(owner), button(this)
    {
        connect_slot(plugin, "Dialog::qt_invoke", &button, &QPushButton::clicked, this,
                     &Dialog::pressed);
        // clicked(bool): the slot takes the first argument only.
        connect_slot(plugin, "Dialog::qt_invoke", &button, &QPushButton::clicked, this,
                     &Dialog::checked);
        connect_slot(plugin, "Dialog::qt_invoke", &button, &QPushButton::clicked, this,
                     [this] { ++lambda_calls; });
    }
    void pressed()
    {
        ++calls;
        if (fail)
            fail();
    }
    void checked(bool on) { arguments.push_back(on); }

    EmsPlugin *plugin;
    QPushButton button;
    std::function<void()> fail;
    int calls = 0;
    int lambda_calls = 0;
    std::vector<bool> arguments;
};

struct ThrowCase {
    const char *name;
    std::function<void()> fail;
    std::string report;
};
using table_case::operator<<;

const ThrowCase kThrows[] = {
    {"Exception", [] { throw Exception("cannot open %s", "x"); },
     "Dialog::qt_invoke: Uncaught exception: cannot open x"},
    {"StandardException", [] { throw std::runtime_error("gone"); },
     std::string("Dialog::qt_invoke: Uncaught exception: ") + typeid(std::runtime_error).name() +
         ": gone"},
    {"Other", [] { throw 42; }, "Dialog::qt_invoke: UNKNOWN EXCEPTION"},
};

class SlotThrows : public ::testing::TestWithParam<ThrowCase>
{
};

TEST_P(SlotThrows, ReportedOnceAndTheEventLoopGoesOn)
{
    RecordingPlugin plugin;
    int result = -1;
    {
        Dialog dialog(&plugin);
        dialog.fail = GetParam().fail;
        // A person presses the button twice inside exec(), then closes the dialog.
        QTimer::singleShot(0, &dialog, [&] {
            dialog.button.click();
            dialog.button.click();
            dialog.done(3);
        });
        result = dialog.exec();
        EXPECT_EQ(2, dialog.calls);
        EXPECT_EQ(2, dialog.lambda_calls) << "the other slots of the signal still run";
    } // and is destroyed cleanly
    EXPECT_EQ(3, result);
    EXPECT_EQ((std::vector<std::string>{GetParam().report, GetParam().report}), plugin.failures);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlotThrows, ::testing::ValuesIn(kThrows), CaseName());

TEST(SlotDispatch, SlotsGetTheSignalsArguments)
{
    RecordingPlugin plugin;
    Dialog dialog(&plugin);
    dialog.button.setCheckable(true);
    dialog.button.click();
    dialog.button.click();
    EXPECT_EQ((std::vector<bool>{true, false}), dialog.arguments);
    EXPECT_TRUE(plugin.failures.empty());
}

TEST(SlotDispatch, WithoutAPluginTheOnePlugInObjectReports)
{
    RecordingPlugin plugin; // the one plug-in object
    run_slot(nullptr, "Progress::qt_invoke", [] { throw Exception("stuck"); });
    EXPECT_EQ(std::vector<std::string>{"Progress::qt_invoke: Uncaught exception: stuck"},
              plugin.failures);
}

} // namespace
