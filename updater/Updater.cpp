/*
 * Looks for a newer release by timer or on request, and installs one by way of a staged copy.
 * check() fetches the feed, and finishCheck() turns the answer into a state, an available release
 * and, unless the offer is held back, a call of onFound_. install() goes through prepare(), which
 * obtains the archive, and unpackAndVerify(), which works in the background and posts its result
 * back through the scheduler; then the swap is launched and the program is asked to quit. state_
 * ties both paths together: neither begins while it is checking, downloading or installing. A
 * failed install ends in failInstall(), which removes the folders made for it.
 */
#include "updater/Updater.h"

#include "engine/Log.h"
#include "updater/BootClockScheduler.h"

#include <QCoreApplication>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmix {
namespace fs = std::filesystem;
namespace {

double systemNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The quit is queued, so the callback that asked for it returns before the application starts to
// shut down. Without an application object nothing happens.
void quitApplication() {
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

std::optional<fs::path> localFile(const std::string& address) {
    const QUrl url(QString::fromStdString(address));
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    return fs::path(url.toLocalFile().toStdString());
}

// Copies at most `maxBytes` of a regular file into a new file; an error text when it cannot.
std::optional<std::string> copyCapped(const fs::path& from, const fs::path& to, std::uint64_t maxBytes) {
    std::error_code ec;
    if (!fs::is_regular_file(from, ec))
        return from.string() + " is not a file";
    // file_size returns the largest possible value when it fails, so a file whose size can't be
    // read is refused as well.
    if (fs::file_size(from, ec) > maxBytes || ec)
        return from.string() + " is larger than " + std::to_string(maxBytes) + " bytes";
    // Without copy options an existing target is an error, so nothing is overwritten.
    if (!fs::copy_file(from, to, ec))
        return ec.message();
    return std::nullopt;
}

// The system's temporary folder ($TMPDIR, else /tmp) when it is a folder; else /tmp when that is one; else none.
// Never throws: a TMPDIR that names a missing folder must not end the program.
fs::path usableTempDir(std::string& why) {
    std::error_code ec;
    const fs::path named = fs::temp_directory_path(ec);
    if (!ec)
        return named;
    // The reason is filled in even when /tmp then serves, so callers must test the returned path
    // for emptiness, not this text.
    why = ec.message();
    const char* tmpdir = std::getenv("TMPDIR");
    const fs::path fallback = "/tmp";
    if (fs::is_directory(fallback, ec)) {
        Log::app().error("The temporary folder %{public}s isn't usable (%{public}s): updates are downloaded to /tmp",
                         std::string(tmpdir ? tmpdir : ""), why);
        return fallback;
    }
    Log::app().error("No usable temporary folder (%{public}s): updates can't be installed", why);
    return {};
}

const std::string kNoReleaseKey = "This build has no release key, so it can't install updates. Download the new "
                                  "version from the releases page.";

} // namespace

HttpsOptions Updater::httpsOptions(std::string caFile) {
    HttpsOptions options;
    options.headers = {{"User-Agent", "Pelmix-Updater"}, {"Accept", "application/vnd.github+json"}};
    options.transferTimeout = 30;
    options.caFile = std::move(caFile);
    return options;
}

// noTempDir_ has to stay declared before tempDir_, because usableTempDir() writes the reason into
// it while tempDir_ is being initialised. In the other order it would write to a string not yet
// constructed.
Updater::Updater(Services services, Options options, QObject* parent)
    : QObject(parent), scheduler_(services.scheduler), checkTimers_(services.checkTimers),
      background_(services.background), defaults_(services.defaults),
      wallClock_(services.wallClock ? std::move(services.wallClock) : systemNow),
      client_(services.client ? std::move(services.client) : makeHttpsClient(httpsOptions(options.caFile))),
      current_(options.current ? *options.current : AppVersion::current()),
      settings_(options.settings ? *options.settings : UpdateSettings::deployment()), limits_(options.limits),
      noTempDir_(), tempDir_(options.tempDir.empty() ? usableTempDir(noTempDir_) : options.tempDir),
      processID_(options.processID ? options.processID : ::getpid()), swapLog_(std::move(options.swapLog)),
      identity_(options.identity ? *options.identity : UpdateInstaller::FileIdentity::ofThisProcess()),
      quit_(options.quit ? std::move(options.quit) : quitApplication) {
    reportFailedSwap();
}

// The swap runs after this process has quit; what it could not do waits in its log for the next start.
void Updater::reportFailedSwap() const {
    std::error_code ec;
    if (swapLog_.empty() || !fs::is_regular_file(swapLog_, ec))
        return;
    std::ifstream in(swapLog_);
    std::string line;
    // Bounds what a damaged or huge log can add to the application's log: 20 lines of at most 1000
    // characters each.
    for (int lines = 0; lines < 20 && std::getline(in, line); ++lines)
        if (!line.empty())
            Log::app().error("Update failed: %{public}s", line.substr(0, 1000));
    in.close();
    // Removed once reported, so the same failure isn't logged again at the next start.
    fs::remove(swapLog_, ec);
}

// Makes the updater's own timers on first use when none were handed in. checkTimers_ stays null
// until then, and ownCheckTimers_ holds the object it points to.
Scheduler& Updater::checkTimers() {
    if (!checkTimers_) {
        ownCheckTimers_ = makeBootClockScheduler(scheduler_);
        checkTimers_ = ownCheckTimers_.get();
    }
    return *checkTimers_;
}

// checkTimers_ may still be null here. That does no harm, since timer_ and firstTicks_ are filled
// only through checkTimers(), which sets the pointer first.
Updater::~Updater() {
    stopAutomaticChecks();
    for (const auto id : firstTicks_)
        checkTimers_->cancel(id);
}

std::optional<double> Updater::lastChecked() const {
    return defaults_.date(kLastChecked);
}

// The new value is stored before the signal, so a slot that reads state() sees it. An equal state,
// message included, emits nothing.
void Updater::setState(State state) {
    if (state == state_)
        return;
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

// Finding the same release again at a later check emits no second signal.
void Updater::setAvailable(std::optional<Release> release) {
    if (release == available_)
        return;
    available_ = std::move(release);
    Q_EMIT availableChanged();
}

// The state changes to checking before the request goes out, so a second call made meanwhile
// returns at once.
void Updater::check(bool userInitiated) {
    using Kind = State::Kind;
    if (state_.kind == Kind::checking || state_.kind == Kind::downloading || state_.kind == Kind::installing)
        return;
    setState({Kind::checking, {}});
    client_->get(
        settings_.feed, {limits_.feedBytes, limits_.feedDeadline}, [this, userInitiated](HttpsClient::Outcome outcome) {
            if (!outcome.answer)
                return finishCheck(UpdateError::network(outcome.error), userInitiated);
            // A local file has no status.
            if (const auto status = outcome.answer->status; status && *status != 200)
                return finishCheck(UpdateError::network(*status == 404 ? std::string("no release published yet")
                                                                       : "GitHub answered " + std::to_string(*status)),
                                   userInitiated);
            finishCheck(Release::parse(outcome.answer->body, settings_), userInitiated);
        });
}

// Failures leave available_ as it was. Only a check the user asked for shows its error; an
// automatic one logs it and goes back to idle.
void Updater::finishCheck(UpdateResult<Release> outcome, bool userInitiated) {
    using Kind = State::Kind;
    if (!outcome.ok()) {
        const std::string message = outcome.error().errorDescription();
        Log::app().error("Update check failed: %{public}s", message);
        setState(userInitiated ? State::failed(message) : State{Kind::idle, {}});
        return;
    }
    // Recorded only after the feed was fetched and parsed. A failed check leaves the old date, so
    // the next hourly tick tries again instead of waiting a day.
    defaults_.setDate(kLastChecked, now());
    const Release release = std::move(outcome.value());
    // Equal versions count as up to date, and an offer published earlier is withdrawn.
    if (!(current_ < release.version)) {
        setAvailable(std::nullopt);
        setState({Kind::upToDate, {}});
        return;
    }
    // The release is set before the state, so whoever reacts to the available state can already
    // read it.
    setAvailable(release);
    setState({Kind::available, {}});
    // Skipping and snoozing hold back only the offers of automatic checks.
    if (defaults_.string(kSkippedVersion) == release.version.description()) {
        if (userInitiated && onFound_)
            onFound_(true);
        return;
    }
    // With a snooze until 90000, an automatic check at 86400 stays silent and one at 90000 makes
    // the offer again. The state says available in both cases.
    if (const auto until = defaults_.date(kSnoozedUntil); until && *until > now() && !userInitiated)
        return;
    if (onFound_)
        onFound_(userInitiated);
}

void Updater::tick() {
    const auto last = lastChecked();
    // With the last success at 0, the tick at 82800 (23 hours) is skipped and the one at 86400
    // checks. With no recorded check the first tick goes ahead.
    if (last && now() - *last < interval)
        return;
    check(false);
}

void Updater::startAutomaticChecks() {
    // Ends a schedule already running, so that calling this twice doesn't leave two hourly timers.
    stopAutomaticChecks();
    timer_ = checkTimers().every(tickEvery, [this] { tick(); });
    // The first look comes sooner; it does nothing once the schedule has been stopped.
    firstTicks_.push_back(checkTimers().after(firstTickAfter, [this] {
        // Every entry has the same delay, so the oldest fires first and is the one at the front.
        // Its ID is dropped so that the destructor cancels only timers still pending.
        firstTicks_.erase(firstTicks_.begin());
        if (timer_)
            tick();
    }));
}

void Updater::stopAutomaticChecks() {
    if (timer_)
        checkTimers_->cancel(timer_);
    // Zero is also what a pending first tick looks at to see that the schedule was stopped; that
    // timer itself isn't cancelled here.
    timer_ = 0;
}

// One version is remembered at a time: skipping another replaces it. finishCheck() compares this
// same text, so both sides must use description().
void Updater::skip(const Release& release) {
    defaults_.set(kSkippedVersion, release.version.description());
}

void Updater::remindLater() {
    defaults_.setDate(kSnoozedUntil, now() + interval);
}

void Updater::install(const Release& release, std::optional<fs::path> into) {
    using Kind = State::Kind;
    if (state_.kind == Kind::downloading || state_.kind == Kind::installing || state_.kind == Kind::checking)
        return;
    setState({Kind::downloading, {}});
    // Without the deployment's own key nothing can be verified; the failure offers the releases page.
    if (settings_.publicKey.empty())
        return failInstall(UpdateError::cantReplace(kNoReleaseKey), {});
    if (tempDir_.empty())
        return failInstall(
            UpdateError::cantReplace("Pelmix has no temporary folder to download the update to (" + noTempDir_ + ")."),
            {});
    fs::path dest;
    if (into) {
        dest = *into;
    } else {
        auto found = UpdateInstaller::destination(UpdateInstaller::runningBundle());
        if (!found.ok())
            return failInstall(found.error(), {});
        dest = found.value();
    }
    // Staging goes into the destination's parent folder, which lets the swap work by renaming. The
    // version and dest are captured by value because the callback runs after this call has
    // returned, when `release` may be gone.
    prepare(release, dest.parent_path(),
            [this, version = release.version, dest](UpdateResult<fs::path> bundle, Staging staging) {
                if (!bundle.ok())
                    return failInstall(bundle.error(), staging);
                // Once this process quits nobody can tell the user, so what the renames need is checked now.
                if (const auto problem = UpdateInstaller::swapProblem(bundle.value(), dest, identity_))
                    return failInstall(*problem, staging);
                setState({State::Kind::installing, {}});
                // From here the state stays installing until the process ends, unless the launch
                // fails, so no check or second install can begin while the swap waits for the
                // process to go.
                const auto child = UpdateInstaller::launchSwap(bundle.value(), dest, processID_, true, swapLog_);
                if (!child.ok())
                    return failInstall(child.error(), staging);
                Log::app().notice("Installing Pelmix %{public}s and relaunching", version.description());
                quit_();
            });
}

void Updater::prepare(const Release& release, const fs::path& beside, Prepared done) {
    // One ID names both folders of an install, so they can be matched and two installs don't
    // collide.
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const fs::path folder = tempDir_ / ("Pelmix-update-" + id);
    std::error_code ec;
    // The error is not looked at here: if the parent is still absent, the mkdir below fails and
    // reports why.
    fs::create_directories(tempDir_, ec);
    // Private to this user, and new: never an existing folder someone else prepared.
    if (::mkdir(folder.c_str(), 0700) != 0)
        return done(UpdateError::cantReplace(std::strerror(errno)), {});
    // Made by the extraction, which refuses a folder that already exists.
    const Staging staging{folder, beside / (".Pelmix-update-" + id)};
    const fs::path archive = folder / Release::assetName();
    if (const auto source = localFile(release.download))
        return unpackAndVerify(archive, staging, *source, std::move(done));
    client_->download(release.download, archive, {limits_.downloadBytes, limits_.downloadDeadline},
                      [this, archive, staging, done = std::move(done)](HttpsClient::Outcome outcome) mutable {
                          // Only the download folder is reported on these failures, since nothing
                          // has been unpacked yet.
                          if (!outcome.answer)
                              return done(UpdateError::network(outcome.error), {staging.download, {}});
                          if (outcome.answer->status && *outcome.answer->status != 200)
                              return done(
                                  UpdateError::network("download answered " + std::to_string(*outcome.answer->status)),
                                  {staging.download, {}});
                          unpackAndVerify(archive, staging, std::nullopt, std::move(done));
                      });
}

void Updater::unpackAndVerify(fs::path archive, Staging staging, std::optional<fs::path> copyFrom, Prepared done) {
    // The job gets copies of all it needs and never touches the updater itself, which may be
    // destroyed while it runs.
    background_.run([scheduler = &scheduler_, alive = std::weak_ptr<int>(alive_), archive, staging, copyFrom,
                     done = std::move(done), limits = limits_, key = settings_.publicKey, id = settings_.bundleID,
                     current = current_]() {
        // Each way out of the job goes through here. The unpacked folder is named only when this
        // job made it, because failInstall() deletes whatever it is given.
        auto finish = [scheduler, alive, done, staging](UpdateResult<fs::path> result, bool unpacked) {
            const Staging made{staging.download, unpacked ? staging.unpacked : fs::path()};
            scheduler->post([alive, done, made, result = std::move(result)] {
                // Looked at in the posted call, not in the background, because `done` may use the
                // updater and must not run after its end.
                if (alive.lock())
                    done(result, made);
            });
        };
        if (copyFrom)
            if (const auto error = copyCapped(*copyFrom, archive, limits.downloadBytes))
                return finish(UpdateError::cantReplace(*error), false);
        const fs::path beside = staging.unpacked.parent_path();
        if (::access(beside.c_str(), W_OK) != 0)
            return finish(UpdateError::cantReplace("Pelmix can't write to " + beside.string() +
                                                   ". Download the update from GitHub instead."),
                          false);
        // A folder that was there before is not ours to remove.
        std::error_code ec;
        // symlink_status doesn't follow links, so even a dangling link under that name counts as
        // already there.
        const bool existed = fs::exists(fs::symlink_status(staging.unpacked, ec));
        auto bundle = UpdateInstaller::unpack(archive, staging.unpacked, limits.unpack);
        if (!bundle.ok())
            return finish(bundle.error(), !existed);
        // The signature before the version, so an unsigned download never reports its version.
        if (const auto error = UpdateInstaller::verify(bundle.value(), key, id))
            return finish(*error, true);
        const auto version = UpdateInstaller::version(bundle.value());
        // The bundle's own version decides, not the one the feed announced. An equal, older or
        // unreadable version is refused.
        if (!version || !(current < *version))
            return finish(UpdateError::notNewer(version ? version->description() : "unknown"), true);
        // Once the swap has run, a program that cannot start here would leave the user with none.
        if (const auto error = UpdateInstaller::startProblem(bundle.value(), *version, limits.startDeadline))
            return finish(*error, true);
        finish(bundle, true);
    });
}

void Updater::failInstall(const UpdateError& error, const Staging& staging) {
    const std::string message = error.errorDescription();
    Log::app().error("Update failed: %{public}s", message);
    // Empty paths were never made and are passed over. Removal is best effort: its errors are
    // dropped so that the install's own error is the one shown.
    for (const fs::path& folder : {staging.download, staging.unpacked}) {
        std::error_code ec;
        if (!folder.empty())
            fs::remove_all(folder, ec);
    }
    // Set after the cleanup. The failed state blocks neither check() nor install(), so the user
    // can try again.
    setState(State::failed(message));
}

} // namespace pelmix
