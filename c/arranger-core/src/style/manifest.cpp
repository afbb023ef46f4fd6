/*
 * Checks a style manifest, and parts of one, against fixed limits before it is used. Each check
 * returns an empty success or a StyleError, and a failed check ends the validation at once, so a
 * caller sees the first problem and not a list. validate_style_manifest runs the whole sequence,
 * from revisions and id through metadata, tempo, meters and engine to timbre, by calling the
 * smaller validators. Those build their messages from a field name passed in, which lets base
 * metadata and localizations share the same rules. Nothing is modified or stored, so the
 * validators can also be called on their own.
 */
#include "arranger/style/manifest.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/float_text.hpp"
#include "base/utf8.hpp"
#include "sequencer/model/song.hpp"
#include "style/feel_check.hpp"

namespace arranger {

namespace {

using Result = std::expected<void, StyleError>;

// Text limits count UTF-8 bytes, not characters. Most Chinese characters take three bytes, so 128
// bytes hold about 42 of them.
constexpr std::size_t max_display_name_bytes = 128;
constexpr std::size_t max_description_bytes = 2048;
constexpr std::size_t max_genre_bytes = 96;
constexpr std::size_t max_tags = 16;
constexpr std::size_t max_tag_bytes = 64;
constexpr std::size_t max_localizations = 16;
constexpr std::size_t max_meters = 16;
// The message in validate_style_engine spells out this bound and the velocity one below as plain
// text, so a new value has to be changed there as well.
constexpr std::uint8_t max_subdivision = 8;
constexpr std::uint8_t max_velocity_variation = 64;

// Returns std::unexpected so that a check can write "return invalid(...)" and have it convert to
// Result.
std::unexpected<StyleError> invalid(std::string message) {
    return std::unexpected(StyleError::invalid_manifest(std::move(message)));
}

// Compares plain ranges because isalpha depends on the C locale and has undefined behaviour for
// negative char values, which UTF-8 bytes can be.
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Checks the shape of a tag, not whether the language exists. "zh-Hans-CN" is read as "zh", "Hans"
// and "CN" and passes; "zh_CN" fails because the underscore is no letter.
bool is_locale_tag(std::string_view text) {
    if (text.size() > max_locale_tag_bytes)
        return false;
    bool first = true;
    std::size_t start = 0;
    while (true) {
        const std::size_t dash = text.find('-', start);
        const std::string_view part = text.substr(
            start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (first) {
            // The first part is the language and needs 2 to 8 letters, which also rejects an empty
            // text.
            if (part.size() < 2 || part.size() > 8)
                return false;
            for (const char c : part) {
                if (!is_ascii_letter(c))
                    return false;
            }
        } else {
            // Later parts may contain digits, as in "es-419", and may be one character long. The
            // empty test catches "en--US" and a trailing hyphen.
            if (part.empty() || part.size() > 8)
                return false;
            for (const char c : part) {
                if (!is_ascii_letter(c) && !is_ascii_digit(c))
                    return false;
            }
        }
        if (dash == std::string_view::npos)
            return true;
        first = false;
        // After a trailing hyphen this equals the text size, which substr still accepts: it
        // returns an empty part, and the next pass rejects it.
        start = dash + 1;
    }
}

// Exact comparison is intended: 0.5 has an exact binary form, so an untouched default matches and
// the slightest change does not.
bool is_exactly_half(float v) {
    return v == 0.5f;
}

// An empty list passes, and repeated tags are not rejected. The prefix is "metadata" or the path
// of one localization, so the message shows which list failed, though not which tag.
Result check_tags(std::string_view prefix, const std::vector<std::string>& tags) {
    if (tags.size() > max_tags) {
        return invalid(fmt::format("{}.tags cannot contain more than {} values", prefix, max_tags));
    }
    const std::string name = fmt::format("{}.tags[]", prefix);
    for (const std::string& tag : tags) {
        if (auto r = check_nonblank_text(name, tag, max_tag_bytes); !r)
            return r;
    }
    return {};
}

Result check_meters(const std::vector<sequencer::TimeSignature>& meters) {
    if (meters.empty())
        return invalid("supportedTimeSignatures must contain at least one meter");
    if (meters.size() > max_meters) {
        return invalid(
            fmt::format("supportedTimeSignatures cannot contain more than {} meters", max_meters));
    }
    for (const sequencer::TimeSignature& meter : meters) {
        // Validity is checked for the whole list before duplicates are looked for, so an invalid
        // meter that appears twice is reported as invalid.
        if (auto r = sequencer::validate_time_signature(meter.numerator, meter.denominator); !r) {
            // Wrapped as a song error is shown everywhere: with its own prefix.
            return invalid(
                fmt::format("supportedTimeSignatures contains an invalid meter: {}", r.error()));
        }
    }
    // Comparing pairs is cheap because the size limit above has already passed: 16 meters make at
    // most 120 comparisons.
    for (std::size_t i = 0; i < meters.size(); ++i) {
        for (std::size_t j = i + 1; j < meters.size(); ++j) {
            if (meters[i] == meters[j]) {
                return invalid("supportedTimeSignatures contains a duplicate meter");
            }
        }
    }
    return {};
}

// Expects metadata.default_locale to have been checked already, which validate_style_manifest does
// just before the call.
Result check_localizations(const StyleMetadata& metadata) {
    if (metadata.localizations.size() > max_localizations) {
        return invalid(fmt::format("metadata.localizations cannot contain more than {} locales",
                                   max_localizations));
    }
    for (auto it = metadata.localizations.begin(); it != metadata.localizations.end(); ++it) {
        const std::string& tag = it->first;
        // Comes first so that the messages below quote a tag known to be short and well formed.
        if (auto r = check_locale_tag("metadata.localizations locale", tag); !r)
            return r;
        // The base metadata fields already hold the default locale's texts, so a second set for
        // the same locale would leave two competing versions.
        if (locale_tags_equal(tag, metadata.default_locale)) {
            return invalid(fmt::format("metadata.localizations.{} duplicates "
                                       "metadata.defaultLocale; put canonical copy in the base "
                                       "metadata fields",
                                       tag));
        }
        // Looks for tags that differ in case alone, such as "zh-CN" and "zh-cn", by comparing with
        // the entries already visited.
        for (auto earlier = metadata.localizations.begin(); earlier != it; ++earlier) {
            if (locale_tags_equal(earlier->first, tag)) {
                return invalid(
                    fmt::format("metadata.localizations contains duplicate locale `{}`", tag));
            }
        }
        if (auto r = validate_style_localization(tag, it->second); !r)
            return r;
    }
    return {};
}

} // namespace

// Folds ASCII letters only, which is enough because valid tags contain nothing beyond ASCII
// letters, digits and hyphens. "en-US" equals "EN-us", but "en" does not equal "en-US".
bool locale_tags_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Both ends are included. NaN fails here as well, since it is not finite and compares false with
// any bound.
Result check_finite_range(std::string_view name, float value, float lower, float upper) {
    if (std::isfinite(value) && lower <= value && value <= upper)
        return {};
    return invalid(fmt::format("{} must be finite and in {}..={}", name, base::display_float(lower),
                               base::display_float(upper)));
}

Result check_text_length(std::string_view name, std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes)
        return {};
    return invalid(fmt::format("{} cannot exceed {} UTF-8 bytes", name, max_bytes));
}

// Trimming serves the blank test alone. The length is measured on the text as given, so
// surrounding spaces count towards the limit.
Result check_nonblank_text(std::string_view name, std::string_view text, std::size_t max_bytes) {
    if (base::trim_whitespace(text).empty())
        return invalid(fmt::format("{} cannot be blank", name));
    return check_text_length(name, text, max_bytes);
}

Result check_locale_tag(std::string_view name, std::string_view text) {
    if (is_locale_tag(text))
        return {};
    return invalid(fmt::format("{} must be a 2..={}-byte BCP-47-style locale tag", name,
                               max_locale_tag_bytes));
}

// Judges one locale's overrides. The locale is used just to build field names for messages and is
// not checked here; check_localizations does that beforehand.
Result validate_style_localization(std::string_view locale, const StyleLocalization& l) {
    const std::string prefix = fmt::format("metadata.localizations.{}", locale);
    // Tests whether a field is present, not whether it has content. An override that sets an empty
    // description therefore counts, and it passes, because a description may be blank while a name
    // or genre may not.
    if (!l.display_name && !l.description && !l.genre && !l.tags) {
        return invalid(fmt::format("{} must override at least one metadata field", prefix));
    }
    if (l.display_name) {
        if (auto r = check_nonblank_text(fmt::format("{}.displayName", prefix), *l.display_name,
                                         max_display_name_bytes);
            !r) {
            return r;
        }
    }
    if (l.description) {
        if (auto r = check_text_length(fmt::format("{}.description", prefix), *l.description,
                                       max_description_bytes);
            !r) {
            return r;
        }
    }
    if (l.genre) {
        if (auto r =
                check_nonblank_text(fmt::format("{}.genre", prefix), *l.genre, max_genre_bytes);
            !r) {
            return r;
        }
    }
    if (l.tags)
        return check_tags(prefix, *l.tags);
    return {};
}

// Checks the three values singly before their order, so no NaN reaches the comparison below. Equal
// values are allowed, which lets a style fix one tempo.
Result validate_tempo_range(float minimum_bpm, float preferred_bpm, float maximum_bpm) {
    for (const float bpm : {minimum_bpm, preferred_bpm, maximum_bpm}) {
        // A style plays songs, so its tempos stay inside the range a song may have.
        if (!std::isfinite(bpm) || bpm < sequencer::min_tempo_bpm ||
            bpm > sequencer::max_tempo_bpm) {
            return invalid(fmt::format("tempo values must be finite and in {}..={} BPM",
                                       base::display_float(sequencer::min_tempo_bpm),
                                       base::display_float(sequencer::max_tempo_bpm)));
        }
    }
    if (!(minimum_bpm <= preferred_bpm && preferred_bpm <= maximum_bpm)) {
        return invalid("tempo must satisfy minimumBpm <= preferredBpm <= maximumBpm");
    }
    return {};
}

Result validate_style_engine(const StyleEngine& e) {
    if (e.bass_subdivision < 1 || e.bass_subdivision > max_subdivision || e.drum_subdivision < 1 ||
        e.drum_subdivision > max_subdivision) {
        return invalid("engine subdivisions must be in 1..=8");
    }
    if (auto r = check_finite_range("engine.swing", e.swing, 0.0f, 0.45f); !r)
        return r;
    // The feel is optional and checked only when present. A straight or triplet feel passes
    // whatever ratio it stores.
    if (e.groove_feel) {
        if (auto r = detail::check_groove_feel(*e.groove_feel); !r) {
            return invalid(fmt::format("engine.grooveFeel: {}", r.error()));
        }
    }
    // Pairs the name shown in messages with a value and its upper bound; the lower bound is 0 for
    // the whole table. A new engine value of this kind needs just one more row.
    struct Field {
        const char* name;
        float value;
        float upper;
    };
    const Field fields[] = {
        {"engine.bassIntensity", e.bass_intensity, 1.25f},
        {"engine.drumIntensity", e.drum_intensity, 1.25f},
        {"engine.bassOctaveChance", e.bass_octave_chance, 1.0f},
        {"engine.fillProbability", e.fill_probability, 1.0f},
        {"engine.fillDensity", e.fill_density, 1.0f},
        {"engine.humanizeScale", e.humanize_scale, 2.0f},
    };
    for (const Field& f : fields) {
        if (auto r = check_finite_range(f.name, f.value, 0.0f, f.upper); !r)
            return r;
    }
    if (e.bass_velocity_variation > max_velocity_variation ||
        e.drum_velocity_variation > max_velocity_variation) {
        return invalid("engine velocity variation must be in 0..=64");
    }
    return {};
}

// Recognises the one profile a schema-v1 manifest may carry: version 1, six levels at exactly one
// half, kit 0 and bass family 3. A single different value makes it non-legacy.
bool is_legacy_timbre_profile(const TimbreProfile& t) {
    return t.schema_version == 1 && is_exactly_half(t.drums.brightness) &&
           is_exactly_half(t.drums.body) && is_exactly_half(t.drums.decay) &&
           is_exactly_half(t.drums.noise) && is_exactly_half(t.bass.brightness) &&
           is_exactly_half(t.bass.sustain) && t.drums.kit == 0 && t.bass.family == 3;
}

Result validate_timbre_profile(const TimbreProfile& t) {
    // The version comes first because the fields below are judged by the rules of that version; a
    // mismatch has its own error kind carrying both numbers.
    if (t.schema_version != timbre_schema_version) {
        return std::unexpected(
            StyleError::unsupported_timbre_schema_version(t.schema_version, timbre_schema_version));
    }
    struct Field {
        const char* name;
        float value;
    };
    const Field fields[] = {
        {"timbre.bass.brightness", t.bass.brightness},   {"timbre.bass.sustain", t.bass.sustain},
        {"timbre.drums.brightness", t.drums.brightness}, {"timbre.drums.body", t.drums.body},
        {"timbre.drums.decay", t.drums.decay},           {"timbre.drums.noise", t.drums.noise},
    };
    for (const Field& f : fields) {
        if (auto r = check_finite_range(f.name, f.value, 0.0f, 1.0f); !r)
            return r;
    }
    return {};
}

// The order decides which error is reported: a manifest with revision 0 and an unknown schema
// version fails on the revision.
Result validate_style_manifest(const StyleManifest& m) {
    if (m.recipe_revision == 0)
        return invalid("recipeRevision must be nonzero");
    // catalogRecipe needs both conditions: revision 3 fails even without a phraseRecipe, and
    // revision 4 fails if one is present.
    if (m.engine.catalog_recipe && (m.recipe_revision < 4 || m.engine.phrase_recipe)) {
        return invalid(
            "catalogRecipe requires recipeRevision >= 4 and cannot coexist with phraseRecipe");
    }
    if (m.schema_version != 1 && m.schema_version != 2) {
        return std::unexpected(
            StyleError::unsupported_schema_version(m.schema_version, max_style_schema_version));
    }
    if (auto r = validate_style_id(m.id.value); !r)
        return r;

    const StyleMetadata& md = m.metadata;
    if (auto r =
            check_nonblank_text("metadata.displayName", md.display_name, max_display_name_bytes);
        !r) {
        return r;
    }
    if (auto r = check_text_length("metadata.description", md.description, max_description_bytes);
        !r) {
        return r;
    }
    if (auto r = check_nonblank_text("metadata.genre", md.genre, max_genre_bytes); !r)
        return r;
    if (auto r = check_tags("metadata", md.tags); !r)
        return r;
    // Must precede check_localizations, which compares the localized tags with this one.
    if (auto r = check_locale_tag("metadata.defaultLocale", md.default_locale); !r)
        return r;
    if (auto r = check_localizations(md); !r)
        return r;

    if (auto r = validate_tempo_range(m.minimum_bpm, m.preferred_bpm, m.maximum_bpm); !r)
        return r;
    if (auto r = check_meters(m.supported_time_signatures); !r)
        return r;
    if (auto r = validate_style_engine(m.engine); !r)
        return r;
    // Ties the timbre to the manifest's own schema version. A v1 manifest passes with the legacy
    // profile alone, while v2 may set other values within the limits checked next.
    if (m.schema_version == 1 && !is_legacy_timbre_profile(m.timbre)) {
        return invalid("schema-v1 manifests cannot define a non-legacy timbre profile");
    }
    return validate_timbre_profile(m.timbre);
}

} // namespace arranger
