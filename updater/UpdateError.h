// Every failure of the software update, with the message the update window shows and the log records.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace pelmix {

struct UpdateError {
    enum class Kind { network, notSigned, notNewer, cantReplace, unreadableFeed, noDownload, badArchive };

    Kind kind = Kind::network;
    std::string text;        // network: the failure; notNewer: the version; cantReplace: the whole message
    std::int32_t status = 0; // notSigned: which check failed (never shown)

    static UpdateError network(std::string text) { return {Kind::network, std::move(text), 0}; }
    static UpdateError notSigned(std::int32_t status) { return {Kind::notSigned, {}, status}; }
    static UpdateError notNewer(std::string version) { return {Kind::notNewer, std::move(version), 0}; }
    static UpdateError cantReplace(std::string text) { return {Kind::cantReplace, std::move(text), 0}; }
    static UpdateError unreadableFeed() { return {Kind::unreadableFeed, {}, 0}; }
    static UpdateError noDownload() { return {Kind::noDownload, {}, 0}; }
    static UpdateError badArchive() { return {Kind::badArchive, {}, 0}; }

    // The message; a cantReplace message is its text as given, so its makers never give an empty one.
    std::string errorDescription() const;

    bool operator==(const UpdateError&) const = default;
};

// A value or the update error that prevented it.
template <class T> class UpdateResult {
public:
    UpdateResult(T value) : value_(std::move(value)) {}
    UpdateResult(UpdateError error) : value_(std::move(error)) {}

    bool ok() const { return value_.index() == 0; }
    const T& value() const { return std::get<0>(value_); }
    T& value() { return std::get<0>(value_); }
    const UpdateError& error() const { return std::get<1>(value_); }

private:
    std::variant<T, UpdateError> value_;
};

} // namespace pelmix
