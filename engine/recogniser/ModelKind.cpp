/*
 * Looks up each kind's stored name and display title in one table, and turns a stored name back
 * into its kind by a linear search.
 */
#include "engine/recogniser/ModelKind.h"

namespace pelmix {

namespace {

struct Names {
    std::string_view id;
    std::string_view title;
};

// Indexed by the enumeration's value.
constexpr std::array<Names, 3> names{{
    {"logreg", "Logistic regression"},
    {"knn", "Nearest neighbours"},
    {"centroid", "Nearest centroid"},
}};

// The index is unchecked: a new enumerator needs its row in the table, at the same position.
const Names& namesOf(ModelKind kind) {
    return names[static_cast<std::size_t>(kind)];
}

} // namespace

std::string_view modelKindID(ModelKind kind) {
    return namesOf(kind).id;
}

std::string_view modelKindTitle(ModelKind kind) {
    return namesOf(kind).title;
}

std::optional<ModelKind> modelKindFromID(std::string_view id) {
    for (ModelKind kind : allModelKinds)
        if (modelKindID(kind) == id)
            return kind;
    return std::nullopt;
}

} // namespace pelmix
