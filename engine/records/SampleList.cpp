/*
 * Changes a list whose blocks, and the samples in them, may also belong to its copies. Writes into
 * a block go through ownBlock, which swaps a shared block for a private one first; edit then does
 * the same for the sample. Erasing builds a new list from the kept pointers, and clearing drops
 * only this list's hold on its blocks.
 */
#include "engine/records/SampleList.h"

#include "engine/records/TapSample.h"

#include <atomic>

namespace pelmix {
namespace {

// Whether no other list holds `shared`. The acquire fence orders this list's writes after everything another
// thread did with it before letting go of its copy.
template <class T> bool unshared(const std::shared_ptr<T>& shared) {
    if (shared.use_count() != 1)
        return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

} // namespace

SampleList::SampleList(std::initializer_list<TapSample> samples) {
    for (const TapSample& sample : samples)
        push_back(sample);
}

void SampleList::push_back(TapSample sample) {
    append(std::make_shared<TapSample>(std::move(sample)));
}

void SampleList::append(std::shared_ptr<TapSample> sample) {
    if (blocks_.empty() || blocks_.back()->size() == kBlock) {
        blocks_.push_back(std::make_shared<Block>());
        blocks_.back()->reserve(kBlock);
    }
    ownBlock(blocks_.size() - 1).push_back(std::move(sample));
    ++size_;
}

SampleList::Block& SampleList::ownBlock(std::size_t b) {
    if (!unshared(blocks_[b])) {
        auto copy = std::make_shared<Block>();
        // Reserved before the assignment, which keeps the capacity, so appends up to 64 samples
        // don't reallocate.
        copy->reserve(kBlock);
        *copy = *blocks_[b];
        blocks_[b] = std::move(copy);
    }
    return *blocks_[b];
}

void SampleList::clear() {
    blocks_.clear();
    size_ = 0;
}

TapSample& SampleList::edit(std::size_t i) {
    // Sample 130 is slot 2 of block 2. The block comes first: copying it raises its samples'
    // counts, so the check below sees them as shared.
    std::shared_ptr<TapSample>& sample = ownBlock(i / kBlock)[i % kBlock];
    if (!unshared(sample))
        sample = std::make_shared<TapSample>(*sample);
    return *sample;
}

void SampleList::erase(std::size_t first, std::size_t last) {
    std::size_t at = 0;
    eraseIf([&](const TapSample&) {
        const bool inside = at >= first && at < last;
        ++at;
        return inside;
    });
}

bool SampleList::operator==(const SampleList& other) const {
    if (size_ != other.size_)
        return false;
    // A sample shared by both lists is equal by address alone, even if it holds NaN.
    for (std::size_t i = 0; i < size_; ++i)
        if (&(*this)[i] != &other[i] && !((*this)[i] == other[i]))
            return false;
    return true;
}

} // namespace pelmix
