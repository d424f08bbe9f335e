// Trust that a test sets, recording prompts and opened settings pages.
#pragma once

#include "platform/desktop/Accessibility.h"

#include <memory>
#include <string>
#include <vector>

namespace pelmix::test {

class FakeAccessibility final : public AccessibilityTrust {
public:
    // Shared with the test, which can go on changing the answers and reading the counts after the
    // fake has been handed over.
    struct State {
        bool trusted = false;
        // Independent of `trusted`: setting one leaves the other as it was.
        std::string trustedState = "granted";
        // Counts trusted() calls; trustedState() does not add to it.
        int trustedQueries = 0;
        int prompts = 0;
        std::vector<std::string> opened;
    };

    explicit FakeAccessibility(std::shared_ptr<State> state) : state_(std::move(state)) {}

    bool trusted() override {
        ++state_->trustedQueries;
        return state_->trusted;
    }
    std::string trustedState() override { return state_->trustedState; }
    // Grants nothing: `trusted` changes when the test sets it.
    void prompt() override { ++state_->prompts; }
    void openSettings(const std::string& url) override { state_->opened.push_back(url); }

private:
    std::shared_ptr<State> state_;
};

} // namespace pelmix::test
