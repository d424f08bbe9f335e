// Runs one of the developer programs with arguments and collects its exit code, output lines and error text.
#pragma once

#include "fakes/TempDir.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace pelmix::test {

struct ToolRun {
    int exitCode = -1;
    std::vector<std::string> lines; // standard output
    std::string errors;             // standard error
};

// `dir` holds the captured standard error.
inline ToolRun runTool(const std::string& program, const TempDir& dir, const std::string& arguments) {
    const std::string command = program + " " + arguments + " 2>" + (dir / "stderr.txt").string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ToolRun run;
    if (!pipe)
        return run;
    std::string out;
    char buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        run.lines.push_back(line);
    run.errors = readText(dir / "stderr.txt");
    return run;
}

} // namespace pelmix::test
