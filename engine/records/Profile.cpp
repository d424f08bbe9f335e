/*
 * Provides the choices offered for profiles, their ids, the rules for their names and their JSON
 * form. Name checks work on ICU strings: a name is trimmed, measured in visible characters, then
 * compared in a folded form with the other profiles. Creating and decoding a profile do not apply
 * those checks, so problem() has to be called separately on a name the user enters.
 */
#include "engine/records/Profile.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>

namespace pelmix {

const std::array<ProfileSuggestion, 6>& Profile::suggestions() {
    // The array size is part of the type: removing an entry without lowering it, here and in the
    // header, would leave a blank suggestion at the end. The same holds for symbols().
    static const std::array<ProfileSuggestion, 6> list{{{"Desk", "table.furniture"},
                                                        {"Lap", "figure.seated.side"},
                                                        {"Sofa", "sofa"},
                                                        {"Bed", "bed.double"},
                                                        {"Caf\u00E9", "cup.and.saucer"},
                                                        {"Travel", "airplane"}}};
    return list;
}

const std::array<std::string_view, 20>& Profile::symbols() {
    static const std::array<std::string_view, 20> list{"laptopcomputer",
                                                       "table.furniture",
                                                       "lamp.desk",
                                                       "studentdesk",
                                                       "figure.seated.side",
                                                       "sofa",
                                                       "chair.lounge",
                                                       "bed.double",
                                                       "house",
                                                       "building.2",
                                                       "briefcase",
                                                       "books.vertical",
                                                       "cup.and.saucer",
                                                       "fork.knife",
                                                       "airplane",
                                                       "tram",
                                                       "car",
                                                       "tree",
                                                       "beach.umbrella",
                                                       "moon"};
    return list;
}

Profile Profile::make(std::string name, std::string symbol, ProfileSettings settings,
                      const std::vector<Profile>& existing) {
    Profile p;
    // The new profile is not added to `existing`. The caller does that before making another, or
    // the two ids are not compared with each other.
    p.id = newID(existing);
    p.name = std::move(name);
    p.symbol = std::move(symbol);
    p.settings = std::move(settings);
    return p;
}

std::string Profile::newID(const std::vector<Profile>& existing, const std::function<std::uint32_t()>& draw) {
    static constexpr char hex[] = "0123456789abcdef";
    std::random_device device;
    // Ends only on an unused id, so a supplied `draw` must not keep repeating a taken value.
    for (;;) {
        // The first eight hex digits of a version-4 UUID are all random bits.
        std::uint32_t bits = draw ? draw() : device();
        std::string id(8, '0');
        // Fills the digits from the right, four bits at a time, so leading zeros survive: 0x1f
        // gives "0000001f".
        for (int i = 7; i >= 0; --i, bits >>= 4)
            id[static_cast<size_t>(i)] = hex[bits & 15];
        bool taken = false;
        for (const Profile& p : existing)
            taken = taken || p.id == id;
        if (!taken)
            return id;
    }
}

bool Profile::isValidID(std::string_view id) {
    if (id.empty() || id.size() > 36)
        return false;
    for (char c : id) {
        // Explicit ranges are used because isalnum depends on the locale and must not be given a
        // negative char, which a non-ASCII byte can be.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::string trimmedName(std::string_view name) {
    // Indexes below count UTF-16 units, and moveIndex32 steps over whole code points, so a
    // surrogate pair is not split.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())));
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && u_isUWhiteSpace(text.char32At(start)))
        start = text.moveIndex32(start, 1);
    // `end` is exclusive, so the character before it is tested. "  Desk " starts with 0 and 7,
    // becomes 2 and 6, and yields "Desk". For a name of spaces alone the first loop already
    // reaches `end`, and the result is empty.
    while (end > start) {
        const int32_t previous = text.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(text.char32At(previous)))
            break;
        end = previous;
    }
    std::string out;
    text.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

std::size_t characterCount(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // Must come before `it` is used, as there may be no iterator after a failure. The fallback
    // counts code points, so "e" followed by a combining accent is two there but one below.
    if (U_FAILURE(status))
        return static_cast<std::size_t>(u.countChar32());
    it->setText(u);
    std::size_t count = 0;
    // Starts at the boundary before the text; each next() then passes one visible character, so
    // empty text gives 0.
    it->first();
    while (it->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

namespace {

// Canonical decomposition, nonspacing marks removed, case folded: "Café" and "cafe" fold alike.
icu::UnicodeString folded(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // Decomposition splits "é" into "e" and a combining accent, which the loop below can drop.
    // Without the normalizer the text stays composed and keeps its accents.
    if (U_SUCCESS(status))
        u = nfd->normalize(u, status);
    icu::UnicodeString out;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        // Letters with no canonical decomposition are unaffected, so "ø" and "o" remain different.
        if (u_charType(c) != U_NON_SPACING_MARK)
            out.append(c);
    }
    return out.foldCase();
}

} // namespace

bool sameIgnoringCaseAndDiacritics(std::string_view a, std::string_view b) {
    return folded(a) == folded(b);
}

// Reports the first failing rule only: empty, then too long, then already used. Surrounding white
// space counts towards none of them.
std::optional<std::string> Profile::problem(std::string_view name, const std::vector<Profile>& among,
                                            const std::optional<std::string>& excluding) {
    const std::string trimmed = trimmedName(name);
    if (trimmed.empty())
        return "Give the profile a name.";
    if (characterCount(trimmed) > static_cast<std::size_t>(maxNameLength))
        return "Use " + std::to_string(maxNameLength) + " characters or fewer.";
    for (const Profile& p : among) {
        // Without this, changing "Desk" to "desk" would clash with the profile's own present name.
        if (excluding && *excluding == p.id)
            continue;
        if (sameIgnoringCaseAndDiacritics(trimmed, p.name))
            return "There's already a profile called \u201C" + trimmed + "\u201D.";
    }
    return std::nullopt;
}

Json toJson(const ProfileSettings& s) {
    return Json{{"detector", toJson(s.detector)},
                {"rejectFactor", jsonfield::number(s.rejectFactor)},
                {"minConfidence", jsonfield::number(s.minConfidence)},
                {"autoTapStrength", s.autoTapStrength},
                {"minTapStrength", jsonfield::number(s.minTapStrength)},
                {"modelChoice", s.modelChoice},
                {"actions", toJson(s.actions)}};
}

// Receives either a profile's "settings" object or the whole configuration, whose other keys are
// ignored.
ProfileSettings profileSettingsFromJson(const Json& value) {
    const Json& obj = jsonfield::object(value, "settings");
    const ProfileSettings d;
    ProfileSettings s;
    // A missing detector gives the defaults as a whole; one that is present but incomplete is
    // filled in key by key.
    s.detector = jsonfield::has(obj, "detector") ? detectorSettingsFromJson(obj.at("detector")) : d.detector;
    s.rejectFactor = jsonfield::optionalDouble(obj, "rejectFactor", d.rejectFactor);
    s.minConfidence = jsonfield::optionalDouble(obj, "minConfidence", d.minConfidence);
    s.autoTapStrength = jsonfield::optionalBool(obj, "autoTapStrength", d.autoTapStrength);
    s.minTapStrength = jsonfield::optionalDouble(obj, "minTapStrength", d.minTapStrength);
    s.modelChoice = jsonfield::optionalString(obj, "modelChoice", d.modelChoice);
    s.actions = jsonfield::has(obj, "actions") ? actionMapFromJson(obj.at("actions")) : ActionMap{};
    return s;
}

Json toJson(const Profile& p) {
    Json out{{"id", p.id}, {"name", p.name}, {"symbol", p.symbol}, {"settings", toJson(p.settings)}, {"taps", p.taps}};
    // Unknown grid and accuracy are left out, and their absence decodes back to no value.
    if (p.grid)
        out["grid"] = toJson(*p.grid);
    if (p.accuracy)
        out["accuracy"] = jsonfield::number(*p.accuracy);
    return out;
}

Profile profileFromJson(const Json& value) {
    const Json& obj = jsonfield::object(value, "profile");
    Profile p;
    // The only required member. Its form is not checked here; appConfigFromJson drops profiles
    // whose id is not valid.
    p.id = jsonfield::requiredString(obj, "id");
    p.name = jsonfield::optionalString(obj, "name", std::string(Profile::defaultName));
    p.symbol = jsonfield::optionalString(obj, "symbol", std::string(Profile::defaultSymbol));
    if (jsonfield::has(obj, "settings"))
        p.settings = profileSettingsFromJson(obj.at("settings"));
    // A stored grid out of range becomes 2×2 rather than no grid.
    if (jsonfield::has(obj, "grid"))
        p.grid = gridFromJson(obj.at("grid"));
    p.taps = jsonfield::optionalInt(obj, "taps", 0);
    p.accuracy = jsonfield::optionalDoubleValue(obj, "accuracy");
    return p;
}

} // namespace pelmix
