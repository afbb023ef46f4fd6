// Performance files from outside. Each input is used twice:
// - as the file itself: a file that opens saves, reopens equal, and saves again byte for byte;
//   one that does not open gives a non-empty, well-formed message;
// - as the recipe of a performance built here (every member of both takes, the sound with each
//   patch form, variations, now and then a value outside its rule) and written, bare or in its
//   envelope with a plug-in state, by a small writer of its own (members in any order, optional
//   ones left out, unknown ones in takes, strings with escapes): a performance that keeps every
//   rule opens as exactly the performance built, member by member, and one that breaks a rule
//   does not open.

#include <cstdint>
#include <string>

#include "base/utf8.hpp"
#include "check.hpp"
#include "generate.hpp"
#include "player/model/document/file.hpp"

namespace {

// Loads, saves, loads and saves again. The first pair of values is compared by ==, the two written
// texts byte by byte, so the writer must give the same bytes for equal performances. The input
// itself is not compared with the written text, since a file may order its members differently
// from the writer.
void check_file(std::string_view bytes) {
    const player::InstrumentProfile& profile = player::bass_profile();
    const auto saved = player::load_performance_file(bytes, profile);
    if (!saved) {
        // A refusal is a correct outcome for arbitrary bytes, so nothing is said about which error
        // it is, and only the form of its message is tested.
        const std::string text = saved.error().message();
        fuzz::check(!text.empty(), "an error has a message");
        fuzz::check(base::is_valid_utf8(text), "an error message is valid UTF-8");
        return;
    }
    const auto written = player::write_performance_file(*saved, profile);
    // The next line reads *written, so check must not return when its condition is false; the same
    // holds for reopened.
    fuzz::check(written.has_value(), "a performance that opens saves");
    const auto reopened = player::load_performance_file(*written, profile);
    fuzz::check(reopened.has_value(), "a saved performance reopens");
    fuzz::check(*reopened == *saved, "a saved performance reopens equal");
    const auto rewritten = player::write_performance_file(*reopened, profile);
    // The value test stands to the left of && so that an empty result is not dereferenced.
    fuzz::check(rewritten && *rewritten == *written, "saving again gives the same bytes");
}

// Charts with the number of beats each lasts.
struct Chart {
    // Views a string literal, so copies of a Chart need no storage of their own.
    std::string_view text;
    // Kept by hand next to the text. variations() draws its ranges from this number, so a wrong
    // count makes a valid build look broken or a broken one look valid.
    std::uint16_t beats;
};
// A bar counts 4 beats however many chords share it: "C G | Am F" is two bars, so 8. Without bar
// lines each chord fills a bar, so the three chords of "Dm7 G7 Cmaj7" last 12. The last chart has
// a no-break space between two chords and must still open as one bar.
constexpr std::array<Chart, 5> charts = {{{"Am7 | D7 | Fmaj7 | E7", 16},
                                          {"C", 4},
                                          {"C G | Am F", 8},
                                          {"Dm7 G7 Cmaj7", 12},
                                          {"| E\u00a0A B |", 4}}};

// The order must match the PartRole array in document(), because one index picks both the name and
// the value.
constexpr std::array<std::string_view, 4> roles = {"bass", "keys", "drums", "guitar"};
// The index is cast straight to HandPosition in take(), so the names must stand in the order of
// that enum's values.
constexpr std::array<std::string_view, 4> hands = {"natural", "first", "second", "third"};

// Builds and writes a performance; `valid` is cleared when a value breaks a rule.
class Builder {
public:
    // The writer draws from the same source as the values, so its own choices, such as the order
    // of members, also use up input bytes.
    explicit Builder(fuzz::Source& s) : s_(s), w_(s) {}

    // Fills out and writes the text in one pass: each value is drawn, stored and written in the
    // same branch, so both agree in whatever order write_record asks for the members. The result
    // is either the bare document or an envelope around it.
    std::string file(player::SavedPerformance& out) {
        if (s_.chance(80)) {
            // Created before the record is written, because the lambda below dereferences it. A
            // bare document leaves it empty, and check_built then expects no plug-in state.
            out.insert.emplace();
            static constexpr std::array<std::string_view, 3> keys = {"version", "performance",
                                                                     "insert"};
            // The fifth argument allows the envelope to be written as an array of its values
            // instead of an object; the records inside it pass false and remain objects.
            fuzz::write_record(s_, w_, keys, {true, true, true}, s_.chance(24), [&](std::size_t i) {
                if (i == 0) {
                    const bool other = s_.chance(8);
                    valid &= !other;
                    // The envelope has a version of its own: 2 is right here, while the document
                    // inside it must say 1.
                    w_.integer(other ? 3 : 2);
                } else if (i == 1) {
                    document(out.document);
                } else {
                    insert(*out.insert);
                }
            });
        } else {
            document(out.document);
        }
        return w_.take();
    }

    // Starts true and is only ever cleared, so one broken rule anywhere marks the whole
    // performance. It is final once file() has returned.
    bool valid = true;

private:
    // A unit fraction k/128, exact in every form; now and then one past 1.
    float fraction() {
        // The over value is 1.5, also exact as a float, so a refusal comes from the range and not
        // from rounding.
        const bool over = s_.chance(6);
        valid &= !over;
        // The remainder runs from 0 to 128, so both 0 and 1 are reached: a byte of 128 gives 1.0,
        // and 200 gives 71/128 = 0.5546875. Such values fit a float exactly, which lets the later
        // comparison use == without a tolerance.
        const double v = over ? 1.5 : static_cast<double>(s_.byte() % 129) / 128.0;
        w_.number(v);
        return static_cast<float>(v);
    }

    void text(std::string& out, std::size_t max) {
        const std::u32string t = fuzz::draw_text(s_, max);
        out = fuzz::utf8(t);
        w_.string(t);
    }

    // Printable ASCII of 1 ..= max characters, which keeps the name rules.
    std::u32string name(std::size_t max) {
        std::u32string t;
        // At least one character, because below(max) gives 0 to max - 1.
        const std::size_t n = 1 + s_.below(max);
        for (std::size_t i = 0; i < n; ++i)
            t += static_cast<char32_t>(0x21 + s_.byte() % 0x5e);
        return t;
    }

    void document(player::Document& d) {
        static constexpr std::array<std::string_view, 6> keys = {"version",   "role",  "takes",
                                                                 "alternate", "level", "follow"};
        // Every member of a document is required.
        std::array<bool, 6> present{};
        for (bool& p : present) {
            // Drawn for all six members before writing starts. A member left out clears valid, so
            // the default that remains in d is never compared.
            p = !s_.chance(4);
            valid &= p;
        }
        fuzz::write_record(s_, w_, keys, present, false, [&](std::size_t i) {
            switch (i) {
            case 0: {
                const bool other = s_.chance(8);
                valid &= !other;
                // The value is stored even when it is wrong, as the text is written from the
                // stored member.
                d.version = other ? 2 : 1;
                w_.integer(d.version);
                break;
            }
            case 1: {
                // The wider draw can still give 0, which is the bass, so validity is judged from r
                // and not from the draw that widened it. The other three roles must be refused
                // because the file is loaded with the bass profile.
                const std::size_t r = s_.chance(8) ? s_.below(4) : 0;
                valid &= r == 0;
                d.role = std::array{player::PartRole::Bass, player::PartRole::Keys,
                                    player::PartRole::Drums, player::PartRole::Guitar}[r];
                unit_variant(roles[r]);
                break;
            }
            case 2:
                // Exactly two takes in a fixed order; their position in the array is what tells
                // them apart.
                w_.begin_array();
                take(d.takes[0]);
                take(d.takes[1]);
                w_.end_array();
                break;
            case 3:
                d.alternate = s_.chance(128);
                w_.boolean(d.alternate);
                break;
            case 4:
                d.level = fraction();
                break;
            default:
                d.follow = s_.chance(128);
                w_.boolean(d.follow);
                break;
            }
        });
        // Members left out keep their defaults; both takes must be given.
    }

    // Writes a value without data in one of two spellings, the plain string "bass" or the object
    // {"bass": null}, and both must read as the same value. Roles, styles, hands and the direct
    // patch go through here.
    void unit_variant(std::string_view name) {
        if (s_.chance(32)) {
            w_.begin_object();
            w_.key(name);
            w_.null();
            w_.end_object();
        } else {
            w_.string(name);
        }
    }

    // An optional member left out keeps the default in t, so the comparison in check_built also
    // tests that the reader fills in the same default.
    void take(player::Settings& t) {
        static constexpr std::array<std::string_view, 12> keys = {
            "chart", "bpm",     "scene", "style", "density",    "effort",
            "hand",  "shaping", "sound", "take",  "variations", "later"};
        // Style, shaping, sound and variations may be left out; the others are required.
        static constexpr std::array<bool, 12> optional = {false, false, false, true,  false, false,
                                                          false, true,  true,  false, true,  true};
        std::array<bool, 12> present{};
        for (std::size_t i = 0; i < present.size(); ++i) {
            // The draw for index 11 is made here too and then replaced below. Removing it would
            // shift the bytes that later draws see.
            present[i] = !s_.chance(optional[i] ? 64 : 3);
            valid &= present[i] || optional[i];
        }
        present[11] = s_.chance(32); // a key of a newer version, skipped
        // Chosen before the record is written, because the variations may be written ahead of the
        // chart and need its number of beats.
        const Chart& chart = charts[s_.below(charts.size())];
        fuzz::write_record(s_, w_, keys, present, false, [&](std::size_t i) {
            switch (i) {
            case 0:
                if (s_.chance(6)) {
                    valid = false;
                    // A chord name or a blank text that must be refused. t.chart is left alone,
                    // since an invalid build is not compared.
                    w_.string(s_.chance(128) ? "H7" : " ");
                } else {
                    t.chart = chart.text;
                    w_.string(fuzz::u32(chart.text));
                }
                break;
            case 1: {
                const bool out = s_.chance(6);
                valid &= !out;
                // A tempo within the rule is 40 to 220, as below(181) gives at most 180. One
                // outside it is 221 to 476, which still fits 16 bits and so is not wrapped back
                // into range by the cast.
                t.bpm = static_cast<std::uint16_t>(out ? 221 + s_.byte() : 40 + s_.below(181));
                w_.integer(t.bpm);
                break;
            }
            case 2: {
                // The wide draw from 0 to 255 may still land on 0, 1 or 2, so the next line tests
                // the scene itself.
                t.scene = static_cast<std::uint8_t>(s_.below(s_.chance(8) ? 256 : 3));
                valid &= t.scene < 3;
                w_.integer(t.scene);
                break;
            }
            case 3:
                // An explicit null leaves t.style at its default, so it must read the same as a
                // style left out.
                if (s_.chance(64)) {
                    w_.null();
                } else {
                    // One index picks the style and its written name, so the two tables must be in
                    // the same order.
                    const std::size_t k = s_.below(arranger::builtin_style_count);
                    t.style = arranger::builtin_styles()[k];
                    unit_variant(arranger::style_kind_names()[k]);
                }
                break;
            case 4:
                t.density = fraction();
                break;
            case 5:
                t.effort = fraction();
                break;
            case 6: {
                const std::size_t h = s_.below(4);
                t.hand = static_cast<player::HandPosition>(h);
                unit_variant(hands[h]);
                break;
            }
            case 7: {
                static constexpr std::array<std::string_view, 2> shaping = {"balance", "ring"};
                fuzz::write_record(s_, w_, shaping, {true, true}, false, [&](std::size_t k) {
                    (k == 0 ? t.shaping.balance : t.shaping.ring) = fraction();
                });
                break;
            }
            case 8:
                sound(t.sound);
                break;
            case 9:
                // Any 32-bit number keeps the rules, so values above 2147483647 must come back
                // unchanged too.
                t.take = s_.take<std::uint32_t>();
                w_.integer(t.take);
                break;
            case 10:
                variations(t, chart.beats);
                break;
            default:
                // The unknown key holds an array, so the reader must skip a nested value and not
                // just a single token.
                w_.begin_array();
                w_.integer(1);
                w_.end_array();
                break;
            }
        });
    }

    void sound(player::Sound& sound) {
        static constexpr std::array<std::string_view, 3> keys = {"patch", "bypass", "kit"};
        // All three members are optional, so leaving one out does not touch valid.
        std::array<bool, 3> present = {!s_.chance(48), !s_.chance(48), s_.chance(64)};
        fuzz::write_record(s_, w_, keys, present, false, [&](std::size_t i) {
            if (i == 0) {
                patch(sound.patch);
            } else if (i == 1) {
                sound.bypass = s_.chance(128);
                w_.boolean(sound.bypass);
            } else {
                // Only the drums use the mixer: a bass keeps every channel at zero.
                w_.begin_object();
                w_.key("channels");
                w_.begin_array();
                for (player::Channel& c : sound.kit.channels) {
                    const bool loud = s_.chance(8);
                    valid &= !loud;
                    // A loud channel gets 1 to 12, and a single one is enough to break the rule.
                    // Pan, mute and solo are written at their defaults and are not varied.
                    c.db = loud ? static_cast<std::int8_t>(1 + s_.byte() % 12) : 0;
                    w_.begin_object();
                    w_.key("db");
                    w_.integer(c.db);
                    w_.key("pan");
                    w_.integer(c.pan);
                    w_.key("mute");
                    w_.boolean(c.mute);
                    w_.key("solo");
                    w_.boolean(c.solo);
                    w_.end_object();
                }
                w_.end_array();
                w_.end_object();
            }
        });
    }

    // Each of the three forms has its own spelling: a unit variant, an object with a name, or an
    // object with a list of bytes.
    void patch(rack::PatchSource& patch) {
        switch (s_.byte() % 3) {
        case 0:
            patch = rack::DirectPatch{};
            unit_variant("direct");
            break;
        case 1: {
            // The name is random and valid stays as it is, so a factory patch must open even if
            // its name belongs to no known patch.
            const std::u32string n = name(24);
            patch = rack::FactoryPatch{fuzz::utf8(n)};
            w_.begin_object();
            w_.key("factory");
            w_.string(n);
            w_.end_object();
            break;
        }
        default: {
            rack::UserPatch user;
            w_.begin_object();
            w_.key("user");
            w_.begin_array();
            // The key is written as plain numbers from 0 to 255, one for each byte, and must have
            // the full length of user.key.
            for (std::uint8_t& b : user.key) {
                b = s_.byte();
                w_.integer(b);
            }
            w_.end_array();
            w_.end_object();
            patch = user;
            break;
        }
        }
    }

    void variations(player::Settings& t, std::uint16_t beats) {
        // Usually 0 to 3 variations, now and then 17 to go past the limit; the limit itself is
        // taken from max_variations.
        const std::size_t n = s_.chance(8) ? 17 : s_.below(4);
        valid &= n <= player::max_variations;
        w_.begin_array();
        for (std::size_t i = 0; i < n; ++i) {
            player::Variation v;
            // The range is half open: first lies in 0 to beats - 1 and end in first + 1 to beats.
            // With 8 beats and first at 5, below(3) adds 0 to 2, so end is 6, 7 or 8.
            v.beats.first = static_cast<std::uint16_t>(s_.below(beats));
            v.beats.end =
                static_cast<std::uint16_t>(v.beats.first + 1 + s_.below(beats - v.beats.first));
            // Breaks the range in one of two ways: an empty one, where end equals first, or one
            // that ends a beat after the chart.
            if (s_.chance(6)) {
                valid = false;
                v.beats.end =
                    s_.chance(128) ? v.beats.first : static_cast<std::uint16_t>(beats + 1);
            }
            v.take = s_.take<std::uint32_t>();
            static constexpr std::array<std::string_view, 2> keys = {"beats", "take"};
            fuzz::write_record(s_, w_, keys, {true, true}, false, [&](std::size_t k) {
                if (k == 1) {
                    w_.integer(v.take);
                    return;
                }
                static constexpr std::array<std::string_view, 2> ends = {"first", "end"};
                fuzz::write_record(s_, w_, ends, {true, true}, false, [&](std::size_t e) {
                    w_.integer(e == 0 ? v.beats.first : v.beats.end);
                });
            });
            // Kept in the order written. Ranges may overlap or repeat without clearing valid, so
            // the reader must neither refuse, merge nor sort them.
            t.variations.push_back(v);
        }
        w_.end_array();
    }

    void insert(player::InsertState& state) {
        static constexpr std::array<std::string_view, 6> keys = {
            "uid", "name", "vendor", "bypassed", "componentBase64", "controllerBase64"};
        fuzz::write_record(
            s_, w_, keys, {true, true, true, true, true, true}, false, [&](std::size_t i) {
                switch (i) {
                case 0:
                    uid(state.uid);
                    break;
                case 1: {
                    const std::u32string n = name(16);
                    state.name = fuzz::utf8(n);
                    w_.string(n);
                    break;
                }
                case 2: {
                    // The vendor may be empty, unlike the name above, which has at least one
                    // character.
                    const std::u32string n = s_.chance(64) ? U"" : name(16);
                    state.vendor = fuzz::utf8(n);
                    w_.string(n);
                    break;
                }
                case 3:
                    state.bypassed = s_.chance(128);
                    w_.boolean(state.bypassed);
                    break;
                default:
                    // Index 4 is the component state and 5 the controller state; both follow the
                    // same rule.
                    base64(i == 4 ? state.component_base64 : state.controller_base64);
                    break;
                }
            });
    }

    // Now and then in upper case, which breaks the rule only where a letter is drawn.
    void uid(std::string& out) {
        const bool upper = s_.chance(8);
        bool letter = false;
        for (int i = 0; i < 32; ++i) {
            const std::size_t digit = s_.byte() % 16;
            letter |= digit >= 10;
            out += (upper ? "0123456789ABCDEF" : "0123456789abcdef")[digit];
        }
        valid &= !(upper && letter);
        w_.string(fuzz::u32(out));
    }

    void base64(std::string& out) {
        // From 0 to 23 bytes, so the lengths cover each remainder by three, and with it each form
        // of padding, as well as the empty text.
        std::vector<std::uint8_t> bytes(s_.below(24));
        for (std::uint8_t& b : bytes)
            b = s_.byte();
        // The state holds the encoded text and not the bytes, so that text is what gets compared.
        out = fuzz::base64_by_rule(bytes);
        w_.string(fuzz::u32(out));
    }

    // Held by reference and shared with w_, so the source must outlive the builder.
    fuzz::Source& s_;
    fuzz::JsonText w_;
};

void check_built(fuzz::Source& s) {
    player::SavedPerformance expected;
    Builder builder(s);
    // Must run before valid is read and before expected is compared, as it fills both.
    const std::string bytes = builder.file(expected);
    const auto saved = player::load_performance_file(bytes, player::bass_profile());
    if (!builder.valid) {
        fuzz::check(!saved.has_value(), "a performance that breaks a rule does not open");
        return;
    }
    fuzz::check(saved.has_value(), "a performance that keeps the rules opens");
    const player::Document& got = saved->document;
    const player::Document& want = expected.document;
    fuzz::check(got.version == want.version && got.role == want.role, "version and role");
    fuzz::check(got.alternate == want.alternate, "the selected take");
    fuzz::check(got.level == want.level && got.follow == want.follow, "level and follow");
    // Members are compared in small groups first so that a failure names the part that differs.
    for (std::size_t i = 0; i < player::take_count; ++i) {
        const player::Settings& g = got.takes[i];
        const player::Settings& e = want.takes[i];
        fuzz::check(g.chart == e.chart && g.bpm == e.bpm, "a take's chart and tempo");
        fuzz::check(g.scene == e.scene && g.style == e.style, "a take's scene and style");
        fuzz::check(g.density == e.density && g.effort == e.effort, "a take's density and effort");
        fuzz::check(g.hand == e.hand && g.shaping == e.shaping, "a take's hand and shaping");
        fuzz::check(g.sound == e.sound, "a take's sound");
        fuzz::check(g.take == e.take && g.variations == e.variations,
                    "a take's variant and variations");
    }
    fuzz::check(saved->insert == expected.insert, "the plug-in state, or none");
    // Catches a difference in any member that the checks above do not name.
    fuzz::check(*saved == expected, "the performance opens as the one written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The same bytes serve as a file and then, read from their start again, as a recipe. Neither
    // use depends on the outcome of the other.
    check_file(fuzz::as_text(data, size));
    fuzz::Source s(data, size);
    check_built(s);
    return 0;
}
