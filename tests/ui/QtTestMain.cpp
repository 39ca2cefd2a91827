#include <gtest/gtest.h>

#include <QApplication>

#include "candidates/HostMode.h"

int main(int argc, char* argv[])
{
    // A test that loads a candidate starts this executable as its host, before anything of Qt.
    if (const std::optional<int> status = RunCandidateHostIfAsked(argc, argv))
        return *status;
    // Window tests run headless unless the caller asks for a platform (xcb under Xvfb, say).
    // Set here rather than only in CTest's environment, because test discovery runs this
    // executable too, and without a display Qt would abort.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
