// A file manager that records what it was asked to show and can report a failure.
#pragma once

#include "platform/desktop/FileManager.h"

#include <vector>

namespace pelmix::test {

class FakeFileManager final : public FileManager {
public:
    std::vector<std::filesystem::path> revealed;
    std::optional<std::string> failure; // what reveal() reports

    std::optional<std::string> reveal(const std::filesystem::path& path) override {
        revealed.push_back(path);
        return failure;
    }
};

} // namespace pelmix::test
