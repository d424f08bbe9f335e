// A small tmpfs mounted over a folder for the scope (mount(2) needs root): filled to the last byte, so every write
// fails with "No space left on device", and emptied again to make room.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace pelmix::test {

class SmallDisk {
public:
    // Mounts `bytes` of tmpfs over `folder` (which must exist); mounted() says whether it worked.
    SmallDisk(const std::filesystem::path& folder, std::size_t bytes);
    ~SmallDisk(); // unmounts, with whatever was written there
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Why the mount failed.
    const std::string& error() const { return error_; }
    // Takes every free byte with a file of its own.
    void fill();
    // Removes that file.
    void makeRoom();

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string error_;
};

} // namespace pelmix::test
