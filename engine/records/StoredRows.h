// A sensor window as a dataset file stores it: any number of rows of any length. The values of all rows lie in one
// block and the rows are marked by where each ends, so a window of 160 rows costs two allocations instead of 161:
// thousands of stored taps load, copy and go at exit without millions of small blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <vector>

namespace pelmix {

class StoredRows {
public:
    using Row = std::span<const double>;

    // Read-only: each element is one row's values.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using reference = Row;

        const_iterator() = default;
        const_iterator(const StoredRows* rows, std::size_t index) : rows_(rows), index_(index) {}

        Row operator*() const { return (*rows_)[index_]; }
        const_iterator& operator++() { return ++index_, *this; }
        const_iterator operator++(int) { return {rows_, index_++}; }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const StoredRows* rows_ = nullptr;
        std::size_t index_ = 0;
    };

    StoredRows() = default;
    // `count` copies of `row`.
    StoredRows(std::size_t count, std::initializer_list<double> row) { assign(count, row); }
    StoredRows(std::size_t count, const std::vector<double>& row) { assign(count, row); }
    StoredRows(std::initializer_list<std::initializer_list<double>> rows) {
        for (const auto& row : rows)
            push_back(row);
    }

    void assign(std::size_t count, std::initializer_list<double> row) { assign(count, Row(row.begin(), row.size())); }
    void assign(std::size_t count, Row row) {
        clear();
        reserve(count, row.size());
        for (std::size_t r = 0; r < count; ++r)
            push_back(row);
    }
    // Room for `rows` rows of `width` values.
    void reserve(std::size_t rows, std::size_t width = 3) {
        ends_.reserve(rows);
        values_.reserve(rows * width);
    }
    void push_back(std::initializer_list<double> row) { push_back(Row(row.begin(), row.size())); }
    void push_back(const std::vector<double>& row) { push_back(Row(row)); }
    void push_back(Row row) {
        // One value at a time: GCC 12 at -O2 for aarch64 takes a range insert from a span for an overflow.
        for (const double value : row)
            values_.push_back(value);
        ends_.push_back(static_cast<std::uint32_t>(values_.size()));
    }
    void clear() {
        values_.clear();
        ends_.clear();
    }

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    Row operator[](std::size_t r) const { return {values_.data() + start(r), ends_[r] - start(r)}; }
    // A row's values to change in place; its length stays.
    std::span<double> operator[](std::size_t r) { return {values_.data() + start(r), ends_[r] - start(r)}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    bool operator==(const StoredRows&) const = default;

private:
    std::size_t start(std::size_t r) const { return r == 0 ? 0 : ends_[r - 1]; }

    std::vector<double> values_;       // every row's values, row after row
    std::vector<std::uint32_t> ends_; // where each row's values end in `values_`
};

} // namespace pelmix
