// The software updater: checks the release feed when asked and on a daily schedule, publishes what it found and
// what it is doing, remembers skipped and snoozed versions, and downloads, verifies and installs a newer release.
// Lives on the main thread; only unpacking, the signature check and the run of the new version's program that shows
// it starts here (UpdateInstaller::startProblem) happen in the background.
#pragma once

#include "platform/desktop/UserDefaults.h"
#include "platform/net/HttpsClient.h"
#include "platform/scheduler/Scheduler.h"
#include "updater/Release.h"
#include "updater/UpdateInstaller.h"
#include "updater/UpdaterControl.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pelmix {

// What the updater accepts before it gives up.
struct UpdaterLimits {
    std::uint64_t feedBytes = 4u << 20;
    double feedDeadline = 120;
    std::uint64_t downloadBytes = 512u << 20;
    double downloadDeadline = 1800;
    UpdateInstaller::UnpackLimits unpack;
    double startDeadline = 10; // how long the new version's program has to answer --version
};

struct UpdaterServices {
    Scheduler& scheduler;
    Background& background;
    UserDefaults& defaults;
    std::function<double()> wallClock;   // seconds since 1970; empty: the system's clock
    std::unique_ptr<HttpsClient> client; // empty: Qt Network with httpsOptions()
    // The automatic checks' timers, on a clock that keeps running while the machine sleeps; null: CLOCK_BOOTTIME
    // timers of the updater's own.
    Scheduler* checkTimers = nullptr;
};

struct UpdaterOptions {
    std::optional<AppVersion> current;      // none: AppVersion::current()
    std::optional<UpdateSettings> settings; // none: the deployment's
    std::string caFile;                     // trusted certificates in place of the system's (tests)
    UpdaterLimits limits;
    std::filesystem::path tempDir; // empty: the system's temporary folder
    pid_t processID = 0;           // the process the swap script waits for; 0: this one
    std::function<void()> quit;    // empty: ask the application to quit normally
    // Where a swap that fails after this process has quit leaves its line, which the next updater logs and removes;
    // empty: nowhere.
    std::filesystem::path swapLog;
    std::optional<UpdateInstaller::FileIdentity> identity; // whose rights the swap checks; none: this process's
};

class Updater final : public QObject, public UpdaterControl {
    Q_OBJECT

public:
    struct State {
        enum class Kind { idle, checking, upToDate, available, downloading, installing, failed };
        Kind kind = Kind::idle;
        std::string message; // failed only: the update error's message

        static State failed(std::string message) { return {Kind::failed, std::move(message)}; }
        bool operator==(const State&) const = default;
    };

    using Limits = UpdaterLimits;
    using Services = UpdaterServices;
    using Options = UpdaterOptions;

    static constexpr double interval = 86400; // least time between two automatic checks
    static constexpr double tickEvery = 3600; // how often the automatic schedule looks
    static constexpr double firstTickAfter = 20;
    static constexpr const char* kLastChecked = "updateLastChecked";
    static constexpr const char* kSkippedVersion = "updateSkippedVersion";
    static constexpr const char* kSnoozedUntil = "updateSnoozedUntil";

    // The client's headers and 30 s time-out.
    static HttpsOptions httpsOptions(std::string caFile = {});

    explicit Updater(Services services, Options options = {}, QObject* parent = nullptr);
    ~Updater() override;

    const State& state() const { return state_; }
    const std::optional<Release>& available() const { return available_; }
    const AppVersion& current() const { return current_; }
    const UpdateSettings& settings() const { return settings_; }
    std::optional<double> lastChecked() const;

    void setOnFound(std::function<void(bool userAsked)> onFound) override { onFound_ = std::move(onFound); }
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }

    void check(bool userInitiated) override;
    void startAutomaticChecks() override;
    void stopAutomaticChecks() override;

    void skip(const Release& release);
    void remindLater();

    // Downloads, unpacks and verifies the release, starts the swap script and quits. `into` replaces the running
    // installation as the destination (no checks). Refused while a check, download or install runs.
    void install(const Release& release, std::optional<std::filesystem::path> into = std::nullopt);
    // Where one install keeps its files: the downloaded archive in a private folder under the temporary folder,
    // the unpacked release in a private folder beside the destination (so the swap only renames). Empty paths
    // were not made.
    struct Staging {
        std::filesystem::path download;
        std::filesystem::path unpacked;
    };
    // The verified new installation folder, unpacked into a fresh private folder inside `beside`, or the error.
    using Prepared = std::function<void(UpdateResult<std::filesystem::path> bundle, Staging staging)>;
    void prepare(const Release& release, const std::filesystem::path& beside, Prepared done);

Q_SIGNALS:
    void stateChanged();
    void availableChanged();

private:
    void setState(State state);
    void setAvailable(std::optional<Release> release);
    void finishCheck(UpdateResult<Release> outcome, bool userInitiated);
    void tick();
    // In the background: copies a local archive when `copyFrom` names one, unpacks and verifies.
    void unpackAndVerify(std::filesystem::path archive, Staging staging, std::optional<std::filesystem::path> copyFrom,
                         Prepared done);
    void failInstall(const UpdateError& error, const Staging& staging);
    double now() const { return wallClock_(); }
    Scheduler& checkTimers();
    void reportFailedSwap() const;

    Scheduler& scheduler_;
    Scheduler* checkTimers_;
    std::unique_ptr<Scheduler> ownCheckTimers_;
    Background& background_;
    UserDefaults& defaults_;
    std::function<double()> wallClock_;
    std::unique_ptr<HttpsClient> client_;
    AppVersion current_;
    UpdateSettings settings_;
    Limits limits_;
    std::string noTempDir_;         // why there is no usable temporary folder
    std::filesystem::path tempDir_; // empty: none usable, so nothing installs
    pid_t processID_;
    std::filesystem::path swapLog_;
    UpdateInstaller::FileIdentity identity_;
    std::function<void()> quit_;
    std::function<void(bool)> onFound_;

    State state_;
    std::optional<Release> available_;
    Scheduler::TimerID timer_ = 0;
    std::vector<Scheduler::TimerID> firstTicks_;
    // Background work hands its result back only while this lives.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace pelmix
