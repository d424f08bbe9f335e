// UTF-8 text of the records as Qt text.
#pragma once

#include <QString>

#include <string_view>

namespace pelmix {

inline QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace pelmix
