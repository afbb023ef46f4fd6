/*
 * Holds the built-in programs as rows of text and turns a program's name into a full rack state. A
 * row lists what differs from the default state; walk_settings parses it and hands module switches
 * and control values to two callbacks. The same walk serves twice: at compile time with empty
 * callbacks, as a check that can fail the build, and at run time with callbacks that write into a
 * fresh default state. Because the check has passed, the run-time call ignores the walk's result.
 * The state is sanitized last, after the master level is set.
 */
#include "rack/bass/preset/factory.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "bass/rack/table.hpp"

namespace rack {

namespace {

// Each program is written as its differences from the default state, in the form the sound
// designers keep them: "module on|off[: control value, control 'option label', ...]; ...".
// One parser reads the text both at compile time, where every program is proven to name only
// declared modules, controls and options, and when a program is built.
struct ProgramRow {
    // The lookup key, compared exactly and with case; of two rows with one name the first would
    // win.
    std::string_view name;
    // Written straight to the master level after the settings text has been applied.
    float level_db;
    // A control left out keeps its default, so a change to a default value in the rack also
    // changes the programs that do not name it.
    std::string_view settings;
};

// Adjacent string pieces are joined without a separator, so a break between an id and its value
// needs a space inside the quotes. Without it "high " and "-5" would become high-5, which has no
// gap and fails the compile-time check. The array has a fixed size: surplus rows do not compile,
// while missing ones would become rows with an empty name that pass the check.
constexpr std::array<ProgramRow, factory_program_count> programs = {{
    {"Studio DI", 0.0f, ""},
    {"Finger Warmth", 0.0f,
     "comp on: threshold -26, ratio 2.5, blend 0.85, makeup 3; eq on: low 3, high_mid 1.5, hpf 28; "
     "cab on: level 0.7"},
    {"Modern Session", 2.5f,
     "comp on: threshold -23, attack 14, blend 0.78, makeup 3.2; eq on: low 2.2, low_mid -1.8, "
     "high_mid 2.4, high 1.5; cab on: voicing 'Studio DI', level 0.8; preamp on: gain 2.5, grit "
     "0.14, voicing 'Modern'"},
    {"Broadcast Tight", 2.0f,
     "gate on: threshold -58; comp on: threshold -24, ratio 4.5, attack 10; eq on: low 1.5, "
     "low_mid -2, high_mid 1.8, hpf 42; cab on: voicing 'Studio DI'; limiter on: threshold -7"},
    {"Jazz Upright", 0.0f,
     "comp on: threshold -24, ratio 2.2, attack 24, blend 0.65; eq on: low 2.5, low_mid 2, high "
     "-5; cab on: voicing 'Dark 2×12', level 0.78; preamp on: bass 3.2, mid 1.8, treble -3.5"},
    {"Pop Pocket", 2.0f,
     "comp on: threshold -25, ratio 4.2, attack 11, blend 0.85, makeup 4.2; eq on: low 3.2, "
     "low_mid -2.2, high_mid 1.6, high 2.2; cab on: voicing 'Vintage 4×10', level 0.72; preamp on: "
     "voicing 'Clean DI'"},
    {"Motown Round", 4.0f,
     "comp on: threshold -30, ratio 4, attack 8, makeup 6; eq on: low 2, low_mid -2.5, high_mid 1, "
     "high -3, hpf 40; cab on: level 0.6"},
    {"B15 Flip-Top", -4.5f,
     "comp on: threshold -26, ratio 3.2; eq on: low 2.8, high -3.5; cab on: level 0.9; preamp on: "
     "gain 4.5, grit 0.36, bass 3.5, mid 1.5, treble -2"},
    {"Soul Flatwound", 1.0f,
     "comp on: threshold -28, ratio 3.8, attack 15, makeup 5; eq on: low 3.5, low_mid 1.2, "
     "high_mid -1.5, high -4.5; cab on: voicing 'Dark 2×12', level 0.82; preamp on: grit 0.28"},
    {"Reggae Dub Low", -2.5f,
     "comp on: threshold -27, ratio 4.5, attack 20, makeup 4.5; eq on: low 5.5, low_mid -1, "
     "high_mid -4.5, high -7.5, hpf 26; cab on: level 0.88; preamp on: bass 5, treble -5.5"},
    {"Picked Eighties", -1.0f,
     "comp on: threshold -24, ratio 5; eq on: high_mid 2.5, high 2; chorus on: rate 0.6, depth "
     "0.55, mix 0.32"},
    {"Tweed Blues", -4.0f,
     "drive on: drive 9, tone 0.42, blend 0.52; eq on: low 2.5, low_mid 1.5, high -2.5; cab on: "
     "voicing 'Dark 2×12'; preamp on: grit 0.42"},
    {"Slap Bright", 0.0f,
     "comp on: threshold -22, ratio 6, attack 4, release 90, makeup 3; eq on: low_mid -4, high_mid "
     "3, high 4.5, hpf 55; cab off"},
    {"Funk Filter", 0.0f,
     "comp on: threshold -22; cab on: level 0.65; envelope on: sens -14, res 0.74, range 1850, "
     "decay 180, mix 0.85; preamp on: bass 3"},
    {"Scooped Slap", 2.5f,
     "comp on: ratio 5.5, attack 6, release 110, blend 0.82, makeup 3.5; eq on: low 3, low_mid "
     "-3.5, high_mid 2.5, high 4; cab on: voicing 'Bright 1×12', level 0.76; preamp on: bass 3, "
     "mid -2.5, treble 4, voicing 'Modern'; limiter on"},
    {"Disco Octave", 0.0f,
     "comp on: threshold -24, ratio 4.5, attack 8; eq on: low 2.5, high_mid 2.8, high 2.5; octave "
     "on: mix 0.36; cab on: voicing 'Vintage 4×10', level 0.72"},
    {"Envelope Quack", 0.0f,
     "comp on: threshold -22; octave on: mix 0.34; cab on: voicing 'Vintage 4×10'; envelope on: "
     "sens -16, res 0.82, range 2150, decay 240, mix 0.88"},
    {"Neo-Soul Silk", -1.5f,
     "comp on: threshold -26, ratio 3, blend 0.75; eq on: low 2.8, high_mid 1.2, high -1.5; chorus "
     "on: rate 0.38, depth 0.38, mix 0.22; cab on: level 0.78; preamp on: bass 2.5"},
    {"Rock Drive", -12.0f,
     "drive on: drive 14, tone 0.62, blend 0.52, mode 'Tube'; eq on: low 1.2, low_mid -1.5, "
     "high_mid 2; cab on: level 0.9; preamp on: grit 0.2"},
    {"SVT Crunch", -8.5f,
     "cab on: voicing 'Vintage 4×10'; preamp on: gain 5.2, grit 0.64, bass 2.5, mid 2.5, treble 1, "
     "voicing 'Vintage SVT'"},
    {"Dark Split Grit", -8.5f,
     "gate on: threshold -54; comp on: threshold -22, ratio 5, attack 6; drive on: drive 19, tone "
     "0.76, blend 0.52, mode 'Grit'; eq on: low 3.5, low_mid -3, high_mid 4, high 3; cab on: "
     "voicing 'Vintage 4×10'; preamp on: grit 0.58, voicing 'Modern'"},
    {"Modern Metal", -4.5f,
     "gate on: threshold -50, mode 'Hard'; comp on: attack 14; drive on: drive 22, tone 0.82, "
     "blend 0.38, mode 'Grit'; eq on: low 4, low_mid -3.5, high_mid 4.5, high 3.5; cab on: voicing "
     "'Vintage 4×10'; preamp on: gain 4.4, grit 0.41, voicing 'Modern'; limiter on: threshold -4"},
    {"Punk Pick Bite", -13.0f,
     "drive on: drive 15, tone 0.74, blend 0.52, mode 'Tube'; eq on: low 1.5, high_mid 3.8, high "
     "2.8; cab on: voicing 'Vintage 4×10'; preamp on: mid 3.5, treble 3, voicing 'Vintage SVT'"},
    {"Stoner Doom", -13.5f,
     "drive on: drive 24, tone 0.34, blend 0.47, mode 'Fuzz'; eq on: low 2, high -3.5; preamp on: "
     "mid 2, voicing 'Vintage SVT'"},
    {"Fuzz Sub", -11.5f,
     "comp on: threshold -28; drive on: drive 22, tone 0.35, blend 0.5, mode 'Fuzz'; eq on: low 4, "
     "high -4; octave on: mix 0.55"},
    {"Analog Sub-Octave", -1.5f,
     "eq on: low 4.5, high -5; octave on: mix 0.68; cab on: voicing 'Studio DI'; envelope on: res "
     "0.52, range 980, decay 340, mix 0.65"},
    {"Acid Sweep Bass", -6.0f,
     "drive on: drive 13, tone 0.65, blend 0.58, mode 'Grit'; cab on: voicing 'Studio DI'; "
     "envelope on: sens -15, res 0.84, range 2400, decay 190, mix 0.9"},
    {"Electro Pulse", -6.0f,
     "drive on: drive 12, blend 0.54; eq on: low 3.8, high 2; octave on: mix 0.48; chorus on: rate "
     "1.1, depth 0.62, mix 0.36"},
    {"Deep Sub-2", -1.5f,
     "comp on: threshold -26, ratio 5; eq on: low 4.5, high -5.5, hpf 24; octave on: mix 0.6, "
     "range '-2 octaves'; limiter on"},
    {"Ambient Sub", 2.5f,
     "eq on: high -2; cab on: level 0.55; delay on: time 480, feedback 0.32, mix 0.18; reverb on: "
     "decay 0.68, damping 0.55, predelay 34, mix 0.28"},
    {"Chorus Fretless", 3.5f,
     "eq on: low 2, high_mid 2.6; chorus on: rate 0.42, depth 0.65, mix 0.42; cab on: voicing "
     "'Bright 1×12'; reverb on: decay 0.56, damping 0.52, mix 0.24"},
    {"Dub Echo Space", -1.5f,
     "eq on: low 4, high -4.5; delay on: time 360, feedback 0.54, mix 0.3; reverb on: decay 0.72, "
     "damping 0.64, mix 0.26"},
    {"Five String Focus", 1.3f,
     "comp on: threshold -24, ratio 3.2, attack 26, release 142, blend 0.78, key_hp 65; eq on: "
     "low_mid -1.2, high_mid 1.3, hpf 29; cab on: voicing 'Studio DI', level 0.94; preamp on: gain "
     "3.4, grit 0.07, bass 1.4, mid 0.3, voicing 'Clean DI'; limiter on: threshold -1.5; "
     "dynamic-eq on: freq 65, q 1.32, range -6.3, threshold -27, attack 15, release 182"},
    {"Wood Floor DI", 3.3f,
     "comp on: threshold -22, ratio 2.2, attack 34, blend 0.69; eq on: low_mid 0.8, high_mid -0.6, "
     "hpf 36; cab on: voicing 'Bright 1×12', level 0.88; preamp on: gain 2, grit 0.18, mid 1.9, "
     "treble 0.1; limiter on: threshold -1.5; acoustic-room on: mix 0.22, mid_decay 0.53, predelay "
     "9, size 0.76, early_width 0.86, balance 0.17, lowcut 145"},
    {"Foam Mute Soul", -1.4f,
     "comp on: threshold -27, ratio 4.8, attack 5.2, release 120, makeup 5.4; eq on: low_mid 1.1, "
     "high -4.7, hpf 38; cab on: level 0.84; preamp on: gain 4.1, grit 0.44, bass 2.4, mid 2.8, "
     "treble -3.5; limiter on: threshold -1.5; dynamic-eq on: freq 1120, q 0.88, range -5.2, "
     "threshold -34, attack 2, release 74"},
    {"Upright Booth", 3.4f,
     "comp on: ratio 2.7, attack 31, release 195, blend 0.78; eq on: low_mid 2, high_mid -1.6, "
     "high -2.2, hpf 40; cab on: voicing 'Dark 2×12', level 0.87; preamp on: gain 2.3, grit 0.21, "
     "bass 1.8, mid 3.1, treble -1.3, voicing 'Clean DI'; limiter on: threshold -1.5; "
     "acoustic-room on: mix 0.28, mid_decay 1.02, predelay 16, size 0.95, early_width 1.23, "
     "balance 0.43, bass_ratio 0.58, lowcut 187, highcut 4200"},
    {"Ghost Note Snap", 1.1f,
     "comp on: threshold -24, ratio 5, attack 16, release 62, blend 0.83, key_hp 126; eq on: low "
     "1.6, low_mid -2.8, high_mid 2, high 1.5; cab on: voicing 'Studio DI', level 0.91; preamp on: "
     "gain 2.4, grit 0.11, mid -0.5, treble 2.7, voicing 'Modern'; limiter on: threshold -1.5; "
     "dynamic-eq on: freq 3290, q 1.63, range -6.7, threshold -31, attack 0.8, release 51"},
    {"Downstroke Wah", -2.3f,
     "comp on: ratio 2.2, attack 14, blend 0.57; eq on: low_mid -1.2, high_mid 2.3, hpf 31; cab "
     "on: voicing 'Vintage 4×10', level 0.88; envelope on: engine 'Studio', base 175, span 3.25, q "
     "2.7, blend 0.77, morph -0.47, direction 'Down', protect 142, sensitivity -30, attack 3.5, "
     "release 175; preamp on: gain 3.7, grit 0.32, bass 1.5, mid 1.4; limiter on: threshold -1.5"},
    {"Pick and Iron", -9.2f,
     "gate on: threshold -55, release 88; comp on: threshold -22, ratio 4, attack 8, release 136; "
     "drive on: drive 16.3, tone 0.56, blend 0.46, mode 'Grit'; eq on: low_mid -2.2, high_mid 2.8, "
     "hpf 39; cab on: voicing 'Vintage 4×10'; preamp on: gain 4.2, grit 0.59, bass 1.1, mid 2.1, "
     "voicing 'Vintage SVT'; limiter on: threshold -1.5; dynamic-eq on: freq 2240, q 1.8, range "
     "-4.5, threshold -31, attack 4, release 106"},
    {"Chrome Octaves", -5.8f,
     "comp on: threshold -21, ratio 3.6, attack 14; drive on: drive 12, tone 0.72, blend 0.38, "
     "mode 'Tube'; eq on: low_mid -1.7, high 1.3, hpf 33; octave on: engine 'Studio', dry 0.91, "
     "down_one 0, down_two 0, up 0.48, up_color 0.59, voice_cut 3270, glide 9; cab on: voicing "
     "'Bright 1×12', level 0.9; preamp on: grit 0.28, bass 1.8, mid 2.3, voicing 'Modern'; limiter "
     "on: threshold -1.5"},
    {"Rubber Square", -5.1f,
     "comp on: threshold -23, ratio 4.5, attack 4, release 78; drive on: drive 10, tone 0.4, blend "
     "0.32, mode 'Fuzz'; eq on: high_mid 0.9, hpf 31; octave on: engine 'Studio', dry 0.63, "
     "down_one 0.61, down_two 0.08, up 0.19, sub_color 0.92, voice_cut 1460, glide 5; cab on: "
     "voicing 'Studio DI', level 0.86; envelope on: engine 'Studio', base 97, span 3.65, q 3.2, "
     "blend 0.77, morph -0.79, protect 93, attack 1.6, release 97; limiter on: threshold -1.5"},
    {"Satellite Bass", 2.9f,
     "comp on: threshold -22, ratio 2.8, attack 17; octave on: engine 'Studio', dry 0.71, down_one "
     "0.23, down_two 0, up 0.61, up_color 0.36, voice_cut 3700, glide 33; chorus on: rate 0.53, "
     "mix 0.33, engine 'Studio', base 13, excursion 3.2, lowcut 204; cab on: voicing 'Studio DI', "
     "level 0.91; envelope on: engine 'Studio', base 234, span 2.4, q 1.58, blend 0.59, morph 0.2, "
     "attack 33, release 368; limiter on: threshold -1.5; stereo-image on: width 1.23, bass_freq "
     "161, bass_slope '24 dB/oct'"},
    {"Dub Dispatch", 0.4f,
     "comp on: threshold -23, attack 23, release 211; cab on: level 0.87; delay on: time 463, "
     "feedback 0.52, mix 0.27, offset 33, lowcut 189, highcut 3250, feedback_tone 1490; preamp on: "
     "gain 2, grit 0.34, bass 2.4, mid 0.3, treble -2.1; limiter on: threshold -1.5; stereo-image "
     "on: width 1.14, bass_freq 145, bass_slope '24 dB/oct', shelf_freq 1340, shelf_gain 1.6"},
    {"Fretless Horizon", 6.4f,
     "comp on: threshold -27, ratio 3.3, attack 19, release 220, makeup 5.3; eq on: low_mid -0.73, "
     "high_mid 2; chorus on: rate 0.27, mix 0.31, engine 'Studio', base 16, excursion 4.1, drift "
     "0.34, lowcut 193; cab on: voicing 'Bright 1×12', level 0.92; preamp on: gain 4.3, mid 2.2, "
     "treble 0.55, voicing 'Clean DI'; limiter on: threshold -1.5; acoustic-room on: mix 0.23, "
     "mid_decay 2.9, predelay 41, tail_width 1.24, lowcut 233, duck_db 7.8; stereo-image on: width "
     "1.18, bass_freq 157"},
}};

// Copied from programs at compile time, so names and rows keep one order and one source.
constexpr std::array<std::string_view, factory_program_count> names = [] {
    std::array<std::string_view, factory_program_count> out{};
    for (std::size_t i = 0; i < programs.size(); ++i)
        out[i] = programs[i].name;
    return out;
}();

// A tab or line break does not count as a space, so one in a settings text would end up in an id
// or value and fail the check.
constexpr bool is_space(char c) {
    return c == ' ';
}

// The empty test comes first, because front and back need at least one character; text of spaces
// alone ends up empty.
constexpr std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

/// Splits off the text before the first `separator` (all of it when there is none).
constexpr std::string_view take_until(std::string_view& text, char separator) {
    const std::size_t at = text.find(separator);
    const std::string_view head = text.substr(0, at);
    // The npos case needs its own branch: npos + 1 wraps to 0, so substr would hand back the whole
    // text and the callers' loops would not end. With a separator, "a; b; c" leaves " b; c".
    text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
    return trim(head);
}

// A linear scan over the table that also works in constant expressions. An unknown id gives
// nullopt, which walk_settings turns into a failure.
constexpr std::optional<ModuleKey> module_named(std::string_view id) {
    for (const ModuleDescriptor& module : table::modules)
        if (module.id == id)
            return module.key;
    return std::nullopt;
}

/// A decimal such as "-0.73", rounded once to float: the digits form an exact integer and the
/// division by a power of ten is correctly rounded, as the compiler rounds a literal.
constexpr std::optional<float> decimal(std::string_view text) {
    // The sign is kept apart so that it also applies to values below 1: in -0.73 the whole part is
    // 0 and could not carry it.
    const bool negative = text.starts_with('-');
    if (negative)
        text.remove_prefix(1);
    std::uint32_t digits = 0;
    std::uint32_t scale = 1;
    bool seen_digit = false;
    bool seen_point = false;
    for (const char c : text) {
        // The first point starts the fraction; a second one falls through to the digit test and is
        // refused. Both ".5" and "5." pass.
        if (c == '.' && !seen_point) {
            seen_point = true;
            continue;
        }
        // The limit is tested before the multiplication, so digits ends at 10000009 at most. That
        // fits 32 bits and stays below 2^24 = 16777216, up to which a float holds integers
        // exactly.
        if (c < '0' || c > '9' || digits > 1'000'000)
            return std::nullopt;
        digits = digits * 10 + static_cast<std::uint32_t>(c - '0');
        seen_digit = true;
        if (seen_point)
            scale *= 10;
    }
    // Catches an empty text, a lone minus sign and a lone point.
    if (!seen_digit)
        return std::nullopt;
    // For "-0.73" digits is 73 and scale is 100. Both convert to float exactly, so the division is
    // the one place that rounds.
    const float value = static_cast<float>(digits) / static_cast<float>(scale);
    return negative ? -value : value;
}

/// Walks a program's settings, calling on_module(key, on) for each module and then
/// on_control(key, control id, value) for each of its controls (a choice by its option's
/// index). False at the first part that does not name something the table declares.
template <class OnModule, class OnControl>
constexpr bool walk_settings(std::string_view settings, OnModule on_module, OnControl on_control) {
    // An empty text is a valid program with no changes, and a separator after the last module is
    // accepted too. An empty part between two separators is not, since its head has no space.
    while (!trim(settings).empty()) {
        // From "comp on: threshold -26, ratio 2.5; cab off" the first part is "comp on: threshold
        // -26, ratio 2.5" and its head "comp on", which leaves the two controls in part. The
        // second part has no colon, so the head takes all of it and no controls follow.
        std::string_view part = take_until(settings, ';');
        std::string_view head = take_until(part, ':');
        // The first space ends the id, so an id cannot contain one; two spaces before the switch
        // word would leave " on" and fail.
        const std::size_t space = head.find(' ');
        if (space == std::string_view::npos)
            return false;
        const auto key = module_named(head.substr(0, space));
        const std::string_view state = head.substr(space + 1);
        // The switch word must match exactly. Testing key here also makes the dereferences below
        // valid.
        if (!key || (state != "on" && state != "off"))
            return false;
        // Reported before the controls, so a module is switched on and chained by the time its
        // values are set.
        on_module(*key, state == "on");
        while (!trim(part).empty()) {
            // Quotes do not protect separators: a comma or semicolon inside an option label would
            // cut it in two. A space is fine, because the split below uses the first one:
            // bass_slope '24 dB/oct' gives the id bass_slope and the whole label.
            std::string_view control = take_until(part, ',');
            const std::size_t gap = control.find(' ');
            if (gap == std::string_view::npos)
                return false;
            const std::string_view id = control.substr(0, gap);
            const std::string_view value = trim(control.substr(gap + 1));
            // Checked against this module, as several modules share an id: comp, gate and limiter
            // each have a threshold.
            if (table::control_index(*key, id) < 0)
                return false;
            if (value.starts_with('\'')) {
                // A lone quote mark both starts and ends with a quote; the size test refuses it
                // before size() - 2 can wrap.
                if (value.size() < 2 || !value.ends_with('\''))
                    return false;
                // Drops both quotes, so 'Tube' is looked up as Tube. The label has to match one
                // declared for this control of this module.
                const int option = table::option_index(*key, id, value.substr(1, value.size() - 2));
                if (option < 0)
                    return false;
                on_control(*key, id, static_cast<float>(option));
            } else {
                const auto number = decimal(value);
                if (!number)
                    return false;
                on_control(*key, id, *number);
            }
        }
    }
    // A false result can come after callbacks have run, so a state written by a failed walk would
    // be half changed.
    return true;
}

constexpr bool every_program_is_declared() {
    for (const ProgramRow& row : programs)
        if (!walk_settings(
                row.settings, [](ModuleKey, bool) {}, [](ModuleKey, std::string_view, float) {}))
            return false;
    return true;
}
// Proves names, labels and number syntax, not ranges: a value outside its control's range still
// compiles.
static_assert(every_program_is_declared(),
              "a factory program names a module, control or option the rack does not declare");

} // namespace

// The span refers to storage with static lifetime, so it and the views in it stay valid as long as
// the program runs.
std::span<const std::string_view, factory_program_count> factory_program_names() noexcept {
    return names;
}

// Builds a new state per call, so the caller may change the result without affecting later calls.
// An unknown name gives nullopt, which differs from a program equal to the default state.
std::optional<RackState> factory_program_state(std::string_view name) noexcept {
    for (const ProgramRow& row : programs) {
        if (row.name != name)
            continue;
        RackState state = default_rack_state();
        // A module switched off keeps its place in the chain, since that branch clears the flag
        // alone. Controls the text does not name stay as the default state has them.
        walk_settings(
            row.settings,
            [&](ModuleKey key, bool on) {
                // Switching on also chains a module the default chain leaves out, at its place.
                if (on)
                    insert_rack_module(state, key);
                else
                    state.module(key).enabled = false;
            },
            [&](ModuleKey key, std::string_view id, float value) { state.set(key, id, value); });
        state.master.level_db = row.level_db;
        // Comes last so that it covers the control values and the master level together.
        sanitize_rack_state(state);
        return state;
    }
    return std::nullopt;
}

} // namespace rack
