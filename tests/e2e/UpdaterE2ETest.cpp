/*
 * Runs the built program as a separate process and checks its start-up around updates. The first
 * two tests prepare the conditions, start it through Program, wait for log lines and a status,
 * then expect exit code 0 after SIGTERM. The last test builds a small bundle by hand, asks it for
 * its version through QProcess, and hands the same bundle to UpdateInstaller::startProblem.
 */
#include "e2e/Program.h"
#include "fakes/TempDir.h"
#include "fakes/TestPaths.h"
#include "updater/UpdateInstaller.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace pelmix::e2e {
namespace {

TEST(UpdaterE2E, StartsAndLogsWhenTMPDIRNamesAMissingFolder) {
    Program program;
    // Nothing here creates this folder. The space in its name means the logged path must come
    // through whole.
    const std::string missing = (program.dataDir().parent_path() / "no such folder").string();
    ASSERT_TRUE(program.start({.scene = restingScene(30), .environment = {{"TMPDIR", missing}}}));
    ASSERT_TRUE(program.waitForStatus([](const Json&) { return true; })) << "no status.json";
    EXPECT_TRUE(program.waitForLog("The temporary folder " + missing + " isn't usable", 10));
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(UpdaterE2E, ASwapThatFailedAfterTheLastRunIsLoggedAtStart) {
    Program program;
    const std::string line = "Couldn't move the update into /opt/Pelmix.app; the previous version was put back";
    // Written before the start, since the program is expected to report the line while starting.
    test::writeText(program.dataDir() / "update.log", line + "\n");
    ASSERT_TRUE(program.start({.scene = restingScene(30)}));
    EXPECT_TRUE(program.waitForLog("Update failed: " + line, 10));
    ASSERT_TRUE(program.waitForStatus([](const Json&) { return true; })) << "no status.json";
    EXPECT_EQ(program.stop(SIGTERM), 0);
    // Looked at only after the exit, so removal at any point of the run counts. A file left behind
    // would still hold the line at the next start.
    EXPECT_FALSE(std::filesystem::exists(program.dataDir() / "update.log"));
}

// The updater runs a new version's program so before it installs it: the program answers with its install folder's
// version, without a display, a session bus or a sound server, and touches no data.
TEST(UpdaterE2E, TheProgramAnswersItsVersionWithoutADisplayAndTheUpdatersCheckPassesIt) {
    namespace fs = std::filesystem;
    test::TempDir root;
    const fs::path bundle = root / "Pelmix.app";
    fs::create_directories(bundle / "bin");
    std::error_code linked;
    // Hard links can't cross file systems; the error code turns that failure into a copy instead
    // of an exception.
    fs::create_hard_link(test::kProgram, bundle / "bin" / "pelmix", linked);
    if (linked)
        fs::copy_file(test::kProgram, bundle / "bin" / "pelmix");
    // The 9.8.7 expected below is set only here, so the answer has to come from the bundle.
    test::writeText(bundle / "Info.json",
                    R"({"CFBundleIdentifier":"org.pelmix.Pelmix","CFBundleShortVersionString":"9.8.7"})");
    fs::create_directories(root / "data");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER"})
        env.remove(name);
    env.insert("PELMIX_DATA_DIR", QString::fromStdString((root / "data").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((root / "config").string()));
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(QString::fromStdString((bundle / "bin" / "pelmix").string()), {"--version"});
    ASSERT_TRUE(run.waitForFinished(30000)) << "still running";
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    EXPECT_EQ(run.readAllStandardOutput().toStdString(), "Pelmix 9.8.7\n");
    EXPECT_TRUE(fs::is_empty(root / "data"));
    // Never created by the test, so its presence would mean the run wrote settings.
    EXPECT_FALSE(fs::exists(root / "config"));

    EXPECT_EQ(UpdateInstaller::startProblem(bundle, *AppVersion::parse("9.8.7"), 30), std::nullopt);
}

} // namespace
} // namespace pelmix::e2e
