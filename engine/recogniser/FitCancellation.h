// The cancellation a fit checks between its optimiser steps, so one long fit of a large dataset does not hold up
// the end of a training that was cancelled. It is set per thread for a scope (the evaluation sets it on each of its
// worker threads); a fit cut short leaves weights that only a caller who drops the result may see.
#pragma once

#include <atomic>

namespace pelmix {

class FitCancellationScope {
public:
    // Fits on this thread stop at their next step once `cancel` (when given) is set; the scope before comes back
    // at the end of this one.
    explicit FitCancellationScope(const std::atomic<bool>* cancel);
    ~FitCancellationScope();
    FitCancellationScope(const FitCancellationScope&) = delete;
    FitCancellationScope& operator=(const FitCancellationScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// Whether the fit running on this thread was cancelled.
bool fitCancelled();

} // namespace pelmix
