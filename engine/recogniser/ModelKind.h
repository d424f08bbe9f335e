// The three classifier kinds, stored by their raw names.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pelmix {

enum class ModelKind { logreg, knn, centroid };

inline constexpr std::array<ModelKind, 3> allModelKinds{ModelKind::logreg, ModelKind::knn, ModelKind::centroid};

// "logreg", "knn", "centroid".
std::string_view modelKindID(ModelKind kind);
// "Logistic regression", "Nearest neighbours", "Nearest centroid".
std::string_view modelKindTitle(ModelKind kind);
// The kind with that raw name; nothing for "auto" or any other text.
std::optional<ModelKind> modelKindFromID(std::string_view id);

} // namespace pelmix
