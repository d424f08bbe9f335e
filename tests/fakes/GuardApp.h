// The application object of the Privacy Guard and overlay suites: each suite makes its own (other suites of its
// executable make theirs) and deletes it at its end, so only one exists at a time.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace pelmix::test {

class GuardApp {
public:
    // `platform` as QT_QPA_PLATFORM takes it ("offscreen:configfile=…", "xcb").
    explicit GuardApp(const std::string& platform) {
        qputenv("QT_QPA_PLATFORM", platform.c_str());
        if (!std::getenv("XDG_RUNTIME_DIR")) {
            const auto dir =
                std::filesystem::temp_directory_path() / ("pelmix-actions-tests-" + std::to_string(getuid()));
            std::filesystem::create_directories(dir);
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
            qputenv("XDG_RUNTIME_DIR", dir.string().c_str());
        }
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }

private:
    int argc_ = 1;
    char name_[24] = "pelmix_guard_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

} // namespace pelmix::test
