/*
 * Converts the detector tuning to and from one flat JSON object, using the same five keys in both
 * directions; writing a non-finite number throws EncodeError.
 */
#include "engine/records/DetectorSettings.h"

namespace pelmix {

Json toJson(const DetectorSettings& s) {
    return Json{{"k", jsonfield::number(s.k)},
                {"minThreshold", jsonfield::number(s.minThreshold)},
                {"refractory", jsonfield::number(s.refractory)},
                {"gateSeconds", jsonfield::number(s.gateSeconds)},
                {"gating", s.gating}};
}

DetectorSettings detectorSettingsFromJson(const Json& value) {
    const Json& obj = jsonfield::object(value, "detector");
    const DetectorSettings d;
    // Positional again: the order must follow the member declarations, and a swap among the four
    // doubles would compile unnoticed.
    return DetectorSettings{
        jsonfield::optionalDouble(obj, "k", d.k), jsonfield::optionalDouble(obj, "minThreshold", d.minThreshold),
        jsonfield::optionalDouble(obj, "refractory", d.refractory),
        jsonfield::optionalDouble(obj, "gateSeconds", d.gateSeconds), jsonfield::optionalBool(obj, "gating", d.gating)};
}

} // namespace pelmix
