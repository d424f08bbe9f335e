// Records what the media and volume actions asked of the media players and the sound output.
#pragma once

#include "platform/media/MediaPlayers.h"
#include "platform/media/SoundOutput.h"

#include <memory>
#include <vector>

namespace pelmix::test {

class FakeMediaPlayers final : public MediaPlayers {
public:
    struct State {
        std::vector<PlayerState> players;
        std::vector<PlayerCommand> sent; // what reached a player
    };
    explicit FakeMediaPlayers(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::vector<PlayerState> players() const override { return state_->players; }
    // As the real one: nothing is sent while no player runs.
    bool send(PlayerCommand command) override {
        if (!choosePlayer(state_->players))
            return false;
        state_->sent.push_back(command);
        return true;
    }

private:
    std::shared_ptr<State> state_;
};

class FakeSoundOutput final : public SoundOutput {
public:
    struct State {
        Result result = Result::sent;
        std::vector<VolumeChange> changes; // what was sent to the server
    };
    explicit FakeSoundOutput(std::shared_ptr<State> state) : state_(std::move(state)) {}

    Result change(VolumeChange change) override {
        if (state_->result == Result::sent)
            state_->changes.push_back(change);
        return state_->result;
    }

private:
    std::shared_ptr<State> state_;
};

} // namespace pelmix::test
