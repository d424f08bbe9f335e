#include "app/AppModel.h"

namespace pelmix {

void AppModel::switchProfile(const std::string&) {}
std::optional<Profile> AppModel::addProfile(const std::string&, const std::string&, bool) {
    return std::nullopt;
}
void AppModel::updateProfile(const std::string&, const std::string&, const std::string&) {}
void AppModel::deleteProfile(const std::string&) {}
void AppModel::calibrateProfile(const std::string&) {}

} // namespace pelmix
