// Makes and checks releases in the updater's format, with the updater's own code:
//   pelmix-release keygen SECRET_FILE
//   pelmix-release package APP_FOLDER --key SECRET_FILE --out FOLDER
//   pelmix-release verify ARCHIVE [--public-key HEX]   (without one: this build's release key)
//   pelmix-release check FEED_URL --current VERSION [--web-host HOST] [--ca CERT_FILE]
#include "updater/BundleSignature.h"
#include "updater/ReleaseArchive.h"
#include "updater/Updater.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pelmix;

namespace {

// Standard output stays free for results because this text goes to standard error. Exit code 2
// marks a wrong command line; a command that started and failed gives 1.
int usage() {
    std::cerr << "usage: pelmix-release keygen SECRET_FILE\n"
                 "       pelmix-release package APP_FOLDER --key SECRET_FILE --out FOLDER\n"
                 "       pelmix-release verify ARCHIVE [--public-key HEX]\n"
                 "       pelmix-release check FEED_URL --current VERSION [--web-host HOST] [--ca CERT_FILE]\n";
    return 2;
}

// One positional argument followed by "--name value" options, each of them known.
bool parse(int argc, char** argv, std::string& positional, std::map<std::string, std::string>& options,
           std::initializer_list<const char*> known) {
    // argv[2] is read below, so a command with nothing after it is refused first.
    if (argc < 3)
        return false;
    positional = argv[2];
    // Names sit at odd positions from argv[3] on. With "package APP --key K --out F", argc is 7
    // and i takes the values 3 and 5.
    for (int i = 3; i < argc; i += 2) {
        // A name without a value, or one outside the known list, refuses the whole command line.
        // One side is made a std::string because comparing two char pointers would compare
        // addresses, not text.
        if (i + 1 >= argc ||
            std::none_of(known.begin(), known.end(), [&](const char* k) { return argv[i] == std::string(k); }))
            return false;
        // A name given twice keeps its last value. Options that a command can't do without are
        // tested by package and check, not here.
        options[argv[i]] = argv[i + 1];
    }
    return true;
}

int fail(const std::string& message) {
    std::cerr << "pelmix-release: " << message << "\n";
    return 1;
}

// The secret key goes only into the file; the public key is what gets printed, and only once the
// secret has been written in full.
int keygen(const std::string& file) {
    const auto pair = BundleSignature::generateKeyPair();
    if (pair.secretHex.empty())
        return fail("libsodium could not start");
    // O_EXCL makes this fail if the file exists, so an earlier key is never overwritten. The mode
    // is set at creation, so the file is at no moment open to other users.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("can't create " + file + ": " + std::strerror(errno));
    // package reads the key with getline, which drops this newline again.
    const std::string text = pair.secretHex + "\n";
    // A short write counts as a failure just like -1, since part of a key is of no use.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written)
        return fail("can't write " + file);
    std::cout << pair.publicHex << std::endl;
    return 0;
}

// Signs the folder in place and then archives it. The order matters: the manifest and signature
// have to be in the folder before the archive is written from it.
int package(const fs::path& app, const std::map<std::string, std::string>& options) {
    if (!options.count("--key") || !options.count("--out"))
        return usage();
    // A path ending in a slash has an empty filename, so "Pelmix.app/" is refused too.
    if (app.filename() != "Pelmix.app")
        return fail(app.string() + " is not a folder named Pelmix.app");
    // The archive is named for the machine the folder was built for, which the signed Info.json states.
    std::ifstream infoFile(app / "Info.json");
    // With exceptions turned off, a missing or malformed file yields a discarded value, which the
    // is_object test below turns away.
    const auto info = nlohmann::json::parse(infoFile, nullptr, false);
    // The tests run from left to right: the key must be known to exist before the const operator[]
    // may read it, and to be a string before get.
    if (!info.is_object() || !info.contains("machine") || !info["machine"].is_string() ||
        info["machine"].get<std::string>().empty())
        return fail((app / "Info.json").string() + " names no machine (\"machine\": \"x86_64\", as uname -m gives it)");
    std::ifstream keyFile(options.at("--key"));
    std::string secret;
    // Only the first line of the key file is used.
    if (!std::getline(keyFile, secret))
        return fail("can't read " + options.at("--key"));
    std::error_code ec;
    // What an earlier signing left behind is removed first. The files are absent on a first run,
    // which is no error for remove, and the error code overload keeps other failures from
    // throwing.
    fs::remove(app / BundleSignature::kManifest, ec);
    fs::remove(app / BundleSignature::kSignature, ec);
    if (const auto error = BundleSignature::sign(app, secret))
        return fail(*error);
    const fs::path archive = fs::path(options.at("--out")) / Release::assetName(info["machine"].get<std::string>());
    // Clears the way for a new archive of the same name from an earlier run.
    fs::remove(archive, ec);
    if (const auto error = ReleaseArchive::write(app, archive))
        return fail(*error);
    std::cout << fs::absolute(archive).string() << std::endl;
    return 0;
}

// Takes the archive through the installer's own unpack and verify steps and prints one JSON
// object. Trouble with the temporary folder goes through fail instead, with a message and no JSON.
int verify(const fs::path& archive, const std::map<std::string, std::string>& options) {
    const std::string key =
        options.count("--public-key") ? options.at("--public-key") : UpdateSettings::deployment().publicKey;
    if (key.empty()) {
        std::cout << nlohmann::json{{"valid", false},
                                    {"version", nullptr},
                                    {"error", "This build has no release key, so it can't install updates. Download "
                                              "the new version from the releases page."}}
                         .dump()
                  << std::endl;
        return 1;
    }
    std::error_code tmpError;
    // Held as a std::string because mkdtemp replaces the six X characters in place and needs a
    // writable buffer.
    std::string folder = (fs::temp_directory_path(tmpError) / "pelmix-verify-XXXXXX").string();
    if (tmpError)
        return fail("no temporary folder: " + tmpError.message());
    if (!::mkdtemp(folder.data()))
        return fail(std::string("can't make a private folder: ") + std::strerror(errno));
    nlohmann::json out;
    auto bundle = UpdateInstaller::unpack(archive, fs::path(folder) / "staged");
    // A bundle that didn't unpack has no value to read, so its own error is carried on instead.
    std::optional<UpdateError> error =
        bundle.ok() ? UpdateInstaller::verify(bundle.value(), key, UpdateSettings::deployment().bundleID)
                    : bundle.error();
    std::optional<AppVersion> version;
    // The version is read only from a bundle that passed verification. One without a readable
    // version becomes an error here, so "version" is null exactly when "valid" is false.
    if (!error && !(version = UpdateInstaller::version(bundle.value())))
        error = UpdateError::notNewer("unknown");
    out["valid"] = !error;
    out["version"] = version ? nlohmann::json(version->description()) : nlohmann::json(nullptr);
    if (error)
        out["error"] = error->errorDescription();
    std::error_code ec;
    // Runs on success and on failure alike. A folder that can't be removed doesn't change the
    // result.
    fs::remove_all(folder, ec);
    std::cout << out.dump() << std::endl;
    return error ? 1 : 0;
}

// Runs one update check with a real Updater inside a Qt event loop, then turns the state it ended
// in into JSON and an exit code.
int check(int argc, char** argv, const std::string& feed, const std::map<std::string, std::string>& options) {
    if (!options.count("--current"))
        return usage();
    const auto current = AppVersion::parse(options.at("--current"));
    if (!current)
        return fail("not a version: " + options.at("--current"));
    // The event loop below needs the application object, so it is made before the updater and
    // outlives it, as do the scheduler, background and defaults that the updater is given.
    QCoreApplication app(argc, argv);
    auto scheduler = makeMainScheduler();
    auto background = makeBackground();
    MemoryDefaults defaults;
    UpdaterOptions settings;
    settings.current = current;
    settings.settings = UpdateSettings::deployment();
    // The deployment settings are the base; the feed is always replaced, the web host only when
    // asked.
    settings.settings->feed = feed;
    if (options.count("--web-host"))
        settings.settings->webHost = options.at("--web-host");
    if (options.count("--ca"))
        settings.caFile = options.at("--ca");
    Updater updater({.scheduler = *scheduler, .background = *background, .defaults = defaults}, settings);
    // Leaves the event loop at the first state other than checking, whether that is a result or a
    // failure.
    QObject::connect(&updater, &Updater::stateChanged, &app, [&] {
        if (updater.state().kind != Updater::State::Kind::checking)
            app.quit();
    });
    updater.check(true);
    app.exec();
    nlohmann::json out;
    switch (updater.state().kind) {
    case Updater::State::Kind::upToDate:
        out["state"] = "upToDate";
        break;
    case Updater::State::Kind::available:
        out["state"] = "available";
        // available() is dereferenced only in this state.
        out["version"] = updater.available()->version.description();
        break;
    // Every state not listed above counts as a failure and is reported with its message.
    default:
        out["state"] = "failed";
        out["error"] = updater.state().message;
    }
    std::cout << out.dump() << std::endl;
    return out["state"] == "failed" ? 1 : 0;
}

} // namespace

// Picks the command. Each condition tests the name before it calls parse, so parse fills the
// shared variables for one command at most, and a refused command line falls through to the usage
// text.
int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    std::string positional;
    std::map<std::string, std::string> options;
    // keygen takes exactly one argument and no options, so it doesn't go through parse.
    if (command == "keygen" && argc == 3)
        return keygen(argv[2]);
    if (command == "package" && parse(argc, argv, positional, options, {"--key", "--out"}))
        return package(positional, options);
    if (command == "verify" && parse(argc, argv, positional, options, {"--public-key"}))
        return verify(positional, options);
    if (command == "check" && parse(argc, argv, positional, options, {"--current", "--web-host", "--ca"}))
        return check(argc, argv, positional, options);
    return usage();
}
