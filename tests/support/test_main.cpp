// Test entry: GoogleTest, with a QApplication for the tests that show widgets.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

#ifdef BREVANE_TEST_WITH_QT
#include "qt_application.h"

#include <QApplication>

#include <memory>
#endif

namespace
{
// The tests' QTemporaryDir folders go where Qt says. For a TMPDIR it cannot
// resolve (missing, a file, a name that climbs back through a link) it answers
// an empty temporary path, and those folders would land in the root folder:
// refuse before any test runs. Asked of Qt itself, for only it knows. Empty
// when the tests can make their folders.
QByteArray no_temporary_folders()
{
    QByteArray why = "it does not resolve to a folder";
    if (!QDir::tempPath().isEmpty()) {
        const QTemporaryDir probe; // removed with itself
        if (probe.isValid())
            return QByteArray();
        why = probe.errorString().toLocal8Bit();
    }
    const QByteArray set = qgetenv("TMPDIR");
    return "the tests cannot make a folder in " + (set.isEmpty() ? "/tmp" : "TMPDIR " + set) +
           ": " + why;
}
} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Asked before Qt starts, which makes folders of its own there. A listing
    // needs none, and the build lists every program it links.
    const QByteArray refused = no_temporary_folders();
    if (!refused.isEmpty() && !GTEST_FLAG_GET(list_tests)) {
        std::fprintf(stderr, "%s\n", refused.constData());
        return 1;
    }
#ifdef BREVANE_TEST_WITH_QT
    // Test discovery runs the binary outside ctest's environment: never need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made as the plug-in makes its own.
    const std::unique_ptr<QApplication> app(refused.isEmpty() ? make_qt_application() : nullptr);
#endif
    return RUN_ALL_TESTS();
}
