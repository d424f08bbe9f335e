// Starting the whole program for the New Note cases under a compositor.
#pragma once

#include "bench/SyntheticTaps.h"
#include "e2e/Program.h"
#include "engine/records/Store.h"

#include <filesystem>

namespace pelmix::e2e {

// Starts `binary` (empty: the build's own) trained, with New Note on zone z0 and its test hooks listening.
inline bool startWithANewNoteZone(Program& program, const std::filesystem::path& binary = {}) {
    AppConfig config;
    config.actions = {{"z0", {ActionKind::newNote}}};
    Store(program.dataDir()).save(config);
    Store(program.dataDir()).save(synthetic::dataset(Grid{2, 2}, 8, 6));
    return program.start({.arguments = {"--test-hooks"},
                          .scene = restingScene(90),
                          .environment = {{"QT_QPA_PLATFORM", ""}},
                          .binary = binary}) &&
           program.waitForStatus([](const Json& s) { return s.value("trained", false); }, 60) && program.waitForHooks();
}

} // namespace pelmix::e2e
