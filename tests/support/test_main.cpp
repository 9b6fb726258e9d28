// Test entry: GoogleTest, with a QApplication for the tests that show widgets.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#ifdef BREVANE_TEST_WITH_QT
#include "qt_application.h"

#include <QApplication>

#include <memory>
#endif

namespace
{
// The tests make their folders in TMPDIR, or /tmp, as Qt does. In a folder
// they cannot make one in, Qt hands them an empty path, and their files would
// land in the root folder: refuse before any test runs.
bool can_make_temporary_folders()
{
    const char *set = std::getenv("TMPDIR");
    const std::string folder = set && *set ? set : "/tmp";
    std::string probe = folder + "/brevane-test-XXXXXX";
    if (!mkdtemp(probe.data())) {
        std::fprintf(stderr, "the tests cannot make a folder in %s (TMPDIR): %s\n", folder.c_str(),
                     std::strerror(errno));
        return false;
    }
    rmdir(probe.c_str()); // empty, and just made
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!can_make_temporary_folders())
        return 1;
#ifdef BREVANE_TEST_WITH_QT
    // Test discovery runs the binary outside ctest's environment: never need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made as the plug-in makes its own.
    const std::unique_ptr<QApplication> app(make_qt_application());
#endif
    return RUN_ALL_TESTS();
}
