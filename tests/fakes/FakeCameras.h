// Camera use that a test sets; `sequence` answers the next questions in order, then `running` answers.
#pragma once

#include "platform/video/Cameras.h"

#include <deque>

namespace pelmix::test {

class FakeCameras final : public Cameras {
public:
    bool anyRunning() override {
        ++queries;
        if (!sequence.empty()) {
            const bool answer = sequence.front();
            sequence.pop_front();
            return answer;
        }
        return running;
    }

    bool running = false;
    std::deque<bool> sequence;
    int queries = 0;
};

} // namespace pelmix::test
