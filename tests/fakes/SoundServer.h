// The headless desktop's sound server, driven with pactl: pulseaudio, or PipeWire's PulseAudio server when the
// desktop was started with PELMIX_SOUND=pipewire.
#pragma once

#include "fakes/CommandOutput.h"

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace pelmix::test {

inline bool onPipeWire() {
    const char* sound = std::getenv("PELMIX_SOUND");
    return sound && std::string(sound) == "pipewire";
}

// Plugs in a microphone: a null source `name` with `channels` channels. Returns its module's id, which
// "pactl unload-module" takes to unplug it; empty when the server refused. PipeWire has no null source: a null
// sink of the source class is one.
inline std::string loadNullSource(const std::string& name, int channels = 2) {
    const std::string arguments = onPipeWire() ? "module-null-sink media.class=Audio/Source/Virtual sink_name="
                                               : "module-null-source source_name=";
    std::string id =
        commandOutput("pactl load-module " + arguments + name + " channels=" + std::to_string(channels));
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    return id;
}

// A sink's volume, one raw value a channel (65536 = 100 %) as pactl prints them; empty when there is no such sink.
inline std::vector<long> sinkVolumes(const std::string& name) {
    const std::string line = commandOutput("pactl get-sink-volume " + name);
    std::vector<long> out;
    static const std::regex value(R"(: (\d+) /)");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), value); it != std::sregex_iterator(); ++it)
        out.push_back(std::stol((*it)[1].str()));
    return out;
}

inline bool sinkMuted(const std::string& name) {
    return commandOutput("pactl get-sink-mute " + name).find("yes") != std::string::npos;
}

} // namespace pelmix::test
