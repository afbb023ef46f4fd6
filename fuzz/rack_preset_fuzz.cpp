// Rack preset files come from other products' folders and may be damaged or hostile. Each input
// is used twice:
// - as the file itself: a refusal names its place in valid UTF-8; an accepted document
//   converts to a state that sanitising leaves unchanged, or to one of the conversion's
//   refusals;
// - as the recipe of a preset built here (modules and controls from the rack's table, now and
//   then an unknown one, numbers in and far out of range, records as objects in any order or
//   as arrays, chains with repeats) and written by a small writer of its own: the document
//   read is exactly the one built, and the rack state has every control equal to the number in
//   the text, clamped as the format says (not finite: the default; a choice rounded half away
//   from zero into its options; a continuous value into min ..= max), the flags and chain
//   given, and the master level and guard settings clamped into their ranges; a preset with an
//   unknown name or version fails with exactly the first of them.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "check.hpp"
#include "generate.hpp"
#include "rack/bass/preset/convert.hpp"

namespace {

// Any bytes may be refused, either by the parser or by the conversion. Which refusal is right can
// only be told for a preset whose content is known, so that is left to check_built.
void check_file(std::string_view bytes) {
    auto document = rack::parse_preset_document(bytes);
    if (!document) {
        const std::string text = document.error().message();
        fuzz::check(!base::first_invalid_utf8(text) && text.find(" at line ") != std::string::npos,
                    "a refusal names its place in valid UTF-8");
        return;
    }
    // Read before the document is moved from; afterwards its chain can no longer be relied on.
    const bool had_chain = document->chain.has_value();
    const auto state = rack::rack_state_from_document(std::move(*document));
    if (!state)
        return;
    // Sanitising works in place, so it runs on a copy and the converted state stays available for
    // the comparison.
    rack::RackState again = *state;
    rack::sanitize_rack_state(again);
    fuzz::check(again == *state && state->chain.length <= rack::module_count,
                "a converted state is sanitised");
    // Without a chain in the preset, the flags alone decide which modules are on, so this rule
    // holds only when a chain was given.
    if (had_chain) {
        const auto chained = state->chain.active();
        for (const auto& descriptor : rack::rack_modules())
            fuzz::check(!state->module(descriptor.key).enabled ||
                            std::find(chained.begin(), chained.end(), descriptor.key) !=
                                chained.end(),
                        "only chained modules are enabled");
    }
}

// A number as the text gives it and as a float reads it: IEEE narrowing, where a double past
// the largest float by half an ulp or more is infinite.
struct Number {
    // The exact double that goes into the text.
    double text = 0.0;
    // What a reader that stores floats must hold after reading that text.
    float value = 0.0f;
};

// Both range tests must come before the cast, because converting a double outside the range of
// float is undefined in C++.
float narrowed(double d) {
    // The largest float is 2^128 - 2^104 and half its step is 2^103, so this is the midpoint
    // between it and 2^128. A tie goes to the even neighbour, here upwards, hence >= in the test
    // below.
    constexpr double infinite_from = 0x1p128 - 0x1p103;
    if (std::abs(d) >= infinite_from)
        return d < 0 ? -std::numeric_limits<float>::infinity()
                     : std::numeric_limits<float>::infinity();
    // Past the largest float but below the midpoint, so the value rounds back to the largest
    // float.
    if (std::abs(d) > std::numeric_limits<float>::max())
        return d < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    return static_cast<float>(d);
}

// Gives numbers around lo and hi as well as far outside them. NaN is not among the results, so
// whole documents can be compared with ==.
Number draw_number(fuzz::Source& s, double lo, double hi) {
    double d = 0.0;
    switch (s.byte() % 8) {
    case 0:
        // Beyond the largest float, about 3.4e38, so it narrows to infinity.
        d = s.chance(128) ? 1e39 : -1e39;
        break;
    case 1:
        // Either exactly the midpoint used in narrowed, which becomes infinite, or 2^80 below it,
        // which becomes the largest float.
        d = (s.chance(128) ? 1.0 : -1.0) * (0x1p128 - 0x1p103 - (s.chance(128) ? 0x1p80 : 0.0));
        break;
    case 2:
        d = static_cast<double>(s.take<std::int16_t>());
        break;
    case 3:
        // Halves, where rounding a choice matters.
        d = static_cast<double>(s.take<std::int8_t>()) / 2.0;
        break;
    default:
        // The factor runs from -0.5 to about 1.49, so the range is overshot on both sides. For 0
        // to 100, a byte of 0 gives -50, 64 gives 0, 192 gives 100 and 255 gives about 149.2.
        d = lo + (hi - lo) * (static_cast<double>(s.byte()) - 64.0) / 128.0;
        break;
    }
    return {d, narrowed(d)};
}

void write_number(fuzz::JsonText& w, const Number& n) {
    // Whole numbers are written as integers. The limit of 1e15 keeps the cast within 64 bits, so
    // 1e39, though whole, takes the other branch.
    if (n.text == std::trunc(n.text) && std::abs(n.text) < 1e15)
        w.integer(static_cast<std::int64_t>(n.text));
    else
        w.number(n.text);
}

// An infinite value takes the fallback and not the nearer bound: a master level of 1e39 becomes 0,
// while 50 becomes 12.
float clamped(float v, float lo, float hi, float fallback) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

// The value the rack holds for a control given `v` in a preset.
float control_value(const rack::ControlDescriptor& control, float v) {
    // The default replaces the value before the kinds are told apart, so it passes through the
    // same rounding and clamping as a given number.
    if (!std::isfinite(v))
        v = control.default_value;
    if (const auto* choice = std::get_if<rack::ChoiceControl>(&control.kind)) {
        const float last = static_cast<float>(choice->options.size()) - 1.0f;
        // Negative values are mirrored so that halves move away from zero: 2.5 gives 3 and -1.5
        // gives -2. With four options, 3.5 becomes 4 and is then clamped to 3.
        const float rounded = v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f);
        // An empty option list would make last -1, and std::clamp needs its lower bound not to
        // exceed the upper one.
        return std::clamp(rounded, 0.0f, std::max(last, 0.0f));
    }
    const auto& range = std::get<rack::ContinuousControl>(control.kind);
    return std::clamp(v, range.min, range.max);
}

// Finds a module by its exact id. A null result means an unknown name, which callers must test
// before using the pointer.
const rack::ModuleDescriptor* module_named(std::string_view id) {
    for (const rack::ModuleDescriptor& m : rack::rack_modules())
        if (m.id == id)
            return &m;
    return nullptr;
}

void write_controls(fuzz::Source& s, fuzz::JsonText& w, const rack::ModuleDescriptor* module,
                    std::map<std::string, float>& controls) {
    // A null module stands for an unknown id; its controls are still written, with names from the
    // fallback pair.
    w.begin_object();
    const std::size_t n = s.below(6);
    for (std::size_t c = 0; c < n; ++c) {
        double lo = 0.0, hi = 1.0;
        // Used when there is no module, when it has no controls, or now and then on purpose.
        // Whether the name is really unknown is decided later by model_state.
        std::string name = s.chance(128) ? "x-unknown" : "GAIN";
        if (module != nullptr && !module->controls.empty() && !s.chance(4)) {
            const auto& control = module->controls[s.below(module->controls.size())];
            name = control.id;
            // For a choice, hi is the number of options, one more than the last index, so draws
            // also land beyond the last option.
            if (const auto* range = std::get_if<rack::ContinuousControl>(&control.kind))
                lo = range->min, hi = range->max;
            else
                hi =
                    static_cast<double>(std::get<rack::ChoiceControl>(control.kind).options.size());
        }
        const Number v = draw_number(s, lo, hi);
        w.key(name);
        write_number(w, v);
        // The same key may be written twice in one object. The later value replaces the earlier
        // one, and the reader must do the same.
        controls.insert_or_assign(name, v.value);
    }
    w.end_object();
}

// A preset built from the draws, written as it is built; `expected` is what it holds.
std::string build_preset(fuzz::Source& s, rack::PresetDocument& expected) {
    const auto modules = rack::rack_modules();
    fuzz::JsonText w(s);
    const bool has_author = s.chance(128);
    const std::uint8_t chain_form = s.byte() % 3; // absent, null, a list
    const bool top_as_array = s.chance(32);
    static constexpr std::array<std::string_view, 6> top_keys = {
        "schemaVersion", "name", "author", "chain", "modules", "master"};
    // Forms 1 and 2 both write the chain key, the first with null as its value; only form 0 leaves
    // it out.
    const std::array<bool, 6> top_present = {true, true, has_author, chain_form != 0, true, true};
    fuzz::write_record(s, w, top_keys, top_present, top_as_array, [&](std::size_t i) {
        switch (i) {
        case 0:
            // The random byte may happen to be the current version, so model_state judges the
            // number and not this draw.
            expected.schema_version = s.chance(8) ? s.byte() : rack::preset_schema_version;
            w.integer(expected.schema_version);
            break;
        case 1:
        case 2: {
            const std::u32string text = fuzz::draw_text(s, 12);
            (i == 1 ? expected.name : expected.author) = fuzz::utf8(text);
            w.string(text);
            break;
        }
        case 3:
            // expected.chain stays unset here, just as when the key is absent, so the reader must
            // treat null and absent alike.
            if (chain_form != 2) {
                w.null();
                break;
            }
            // Set before any id is drawn, so an empty list is still a chain. That differs from
            // having none: an empty chain turns every module off.
            expected.chain.emplace();
            w.begin_array();
            // Up to 19 ids with repeats, so the list may be longer than the set of modules it
            // names.
            for (std::size_t n = s.below(20); n > 0; --n) {
                const std::string id(s.chance(4) ? std::string_view("nope")
                                                 : modules[s.below(modules.size())].id);
                w.string(id);
                expected.chain->push_back(id);
            }
            w.end_array();
            break;
        case 4:
            w.begin_object();
            for (std::size_t n = s.below(8); n > 0; --n) {
                const rack::ModuleDescriptor* module =
                    s.chance(6) ? nullptr : &modules[s.below(modules.size())];
                // Ids are compared byte for byte: "Gate" is no module.
                const std::string id(module != nullptr ? module->id : "Gate");
                rack::ModuleWire wire;
                w.key(id);
                static constexpr std::array<std::string_view, 2> keys = {"enabled", "controls"};
                // A module may also be written as an array of its two values, where position
                // replaces the key.
                fuzz::write_record(s, w, keys, {true, true}, s.chance(32), [&](std::size_t k) {
                    if (k == 0) {
                        wire.enabled = s.chance(128);
                        w.boolean(wire.enabled);
                    } else {
                        write_controls(s, w, module, wire.controls);
                    }
                });
                // A repeated id replaces the whole earlier record; controls given only in the
                // first one are lost and not merged.
                expected.modules.insert_or_assign(id, std::move(wire));
            }
            w.end_object();
            break;
        default: {
            static constexpr std::array<std::string_view, 3> keys = {"level_db", "limiter",
                                                                     "guard"};
            // Without a guard, the expected settings keep their defaults, and the reader must
            // supply the same ones.
            const bool has_guard = s.chance(128);
            fuzz::write_record(s, w, keys, {true, true, has_guard}, false, [&](std::size_t k) {
                if (k == 0) {
                    const Number level = draw_number(s, -24.0, 12.0);
                    expected.master.level_db = level.value;
                    write_number(w, level);
                } else if (k == 1) {
                    expected.master.limiter = s.chance(128);
                    w.boolean(expected.master.limiter);
                } else {
                    static constexpr std::array<std::string_view, 5> guard_keys = {
                        "mode", "ceilingDb", "releaseMs", "holdMs", "adaptivePercent"};
                    static constexpr std::array<std::array<double, 2>, 4> ranges = {
                        {{-18.0, 0.0}, {5.0, 1000.0}, {0.0, 100.0}, {0.0, 100.0}}};
                    fx::PeakGuardSettings& guard = expected.master.guard;
                    // Pointers and ranges follow guard_keys from its second entry on, hence g - 1:
                    // "releaseMs" is key 2, so it uses ranges[1], 5 to 1000, and fills release_ms.
                    float* const numbers[] = {&guard.ceiling_db, &guard.release_ms, &guard.hold_ms,
                                              &guard.adaptive_percent};
                    std::array<bool, 5> present{};
                    for (bool& p : present)
                        p = s.chance(160);
                    // Each guard member can be missing by itself, in which case its default stays
                    // in expected.
                    fuzz::write_record(s, w, guard_keys, present, false, [&](std::size_t g) {
                        if (g == 0) {
                            const bool live = s.chance(128);
                            guard.mode =
                                live ? fx::PeakGuardMode::live : fx::PeakGuardMode::true_peak;
                            w.string(live ? "live" : "truePeak");
                            return;
                        }
                        const Number n = draw_number(s, ranges[g - 1][0], ranges[g - 1][1]);
                        *numbers[g - 1] = n.value;
                        write_number(w, n);
                    });
                }
            });
            break;
        }
        }
    });
    return w.take();
}

// The rack state a preset document gives, from the format's rules.
std::expected<rack::RackState, rack::RackError> model_state(const rack::PresetDocument& d) {
    using E = rack::RackError;
    // Tested before any name, so a preset with a wrong version and an unknown module is refused
    // for its version.
    if (d.schema_version != rack::preset_schema_version)
        return std::unexpected(E{E::UnsupportedPresetVersion{d.schema_version, 1}});
    // Modules, controls and the chain that the preset does not mention keep the values of this
    // default state.
    rack::RackState state = rack::default_rack_state();
    // The first unknown name is the first in the order of these containers, not in the text. The
    // controls are a std::map, so "GAIN" is met before "x-unknown" whichever was written first.
    for (const auto& [id, wire] : d.modules) {
        const rack::ModuleDescriptor* module = module_named(id);
        if (module == nullptr)
            return std::unexpected(E{E::UnknownModule{id}});
        for (const auto& [name, value] : wire.controls) {
            // The number of controls means not found. Searching from the back leaves the lowest
            // matching index.
            std::size_t index = module->controls.size();
            for (std::size_t i = module->controls.size(); i > 0; --i)
                if (module->controls[i - 1].id == name)
                    index = i - 1;
            if (index == module->controls.size())
                return std::unexpected(E{E::UnknownControl{id, name}});
            // Values are stored at the same index as their descriptor in the module's control
            // table.
            state.module(module->key).values[index] = control_value(module->controls[index], value);
        }
        state.module(module->key).enabled = wire.enabled;
    }
    if (d.chain) {
        // Starts empty and replaces the default chain, so nothing of the default order is left
        // over.
        rack::RackChain chain;
        for (const std::string& id : *d.chain) {
            const rack::ModuleDescriptor* module = module_named(id);
            // The name is looked up before the length is tested, so an unknown id is refused even
            // when the chain is already full.
            if (module == nullptr)
                return std::unexpected(E{E::UnknownModule{id}});
            // Only the filled part is searched, as the keys after it mean nothing yet. A repeat is
            // dropped and the first position stays: a, b, a gives a, b.
            const auto given = std::span(chain.keys).first(chain.length);
            if (chain.length < rack::module_count &&
                std::find(given.begin(), given.end(), module->key) == given.end())
                chain.keys[chain.length++] = module->key;
        }
        state.chain = chain;
        // Runs after the chain is stored, because active() reads it. A module left out of the
        // chain is switched off even if its own record enabled it.
        for (const rack::ModuleDescriptor& m : rack::rack_modules()) {
            const auto given = state.chain.active();
            if (std::find(given.begin(), given.end(), m.key) == given.end())
                state.module(m.key).enabled = false;
        }
    }
    state.master.level_db = clamped(d.master.level_db, -24.0f, 12.0f, 0.0f);
    state.master.limiter = d.master.limiter;
    const fx::PeakGuardSettings& given = d.master.guard;
    // Default settings serve as fallbacks for guard numbers that are not finite.
    const fx::PeakGuardSettings defaults;
    fx::PeakGuardSettings& guard = state.master.guard;
    guard.mode = given.mode;
    // The bounds are those build_preset draws around, so values on both sides of each limit occur.
    guard.ceiling_db = clamped(given.ceiling_db, -18.0f, 0.0f, defaults.ceiling_db);
    guard.release_ms = clamped(given.release_ms, 5.0f, 1000.0f, defaults.release_ms);
    guard.hold_ms = clamped(given.hold_ms, 0.0f, 100.0f, defaults.hold_ms);
    guard.adaptive_percent =
        clamped(given.adaptive_percent, 0.0f, 100.0f, defaults.adaptive_percent);
    return state;
}

void check_built(fuzz::Source& s) {
    rack::PresetDocument expected;
    const std::string text = build_preset(s, expected);
    auto document = rack::parse_preset_document(text);
    fuzz::check(document.has_value(), "a well-formed preset reads");
    // Must come before the conversion, which moves the document away.
    fuzz::check(*document == expected, "the document read is the one written");

    // The model works from the built document and not from the parsed one, so it stays independent
    // of the reader.
    const auto model = model_state(expected);
    const auto state = rack::rack_state_from_document(std::move(*document));
    // Once both sides agree, a missing model also means that state holds an error, which the next
    // branch reads.
    fuzz::check(state.has_value() == model.has_value(), "a preset converts as its names allow");
    if (!model) {
        fuzz::check(state.error() == model.error(), "a refusal names the first unknown name");
        return;
    }
    // Walks the module table and not the preset, so modules the preset never named are checked
    // against their defaults too.
    for (const rack::ModuleDescriptor& m : rack::rack_modules()) {
        const rack::ModuleState& got = state->module(m.key);
        const rack::ModuleState& want = model->module(m.key);
        for (std::size_t i = 0; i < m.controls.size(); ++i)
            fuzz::check(got.values[i] == want.values[i] ||
                            (std::isnan(got.values[i]) && std::isnan(want.values[i])),
                        "every control is the number in the text, clamped");
        fuzz::check(got.enabled == want.enabled, "modules are on as given, and only if chained");
    }
    // Compared apart from the modules, since order matters here as well as membership.
    fuzz::check(state->chain == model->chain, "the chain is the first 16 distinct ids given");
    fuzz::check(state->master == model->master,
                "the master level and guard are the numbers given, clamped");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input is tried as a preset file first; then a source starting at the same first byte
    // turns it into a recipe.
    check_file(fuzz::as_text(data, size));
    fuzz::Source s(data, size);
    check_built(s);
    return 0;
}
