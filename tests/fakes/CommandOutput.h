// What a shell command prints (its error output dropped), for tests that drive a helper tool such as pactl.
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace pelmix::test {

inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        std::array<char, 256> buf{};
        while (std::fgets(buf.data(), static_cast<int>(buf.size()), p))
            out += buf.data();
        ::pclose(p);
    }
    return out;
}

} // namespace pelmix::test
