#include "fakes/TestPaths.h"
#include "updater/BundleSignature.h"
#include "updater/ReleaseArchive.h"
#include "updater/Updater.h"
#include "updater/ZipDirectory.h"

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

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <spawn.h>
#include <sys/resource.h>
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
                                    const std::string& bundleID = "org.pelmix.Pelmix",
                                    const std::string& machine = {}) {
    test::TempDir source;
    const fs::path app = test::makeInstallFolder(source.path(), version, bundleID, machine);
    EXPECT_EQ(BundleSignature::sign(app, secret), std::nullopt);
    return test::entriesOf(app, "Pelmix.app");
}

// The entries of a signed "Pelmix.app" 2.0 whose bin/pelmix is `program`.
std::vector<ZipEntry> signedEntriesRunning(const std::string& program) {
    test::TempDir source;
    const fs::path app = test::makeInstallFolder(source.path(), "2.0");
    test::writeText(app / "bin" / "pelmix", program);
    EXPECT_EQ(BundleSignature::sign(app, releaseKey().secretHex), std::nullopt);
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

    explicit InstallRig(UpdaterLimits limits = {}, pid_t waitFor = 0,
                        std::optional<UpdateInstaller::FileIdentity> identity = std::nullopt) {
        fs::create_directories(tempDir);
        Updater::Options options;
        options.current = AppVersion::parse("1.0");
        options.settings = test::testSettings();
        options.settings->publicKey = releaseKey().publicHex;
        options.tempDir = tempDir;
        options.limits = limits;
        options.processID = waitFor;
        options.quit = [this] { ++quits; };
        options.identity = identity;
        updater = std::make_unique<Updater>(Updater::Services{.scheduler = scheduler,
                                                              .background = background,
                                                              .defaults = defaults,
                                                              .client = std::make_unique<test::FakeHttpsClient>()},
                                            options);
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
    std::function<void(std::string&)> patch = {}; // changes the archive's bytes
};

bool defaultUnpackLimits(const UpdaterLimits& limits) {
    const UpdateInstaller::UnpackLimits d;
    return limits.unpack.maxEntries == d.maxEntries && limits.unpack.maxBytes == d.maxBytes &&
           limits.unpack.maxDirectoryBytes == d.maxDirectoryBytes;
}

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
        {"built for another machine",
         [] { return signedEntries("2.0", releaseKey().secretHex, "org.pelmix.Pelmix", "sparc64"); }, notSigned},
        {"more entries than allowed", good, badArchive, {.unpack = {.maxEntries = 8}}},
        {"a central directory larger than allowed", good, badArchive, {.unpack = {.maxDirectoryBytes = 300}}},
        // The end record's two counts (at 8 and 10 of its 22 bytes) claim two entries; the directory holds more.
        {"an end record that undercounts its directory",
         good,
         badArchive,
         {},
         [](std::string& bytes) {
             bytes[bytes.size() - 14] = bytes[bytes.size() - 12] = 2;
             bytes[bytes.size() - 13] = bytes[bytes.size() - 11] = 0;
         }},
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
    std::string bytes = entries.empty() ? std::string("PK not really") : test::zipBytes(entries);
    if (c.patch)
        c.patch(bytes);
    return bytes;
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
        tool.start(test::kReleaseTool, {"verify", QString::fromStdString((temp / "release.zip").string()),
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
        if (!defaultUnpackLimits(c.limits) || c.message.find("version") != std::string::npos)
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
    options.settings = test::testSettings();
    options.tempDir = root / "tmp";
    Updater updater(
        {.scheduler = scheduler, .background = background, .defaults = defaults, .client = std::move(client)}, options);
    updater.install(Release{*AppVersion::parse("2.0"), "", "", "https://github.com/a.zip"});
    EXPECT_EQ(updater.state(), Updater::State::failed(move));
    EXPECT_TRUE(requests->empty());
}

// An updater with a fake client whose requests the test reads, and schedulers the test runs.
struct BareUpdater {
    test::ManualScheduler scheduler;
    test::ManualBackground background;
    MemoryDefaults defaults;
    std::vector<test::FakeHttpsClient::Request>* requests = nullptr;
    std::unique_ptr<Updater> updater;

    explicit BareUpdater(Updater::Options options) {
        auto client = std::make_unique<test::FakeHttpsClient>();
        requests = &client->requests;
        updater = std::make_unique<Updater>(
            Updater::Services{
                .scheduler = scheduler, .background = background, .defaults = defaults, .client = std::move(client)},
            std::move(options));
    }
};

// The process exists and is not a zombie (one whose parent died is left to a reaper that may never come).
bool runs(pid_t pid) {
    const std::string stat = test::readText("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// A process id nobody holds any more.
pid_t goneProcess() {
    const pid_t gone = spawnSleeper();
    endSleeper(gone);
    return gone;
}

TEST(UpdateInstall, ModesComeFromTheSignedManifestNotFromTheArchive) {
    struct Case {
        std::string name;
        std::string entry;
        std::uint32_t mode;
    };
    const std::vector<Case> cases = {
        {"as packed", "", 0},
        {"the execute bit of bin/pelmix cleared in the archive", "Pelmix.app/bin/pelmix", S_IFREG | 0644},
        {"a data file made executable in the archive", "Pelmix.app/share/pelmix/sounds.txt", S_IFREG | 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallRig rig({}, goneProcess());
        auto entries = signedEntries("2.0");
        for (auto& e : entries)
            if (e.name == c.entry)
                e.mode = c.mode;
        rig.install(test::zipBytes(entries));
        ASSERT_EQ(rig.updater->state().kind, Kind::installing) << rig.updater->state().message;
        // The new installation starts: its bin/pelmix ran.
        ASSERT_TRUE(eventually([&] { return fs::exists(rig.installed / "relaunched"); }));
        EXPECT_EQ(fs::status(rig.installed / "bin" / "pelmix").permissions() & fs::perms::all,
                  static_cast<fs::perms>(0755));
        EXPECT_EQ(fs::status(rig.installed / "share" / "pelmix" / "sounds.txt").permissions() & fs::perms::all,
                  static_cast<fs::perms>(0644));
    }
}

// A release whose program does not start and answer on this machine is refused before this process quits, with the
// swap free to run at once: nothing is swapped, and the installed version still starts.
TEST(UpdateInstall, AReleaseWhoseProgramCannotStartHereIsRefusedAndTheInstalledOneStillStarts) {
    test::TempDir scratch;
    const fs::path pidFile = scratch / "pid";
    const std::string loaderError = "/opt/Pelmix.app/bin/pelmix: error while loading shared libraries: "
                                    "libQt6Widgets.so.6: cannot open shared object file: No such file or directory";
    struct Case {
        std::string name;
        std::string program; // the release's bin/pelmix
        std::string why;     // what the message says of it
        UpdaterLimits limits = {};
        bool startsAnother = false; // writes the id of a process it starts into pidFile
    };
    const std::vector<Case> cases = {
        {"it exits at once, as one linked to libraries this machine lacks",
         "#!/bin/sh\necho '" + loaderError + "' >&2\nexit 127\n", "it ended with status 127: " + loaderError},
        {"it exits at once without a word", "#!/bin/sh\nexit 1\n", "it ended with status 1"},
        {"it cannot be run at all, as one whose loader this machine lacks", "#!/lib/ld-pelmix-missing.so.1\n",
         "it couldn't be run"},
        {"it never answers, and waits for a program it started",
         "#!/bin/sh\nsleep 60 &\necho $! > '" + pidFile.string() + "'\nwait\n",
         "it didn't answer within 2 seconds",
         {.startDeadline = 2},
         true},
        {"it answers as another version", "#!/bin/sh\necho 'Pelmix 1.9'\n",
         "it answered \"Pelmix 1.9\" where \"Pelmix 2.0\" was due"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallRig rig(c.limits, goneProcess());
        test::ScopedLogCapture log;
        rig.install(test::zipBytes(signedEntriesRunning(c.program)));
        const std::string& message = rig.updater->state().message;
        EXPECT_EQ(rig.updater->state().kind, Kind::failed);
        EXPECT_EQ(message.rfind("The new version couldn't start on this computer (" + c.why, 0), 0u) << message;
        EXPECT_TRUE(message.ends_with("), so it wasn't installed.")) << message;
        EXPECT_TRUE(log->contains("Update failed: " + message));
        EXPECT_EQ(rig.quits, 0);
        EXPECT_TRUE(fs::is_empty(rig.tempDir));
        EXPECT_EQ(std::distance(fs::directory_iterator(rig.installed.parent_path()), fs::directory_iterator{}), 1);
        EXPECT_EQ(UpdateInstaller::version(rig.installed), AppVersion::parse("1.0"));
        EXPECT_EQ(QProcess::execute(QString::fromStdString((rig.installed / "bin" / "pelmix").string()), {}), 0);
        EXPECT_TRUE(fs::exists(rig.installed / "relaunched")) << "the installed version starts";
        if (c.startsAnother) {
            ASSERT_TRUE(fs::exists(pidFile));
            // The group was sent SIGKILL; a loaded machine may take a moment to end the program it started.
            const auto pid = static_cast<pid_t>(std::stol(test::readText(pidFile)));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (runs(pid) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_FALSE(runs(pid)) << "left running";
            fs::remove(pidFile);
        }
    }
}

TEST(UpdateInstall, OnlyTheInstallationIsUnpackedAndItsStagingFolderGoesAfterTheSwap) {
    const pid_t app = spawnSleeper();
    InstallRig rig({}, app);
    auto entries = signedEntries("2.0");
    entries.push_back({"Pelmix.old/", S_IFDIR | 0755, {}});
    entries.push_back({"Pelmix.old/junk.bin", S_IFREG | 0644, std::string(100000, 'j')});
    entries.push_back({"README.txt", S_IFREG | 0644, "outside"});
    rig.install(test::zipBytes(entries));
    ASSERT_EQ(rig.updater->state().kind, Kind::installing) << rig.updater->state().message;
    // While the swap waits, the staging folder beside the installation holds the new installation alone.
    std::vector<fs::path> staged;
    for (const auto& entry : fs::directory_iterator(rig.installed.parent_path()))
        if (entry.path() != rig.installed)
            for (const auto& inside : fs::directory_iterator(entry.path()))
                staged.push_back(inside.path().filename());
    EXPECT_EQ(staged, std::vector<fs::path>{"Pelmix.app"});
    endSleeper(app);
    ASSERT_TRUE(eventually([&] { return fs::exists(rig.installed / "relaunched"); }));
    // Beside the installation nothing stays: the staging folder went with what it held.
    EXPECT_TRUE(eventually([&] {
        return std::distance(fs::directory_iterator(rig.installed.parent_path()), fs::directory_iterator{}) == 1;
    }));
    for (const auto& file : fs::recursive_directory_iterator(rig.root.path()))
        EXPECT_NE(file.path().filename(), "junk.bin") << file.path();
}

// Folders as a user other than root sees them: the parent of the installation, the installation, and the
// staging folder beside it holding the new one.
TEST(UpdateInstall, TheSwapsRenamesAreCheckedForTheUserWhoRunsIt) {
    const UpdateInstaller::FileIdentity user{4242, {4242}};
    struct Case {
        std::string name;
        uid_t parentOwner;
        gid_t parentGroup;
        unsigned parentMode;
        uid_t destOwner;
        unsigned destMode;
        std::string blocked; // "", "parent" or "dest"
        UpdateInstaller::FileIdentity who;
    };
    const std::vector<Case> cases = {
        {"all the user's own", 4242, 4242, 0755, 4242, 0755, "", user},
        {"a parent folder the user may not write", 0, 0, 0755, 4242, 0755, "parent", user},
        {"a parent folder the user's group may write", 0, 4242, 0775, 4242, 0755, "", user},
        {"an installation folder the user may not write", 4242, 4242, 0755, 4242, 0555, "dest", user},
        {"a sticky parent and another user's installation", 0, 0, 01777, 4343, 0777, "dest", user},
        {"a sticky parent and the user's own installation", 0, 0, 01777, 4242, 0755, "", user},
        {"root, whatever the bits", 4242, 4242, 0555, 4242, 0555, "", UpdateInstaller::FileIdentity{0, {0}}},
    };
    if (::geteuid() != 0)
        GTEST_SKIP() << "making folders of other users needs root";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root;
        const fs::path parent = root / "Apps";
        const fs::path dest = test::makeInstallFolder(parent, "1.0");
        const fs::path staging = parent / ".Pelmix-update-1";
        fs::create_directories(staging / "Pelmix.app");
        ASSERT_EQ(::chown(staging.c_str(), 4242, 4242), 0);
        ASSERT_EQ(::chown((staging / "Pelmix.app").c_str(), 4242, 4242), 0);
        ::chmod(staging.c_str(), 0700);
        ASSERT_EQ(::chown(dest.c_str(), c.destOwner, c.destOwner), 0);
        ::chmod(dest.c_str(), c.destMode);
        ASSERT_EQ(::chown(parent.c_str(), c.parentOwner, c.parentGroup), 0);
        ::chmod(parent.c_str(), c.parentMode);
        const auto problem = UpdateInstaller::swapProblem(staging / "Pelmix.app", dest, c.who);
        if (c.blocked.empty()) {
            EXPECT_EQ(problem, std::nullopt) << problem->errorDescription();
        } else {
            const fs::path named = c.blocked == "parent" ? parent : dest;
            EXPECT_EQ(problem, UpdateError::cantReplace("Pelmix can't write to " + named.string() +
                                                        ". Download the update from GitHub instead."));
        }
        ::chmod(dest.c_str(), 0755);
    }
}

TEST(UpdateInstall, AnInstallWhoseSwapCouldNotRenameIsRefusedBeforeQuitting) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making folders of other users needs root";
    InstallRig rig({}, 0, UpdateInstaller::FileIdentity{4242, {4242}});
    test::ScopedLogCapture log;
    rig.install(test::zipBytes(signedEntries("2.0")));
    const std::string message =
        "Pelmix can't write to " + rig.installed.parent_path().string() + ". Download the update from GitHub instead.";
    EXPECT_EQ(rig.updater->state(), Updater::State::failed(message));
    EXPECT_TRUE(log->contains("Update failed: " + message));
    EXPECT_EQ(rig.quits, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(rig.installed.parent_path()), fs::directory_iterator{}), 1);
}

TEST(UpdateInstall, ASwapThatFailsLeavesALineTheNextStartLogs) {
    test::TempDir root;
    const fs::path installed = test::makeInstallFolder(root / "Apps", "1.0");
    const fs::path staging = root / "Apps" / ".Pelmix-update-1";
    fs::create_directories(staging);
    const fs::path swapLog = root / "data" / "update.log";
    fs::create_directories(swapLog.parent_path());
    // The new installation is missing, so it cannot move in and the old one is put back.
    const auto script = UpdateInstaller::launchSwap(staging / "Pelmix.app", installed, goneProcess(), false, swapLog);
    ASSERT_TRUE(script.ok());
    ASSERT_TRUE(eventually([&] { return ::kill(script.value(), 0) != 0; }));
    EXPECT_EQ(UpdateInstaller::version(installed), AppVersion::parse("1.0"));
    EXPECT_FALSE(fs::exists(staging));
    const std::string line =
        "Couldn't move the update into " + installed.string() + "; the previous version was put back";
    EXPECT_EQ(test::readText(swapLog), line + "\n");

    test::ScopedLogCapture log;
    Updater::Options options;
    options.tempDir = root.path();
    options.swapLog = swapLog;
    BareUpdater next(options);
    EXPECT_TRUE(log->contains("Update failed: " + line));
    EXPECT_FALSE(fs::exists(swapLog));
}

TEST(UpdateInstall, TheKeyWhoseSecretIsPublicIsKnownWhateverTheCaseOfItsDigits) {
    const std::string key = test::kFixturePublicKey;
    std::string upper = key, mixed = key, other = key;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::size_t i = 0; i < mixed.size(); i += 2)
        mixed[i] = upper[i];
    other.back() = other.back() == '9' ? '8' : '9';
    EXPECT_TRUE(UpdateSettings::secretIsPublic(key));
    EXPECT_TRUE(UpdateSettings::secretIsPublic(upper));
    EXPECT_TRUE(UpdateSettings::secretIsPublic(mixed));
    EXPECT_FALSE(UpdateSettings::secretIsPublic(other));
    EXPECT_FALSE(UpdateSettings::secretIsPublic(""));
    EXPECT_FALSE(UpdateSettings::secretIsPublic(key.substr(2)));
    EXPECT_FALSE(UpdateSettings::secretIsPublic(UpdateSettings::deployment().publicKey));
}

TEST(UpdateInstall, ABuildWithoutAReleaseKeyFindsReleasesButInstallsNone) {
    if (!UpdateSettings::deployment().publicKey.empty())
        GTEST_SKIP() << "this build was configured with a release key";
    EXPECT_NE(UpdateSettings::deployment().publicKey, test::kFixturePublicKey);
    const std::string noKey = "This build has no release key, so it can't install updates. Download the new "
                              "version from the releases page.";
    test::TempDir root;
    Updater::Options options;
    options.current = AppVersion::parse("1.0");
    options.tempDir = root.path();
    test::ScopedLogCapture log;
    BareUpdater bare(options);
    bare.updater->install(Release{*AppVersion::parse("2.0"), "", "", "https://github.com/a.zip"},
                          test::makeInstallFolder(root / "Apps", "1.0"));
    EXPECT_EQ(bare.updater->state(), Updater::State::failed(noKey));
    EXPECT_TRUE(log->contains("Update failed: " + noKey));
    EXPECT_TRUE(bare.requests->empty());

    // The release tool of this build, with the key whose secret the repository holds, says the same.
    test::TempDir release;
    const fs::path app = test::makeInstallFolder(release.path(), "2.0");
    QProcess tool;
    tool.start(test::kReleaseTool, {"package", QString::fromStdString(app.string()), "--key",
                                    QString::fromStdString(test::kFixtureSecretKeyFile), "--out",
                                    QString::fromStdString(release.path().string())});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    tool.start(test::kReleaseTool, {"verify", QString::fromStdString((release / Release::assetName()).string())});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_EQ(nlohmann::json::parse(tool.readAllStandardOutput().toStdString(), nullptr, false).value("error", ""),
              noKey);
    // With that key given, it is a valid release: the refusal is the missing key's.
    tool.start(test::kReleaseTool, {"verify", QString::fromStdString((release / Release::assetName()).string()),
                                    "--public-key", test::kFixturePublicKey});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardOutput().toStdString();
}

// The release tool's verify in a child process; its exit status and peak resident size in KiB.
std::pair<int, long> verifyInChild(const fs::path& archive, const fs::path& tmp) {
    std::string tool = test::kReleaseTool, verb = "verify", path = archive.string(), option = "--public-key";
    std::string key = test::kFixturePublicKey, tmpdir = "TMPDIR=" + tmp.string();
    char* argv[] = {tool.data(), verb.data(), path.data(), option.data(), key.data(), nullptr};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("TMPDIR=", 0) != 0)
            env.push_back(*e);
    env.push_back(tmpdir.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, env.data()) != 0)
        return {-1, 0};
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

TEST(UpdateInstall, AMillionEntryDirectoryIsRefusedBeforeItIsRead) {
    test::TempDir temp;
    fs::create_directories(temp / "tmp");
    test::writeText(temp / "good.zip", test::zipBytes(signedEntries("2.0")));
    const auto [goodStatus, baseline] = verifyInChild(temp / "good.zip", temp / "tmp");
    ASSERT_EQ(goodStatus, 1); // signed with another key than the fixture's
    const struct {
        const char* name;
        bool hiddenBehindLocator;
    } cases[] = {
        {"claimed by the end records", false},
        {"behind a ZIP64 locator of 0 disks that names a directory of one entry", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeArchiveWithDirectoryOf(temp / "million.zip", 1000000, c.hiddenBehindLocator);
        const auto [status, peak] = verifyInChild(temp / "million.zip", temp / "tmp");
        EXPECT_EQ(status, 1);
        // The directory alone is 66 MB; reading it into the zip reader's records would take several times that.
        EXPECT_LT(peak, baseline + 32 * 1024) << "peak " << peak << " KiB against " << baseline << " KiB";
        EXPECT_TRUE(fs::is_empty(temp / "tmp"));
    }
}

// The check reads the directory libarchive reads: a genuine ZIP64 archive passes, end records that name different
// directories, or a locator libarchive would skip, do not.
TEST(UpdateInstall, TheDirectoryCheckPassesOnlyEndRecordsThatAgree) {
    test::TempDir temp;
    test::writeArchiveWithDirectoryOf(temp / "zip64.zip", 3);
    EXPECT_TRUE(ZipDirectory::withinLimits(temp / "zip64.zip", 3, 1000));
    EXPECT_FALSE(ZipDirectory::withinLimits(temp / "zip64.zip", 2, 1000));
    test::writeArchiveWithDirectoryOf(temp / "hidden.zip", 3, true);
    EXPECT_FALSE(ZipDirectory::withinLimits(temp / "hidden.zip", 1000, 100000));

    std::string bytes = test::readText(temp / "zip64.zip");
    const std::size_t locator = bytes.size() - 22 - 20, endRecord = bytes.size() - 22;
    const struct {
        const char* name;
        std::size_t at;
        std::string value;
    } edits[] = {
        {"a locator of 0 disks", locator + 16, std::string("\0\0\0\0", 4)},
        {"a locator of 2 disks", locator + 16, std::string("\2\0\0\0", 4)},
        {"a directory on another disk", locator + 4, std::string("\1\0\0\0", 4)},
        {"an end record of another entry count", endRecord + 8, std::string("\2\0\2\0", 4)},
        {"an end record of another directory size", endRecord + 12, std::string("\x10\0\0\0", 4)},
        {"an end record of another directory offset", endRecord + 16, std::string("\0\0\0\0", 4)},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        std::string edited = bytes;
        edited.replace(e.at, e.value.size(), e.value);
        test::writeText(temp / "edited.zip", edited);
        EXPECT_FALSE(ZipDirectory::withinLimits(temp / "edited.zip", 1000, 100000));
    }
}

TEST(UpdateInstall, AMissingTemporaryFolderNeverStopsTheUpdaterFromBeingMade) {
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    test::TempDir root;
    ::setenv("TMPDIR", (root / "missing").c_str(), 1);
    test::ScopedLogCapture log;
    std::unique_ptr<BareUpdater> bare;
    EXPECT_NO_THROW(bare = std::make_unique<BareUpdater>(Updater::Options{}));
    if (before)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_TRUE(log->contains("The temporary folder " + (root / "missing").string() + " isn't usable"));
}

} // namespace
} // namespace pelmix
