#include "engine/recogniser/ModelKind.h"

namespace pelmix {

std::string_view modelKindID(ModelKind kind) {
    switch (kind) {
    case ModelKind::logreg:
        return "logreg";
    case ModelKind::knn:
        return "knn";
    case ModelKind::centroid:
        return "centroid";
    }
    return "logreg";
}

std::string_view modelKindTitle(ModelKind kind) {
    switch (kind) {
    case ModelKind::logreg:
        return "Logistic regression";
    case ModelKind::knn:
        return "Nearest neighbours";
    case ModelKind::centroid:
        return "Nearest centroid";
    }
    return "Logistic regression";
}

std::optional<ModelKind> modelKindFromID(std::string_view id) {
    for (ModelKind kind : allModelKinds)
        if (modelKindID(kind) == id)
            return kind;
    return std::nullopt;
}

} // namespace pelmix
