#include "updater/BundleSignature.h"
#include "updater/ReleaseArchive.h"
#include "updater/Updater.h"

#include "Feeds.h"
#include "TestArchives.h"
#include "fakes/CaptureLogSink.h"
#include "fakes/FakeHttpsClient.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TempDir.h"

#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pelmix {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;
using Kind = Updater::State::Kind;

const BundleSignature::KeyPair& releaseKey() {
    static const auto key = BundleSignature::generateKeyPair();
    return key;
}

// The entries of a signed "Pelmix.app" of `version`.
std::vector<ZipEntry> signedEntries(const std::string& version, const std::string& secret = releaseKey().secretHex,
                                    const std::string& bundleID = "org.pelmix.Pelmix") {
    test::TempDir source;
    const fs::path app = test::makeInstallFolder(source.path(), version, bundleID);
    EXPECT_EQ(BundleSignature::sign(app, secret), std::nullopt);
    return test::entriesOf(app, "Pelmix.app");
}

void drop(std::vector<ZipEntry>& entries, const std::string& name) {
    std::erase_if(entries, [&](const ZipEntry& e) { return e.name == name; });
}

// Polls a condition that another process makes true.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

pid_t spawnSleeper() {
    pid_t pid = 0;
    char sleepPath[] = "/bin/sleep", seconds[] = "60";
    char* argv[] = {sleepPath, seconds, nullptr};
    EXPECT_EQ(::posix_spawn(&pid, sleepPath, nullptr, nullptr, argv, environ), 0);
    return pid;
}

void endSleeper(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// An installed version 1.0 and an updater of version 1.0 whose temporary folder has a space in its path.
struct InstallRig {
    test::TempDir root;
    fs::path tempDir = root / "tmp dir";
    fs::path installed = test::makeInstallFolder(root / "My Apps", "1.0");
    test::ManualScheduler scheduler;
    test::ManualBackground background;
    MemoryDefaults defaults;
    int quits = 0;
    std::unique_ptr<Updater> updater;

    explicit InstallRig(UpdaterLimits limits = {}, pid_t waitFor = 0) {
        fs::create_directories(tempDir);
        Updater::Options options;
        options.current = AppVersion::parse("1.0");
        options.settings = test::testSettings();
        options.settings->publicKey = releaseKey().publicHex;
        options.tempDir = tempDir;
        options.limits = limits;
        options.processID = waitFor;
        options.quit = [this] { ++quits; };
        updater = std::make_unique<Updater>(
            Updater::Services{scheduler, background, defaults, {}, std::make_unique<test::FakeHttpsClient>()}, options);
    }

    // Installs an archive of these bytes, given as a local file, and runs the background work.
    void install(const std::string& bytes) {
        const fs::path archive = root / "download dir" / "release.zip";
        fs::create_directories(archive.parent_path());
        test::writeText(archive, bytes);
        updater->install(
            Release{*AppVersion::parse("2.0"), "", "",
                    QUrl::fromLocalFile(QString::fromStdString(archive.string())).toString().toStdString()},
            installed);
        background.runAll();
        scheduler.runPosted();
    }
};

struct HostileCase {
    std::string name;
    std::function<std::vector<ZipEntry>()> entries;
    std::string message;
    UpdaterLimits limits = {};
};

std::vector<HostileCase> hostileCases(const std::string& outside) {
    const std::string notSigned = "The download isn't signed by Pelmix's developer, so it wasn't installed.";
    const std::string badArchive = "The download didn't contain Pelmix.app.";
    const auto good = [] { return signedEntries("2.0"); };
    return {
        {"unsigned",
         [&] {
             auto e = good();
             drop(e, "Pelmix.app/MANIFEST.sig");
             return e;
         },
         notSigned},
        {"signed with another key", [] { return signedEntries("2.0", BundleSignature::generateKeyPair().secretHex); },
         notSigned},
        {"signed for another application",
         [] { return signedEntries("2.0", releaseKey().secretHex, "org.example.Other"); }, notSigned},
        {"a file changed after signing",
         [&] {
             auto e = good();
             for (auto& entry : e)
                 if (entry.name == "Pelmix.app/share/pelmix/sounds.txt")
                     entry.data = "tampered\n";
             return e;
         },
         notSigned},
        {"an unlisted extra file",
         [&] {
             auto e = good();
             e.push_back({"Pelmix.app/share/extra.so", S_IFREG | 0644, "x"});
             return e;
         },
         notSigned},
        {"a listed file missing",
         [&] {
             auto e = good();
             drop(e, "Pelmix.app/share/pelmix/sounds.txt");
             return e;
         },
         notSigned},
        {"an entry climbing out with ..",
         [&] {
             auto e = good();
             e.insert(e.begin(), {"Pelmix.app/../../../evil", S_IFREG | 0644, "x"});
             return e;
         },
         badArchive},
        {"an entry starting with ../",
         [&] {
             auto e = good();
             e.push_back({"../../../evil", S_IFREG | 0644, "x"});
             return e;
         },
         badArchive},
        {"an absolute entry",
         [&] {
             auto e = good();
             e.insert(e.begin(), {outside, S_IFREG | 0644, "x"});
             return e;
         },
         badArchive},
        {"a symbolic link",
         [&] {
             auto e = good();
             e.insert(e.begin() + 1, {"Pelmix.app/lib", S_IFLNK | 0777, "/tmp"});
             return e;
         },
         badArchive},
        // The zip reader turns a FIFO entry into a plain file, which the manifest does not list.
        {"a FIFO",
         [&] {
             auto e = good();
             e.push_back({"Pelmix.app/fifo", S_IFIFO | 0644, ""});
             return e;
         },
         notSigned},
        {"a device",
         [&] {
             auto e = good();
             e.push_back({"Pelmix.app/tty", S_IFCHR | 0644, ""});
             return e;
         },
         badArchive},
        {"one file twice",
         [&] {
             auto e = good();
             e.push_back({"Pelmix.app/Info.json", S_IFREG | 0644, "{}"});
             return e;
         },
         badArchive},
        {"more entries than allowed", good, badArchive, {.unpack = {.maxEntries = 8}}},
        {"more bytes than allowed", good, badArchive, {.unpack = {.maxBytes = 100}}},
        {"another folder name",
         [&] {
             auto e = good();
             for (auto& entry : e)
                 entry.name.replace(0, 10, "Pelmix.old");
             return e;
         },
         badArchive},
        {"not a zip archive", [] { return std::vector<ZipEntry>{}; }, badArchive},
        {"an older version", [] { return signedEntries("0.9"); },
         "The download is version 0.9, which isn't newer than this one."},
        {"the same version", [] { return signedEntries("1.0.0"); },
         "The download is version 1.0.0, which isn't newer than this one."},
        {"no version", [] { return signedEntries(""); },
         "The download is version unknown, which isn't newer than this one."},
    };
}

std::string archiveBytes(const HostileCase& c) {
    const auto entries = c.entries();
    return entries.empty() ? std::string("PK not really") : test::zipBytes(entries);
}

TEST(UpdateInstall, HostileArchivesAreRefusedAndLeaveNothingBehind) {
    const std::string outside = (test::TempDir().path().parent_path() / "pelmix-absolute-entry").string();
    for (const HostileCase& c : hostileCases(outside)) {
        SCOPED_TRACE(c.name);
        InstallRig rig(c.limits);
        test::ScopedLogCapture log;
        rig.install(archiveBytes(c));
        EXPECT_EQ(rig.updater->state(), Updater::State::failed(c.message));
        EXPECT_TRUE(log->contains("Update failed: " + c.message));
        EXPECT_EQ(rig.quits, 0);
        // Both private folders are gone and nothing escaped them.
        EXPECT_TRUE(fs::is_empty(rig.tempDir));
        EXPECT_EQ(std::distance(fs::directory_iterator(rig.installed.parent_path()), fs::directory_iterator{}), 1);
        EXPECT_FALSE(fs::exists(rig.root / "evil"));
        EXPECT_FALSE(fs::exists(rig.root.path().parent_path() / "evil"));
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_EQ(UpdateInstaller::version(rig.installed), AppVersion::parse("1.0"));
    }
}

// The release tool's verify runs the same extraction and check (without the caps tests set lower, and without a
// running version to compare with).
TEST(UpdateInstall, TheReleaseToolRefusesTheSameArchives) {
    test::TempDir temp;
    const std::string outside = (temp / "absolute-entry").string();
    const auto run = [&](const std::string& bytes, std::string& out) {
        test::writeText(temp / "release.zip", bytes);
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", QString::fromStdString((temp / "tmp").string()));
        tool.setProcessEnvironment(env);
        tool.start(PELMIX_RELEASE_TOOL, {"verify", QString::fromStdString((temp / "release.zip").string()),
                                         "--public-key", QString::fromStdString(releaseKey().publicHex)});
        EXPECT_TRUE(tool.waitForFinished(30000));
        out = tool.readAllStandardOutput().toStdString();
        return tool.exitCode();
    };
    fs::create_directories(temp / "tmp");
    std::string out;
    EXPECT_EQ(run(test::zipBytes(signedEntries("2.0")), out), 0);
    EXPECT_EQ(out, "{\"valid\":true,\"version\":\"2.0\"}\n");
    for (const HostileCase& c : hostileCases(outside)) {
        if (c.limits.unpack.maxEntries != UpdaterLimits{}.unpack.maxEntries ||
            c.limits.unpack.maxBytes != UpdaterLimits{}.unpack.maxBytes ||
            c.message.find("version") != std::string::npos)
            continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(archiveBytes(c), out), 1);
        const auto answer = nlohmann::json::parse(out, nullptr, false);
        EXPECT_EQ(answer.value("valid", true), false);
        EXPECT_EQ(answer.value("error", ""), c.message);
        EXPECT_TRUE(fs::is_empty(temp / "tmp"));
        EXPECT_FALSE(fs::exists(outside));
    }
}

TEST(UpdateInstall, ASignedNewerReleaseReplacesTheInstallationOnceThisProcessHasExited) {
    const pid_t app = spawnSleeper();
    InstallRig rig({}, app);
    test::writeText(rig.installed / "only-in-1.0", "old");
    // Packed the way the release tool packs it.
    test::TempDir release;
    const fs::path folder = test::makeInstallFolder(release.path(), "2.0");
    ASSERT_EQ(BundleSignature::sign(folder, releaseKey().secretHex), std::nullopt);
    ASSERT_EQ(ReleaseArchive::write(folder, release / "release.zip"), std::nullopt);
    rig.install(test::readText(release / "release.zip"));
    ASSERT_EQ(rig.updater->state().kind, Kind::installing) << rig.updater->state().message;
    EXPECT_EQ(rig.quits, 1);
    // Nothing moves while the process the script waits for still runs.
    EXPECT_EQ(UpdateInstaller::version(rig.installed), AppVersion::parse("1.0"));

    endSleeper(app);
    ASSERT_TRUE(eventually([&] { return fs::exists(rig.installed / "relaunched"); }));
    EXPECT_EQ(UpdateInstaller::version(rig.installed), AppVersion::parse("2.0"));
    EXPECT_FALSE(fs::exists(rig.installed / "only-in-1.0"));
    // The new installation was unpacked beside the old one, which was parked there and removed with its folder.
    EXPECT_TRUE(eventually([&] {
        return std::distance(fs::directory_iterator(rig.installed.parent_path()), fs::directory_iterator{}) == 1;
    }));
    // The downloaded archive stays in its own folder.
    std::vector<fs::path> downloads(fs::directory_iterator(rig.tempDir), fs::directory_iterator{});
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_TRUE(fs::exists(downloads[0] / Release::assetName()));
}

TEST(UpdateInstall, TheSwapPutsTheOldInstallationBackWhenTheNewOneCannotMoveIn) {
    test::TempDir root;
    const fs::path installed = test::makeInstallFolder(root / "dir with spaces", "1.0");
    const pid_t gone = spawnSleeper();
    endSleeper(gone);
    const auto script = UpdateInstaller::launchSwap(root / "staged dir" / "Pelmix.app", installed, gone, false);
    ASSERT_TRUE(script.ok());
    ASSERT_TRUE(eventually([&] { return ::kill(script.value(), 0) != 0; }));
    EXPECT_EQ(UpdateInstaller::version(installed), AppVersion::parse("1.0"));
    EXPECT_FALSE(fs::exists(root / "staged dir" / "Pelmix-previous.app"));
    EXPECT_FALSE(fs::exists(installed / "relaunched"));
}

TEST(UpdateInstall, OnlyAWritableInstallFolderMayBeReplaced) {
    test::TempDir root;
    const fs::path installed = test::makeInstallFolder(root.path(), "1.0");
    EXPECT_TRUE(UpdateInstaller::destination(installed).ok());
    const std::string move = "Move Pelmix to your Applications folder first, then update.";
    EXPECT_EQ(UpdateInstaller::destination(root.path()).error(), UpdateError::cantReplace(move));
    EXPECT_EQ(UpdateInstaller::destination(root / "Pelmix.app" / "bin").error(), UpdateError::cantReplace(move));
    if (::geteuid() != 0) {
        fs::permissions(root.path(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(UpdateInstaller::destination(installed).error(),
                  UpdateError::cantReplace("Pelmix can't write to " + root.path().string() +
                                           ". Download the update from GitHub instead."));
    }

    // This test program does not run from an install folder: nothing is downloaded.
    test::ManualScheduler scheduler;
    test::ManualBackground background;
    MemoryDefaults defaults;
    auto client = std::make_unique<test::FakeHttpsClient>();
    auto* requests = &client->requests;
    Updater::Options options;
    options.current = AppVersion::parse("1.0");
    options.tempDir = root / "tmp";
    Updater updater({scheduler, background, defaults, {}, std::move(client)}, options);
    updater.install(Release{*AppVersion::parse("2.0"), "", "", "https://github.com/a.zip"});
    EXPECT_EQ(updater.state(), Updater::State::failed(move));
    EXPECT_TRUE(requests->empty());
}

} // namespace
} // namespace pelmix
