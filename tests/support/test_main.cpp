// Test entry: GoogleTest, with a QApplication for the tests that show widgets.
#include <gtest/gtest.h>

#ifdef BREVANE_TEST_WITH_QT
#include "qt_application.h"

#include <QApplication>

#include <memory>
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef BREVANE_TEST_WITH_QT
    // Test discovery runs the binary outside ctest's environment: never need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made as the plug-in makes its own.
    const std::unique_ptr<QApplication> app(make_qt_application());
#endif
    return RUN_ALL_TESTS();
}
