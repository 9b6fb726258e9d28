// Test entry: GoogleTest, with a QApplication for the tests that show widgets.
#include <gtest/gtest.h>

#ifdef BREVANE_TEST_WITH_QT
#include <QApplication>
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef BREVANE_TEST_WITH_QT
    // Test discovery runs the binary outside ctest's environment: never need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
