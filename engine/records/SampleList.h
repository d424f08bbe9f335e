// A dataset's samples in recording order, shared between copies and never changed in place while shared: a copy
// costs one pointer per 64 samples, so the application can hand a snapshot of thousands of taps to a background
// save at once, while its own list goes on changing. A change copies only what it touches: appending copies the
// last block's pointers, editing one sample copies that sample.
#pragma once

#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace pelmix {

struct TapSample;

class SampleList {
public:
    using value_type = TapSample;
    using size_type = std::size_t;

    // Read-only, random access.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = TapSample;
        using difference_type = std::ptrdiff_t;
        using pointer = const TapSample*;
        using reference = const TapSample&;

        const_iterator() = default;
        const_iterator(const SampleList* list, std::size_t index) : list_(list), index_(index) {}

        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &(*list_)[index_]; }
        reference operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() { return ++index_, *this; }
        const_iterator operator++(int) { return {list_, index_++}; }
        const_iterator& operator--() { return --index_, *this; }
        const_iterator operator--(int) { return {list_, index_--}; }
        const_iterator& operator+=(difference_type n) { return index_ += static_cast<std::size_t>(n), *this; }
        const_iterator& operator-=(difference_type n) { return index_ -= static_cast<std::size_t>(n), *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }
        auto operator<=>(const const_iterator& other) const { return index_ <=> other.index_; }

    private:
        const SampleList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;

    SampleList() = default;
    SampleList(std::initializer_list<TapSample> samples);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const TapSample& operator[](std::size_t i) const { return *(*blocks_[i / kBlock])[i % kBlock]; }
    const TapSample& front() const { return (*this)[0]; }
    const TapSample& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    void push_back(TapSample sample);
    void reserve(std::size_t) {}
    void clear();
    // The sample at `i` to change in place; a sample another list shares is copied first.
    TapSample& edit(std::size_t i);
    // Removes the samples `remove` holds for, keeping the others in order; how many went.
    template <class Predicate> std::size_t eraseIf(Predicate remove) {
        SampleList kept;
        for (std::size_t b = 0; b < blocks_.size(); ++b)
            for (const auto& sample : *blocks_[b])
                if (!remove(static_cast<const TapSample&>(*sample)))
                    kept.append(sample);
        const std::size_t removed = size_ - kept.size_;
        *this = std::move(kept);
        return removed;
    }
    // Removes the samples at positions first … last − 1.
    void erase(std::size_t first, std::size_t last);

    bool operator==(const SampleList& other) const;

private:
    static constexpr std::size_t kBlock = 64;
    // A block is full except the last; blocks and samples are changed only while no other list shares them.
    using Block = std::vector<std::shared_ptr<TapSample>>;

    void append(std::shared_ptr<TapSample> sample);
    Block& ownBlock(std::size_t b);

    std::vector<std::shared_ptr<Block>> blocks_;
    std::size_t size_ = 0;
};

} // namespace pelmix
