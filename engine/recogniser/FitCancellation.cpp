/*
 * Keeps one cancellation flag pointer per thread; nested scopes save and restore it, so they must
 * end in reverse order of creation.
 */
#include "engine/recogniser/FitCancellation.h"

namespace pelmix {
namespace {

thread_local const std::atomic<bool>* current = nullptr;

} // namespace

FitCancellationScope::FitCancellationScope(const std::atomic<bool>* cancel) : previous_(current) {
    current = cancel;
}

FitCancellationScope::~FitCancellationScope() {
    current = previous_;
}

bool fitCancelled() {
    return current && current->load(std::memory_order_relaxed);
}

} // namespace pelmix
