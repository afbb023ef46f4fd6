/*
 * Converts performance documents, alone or paired with insert state, between JSON text and typed
 * records. Reading goes through read_root, which hands the parsed root to a tree of small readers;
 * a failure travels back up as a JsonError with member names put in front of it. The public
 * functions add what the readers do not know: size limits, validation against an
 * InstrumentProfile, and the choice between a bare document and an envelope holding a document
 * plus an insert. The writers mirror the readers key by key, so a change to the format has to be
 * made on both sides.
 */
#include "player/model/document/file.hpp"

#include <array>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/json_reader.hpp"
#include "base/json_writer.hpp"

namespace player {
namespace {

using base::JsonError;
using base::JsonField;
using base::JsonType;
using base::JsonValue;
using base::JsonWriter;

// Shared result of the readers: the value, or the reason it could not be read. This common shape
// lets field and read_root take a reader as an argument.
template <class T> using Read = std::expected<T, JsonError>;

// Position carries the meaning: read_role casts the matched index to PartRole, and write_document
// casts the role back to an index. "drums" matches index 2 and becomes the enumerator with value
// 2. Reordering these names without the same change to the enum would silently remap the roles in
// saved files.
constexpr std::array<std::string_view, 4> role_names = {"keys", "bass", "drums", "guitar"};
// Tied to HandPosition by index in the same way, through read_hand and write_settings; "first" is
// index 1, not 0.
constexpr std::array<std::string_view, 4> hand_names = {"natural", "first", "second", "third"};

JsonError wrong(std::string_view expected) {
    return JsonError{fmt::format("expected {}", expected)};
}

// A failure inside a named member keeps the path, for diagnostics.
JsonError within(std::string_view key, const JsonError& inner) {
    // Each layer puts its key in front, so the text reads from the outside in. A 256 inside a user
    // patch key fails in read_integer, read_patch adds "user" and field adds "patch", giving
    // "patch: user: expected an integer in 0..=255". Array positions are not part of the path.
    return JsonError{fmt::format("{}: {}", key, inner.text)};
}

// ---- scalar readers -------------------------------------------------------------------------

template <class T> Read<T> read_integer(JsonValue v) {
    if (const auto n = v.as_integer<T>())
        return *n;
    // The bounds come from T, so the message follows the type of the target: std::int8_t gives
    // "expected an integer in -128..=127". When as_integer yields nothing the read fails; there is
    // no clamping and no fallback value.
    return std::unexpected(wrong(fmt::format("an integer in {}..={}", std::numeric_limits<T>::min(),
                                             std::numeric_limits<T>::max())));
}

Read<float> read_float(JsonValue v) {
    if (const auto f = v.as_float())
        return *f;
    return std::unexpected(wrong("a number"));
}

Read<bool> read_bool(JsonValue v) {
    if (const auto b = v.as_bool())
        return *b;
    return std::unexpected(wrong("true or false"));
}

Read<std::string> read_string(JsonValue v) {
    // Copies the text into an owned string, because the result has to outlive the parsed JSON that
    // read_root holds.
    if (const auto s = v.as_string())
        return std::string(*s);
    return std::unexpected(wrong("a string"));
}

// Reads a present field into `out`, or leaves the default.
template <class T, class Reader>
std::expected<void, JsonError> field(const std::optional<JsonValue>& value, std::string_view key,
                                     T& out, Reader reader) {
    // Absence counts as success here, and `out` keeps what its record was initialised with.
    // Whether a key may be absent is a matter for read_json_record and the field table, so a
    // missing key raises no error at this point.
    if (!value)
        return {};
    auto r = reader(*value);
    if (!r)
        return std::unexpected(within(key, r.error()));
    // Assigned only once the reader has succeeded, so a failed read leaves `out` as it was.
    out = std::move(*r);
    return {};
}

// ---- records --------------------------------------------------------------------------------

Read<PartRole> read_role(JsonValue v) {
    const auto index = base::read_json_unit_variant(v, role_names);
    if (!index)
        return std::unexpected(index.error());
    return static_cast<PartRole>(*index);
}

Read<HandPosition> read_hand(JsonValue v) {
    const auto index = base::read_json_unit_variant(v, hand_names);
    if (!index)
        return std::unexpected(index.error());
    return static_cast<HandPosition>(*index);
}

// Style kinds are stored by their catalogue kind names, which differ from the style ids.
Read<std::optional<arranger::BuiltinStyle>> read_style(JsonValue v) {
    // An explicit null is a successful read of "no style": an empty optional inside a valid
    // result. An unrecognised name is different and fails below.
    if (v.is_null())
        return std::nullopt;
    const auto variant = base::read_json_variant(v);
    if (!variant)
        return std::unexpected(variant.error());
    // A null payload is treated like a missing one, so only a real value next to the name is
    // refused. read_patch applies the same rule to "direct".
    if (variant->payload && !variant->payload->is_null())
        return std::unexpected(JsonError{"a style carries no value"});
    // The counterpart of style_kind_name in write_settings; both directions must agree on the
    // names, or a saved style would not load again.
    const auto kind = arranger::parse_style_kind_name(variant->name);
    if (!kind)
        return std::unexpected(JsonError{"unknown style"});
    return kind;
}

Read<rack::PatchSource> read_patch(JsonValue v) {
    const auto variant = base::read_json_variant(v);
    if (!variant)
        return std::unexpected(variant.error());
    // Handled before the payload check below, because it is the one source that stands without a
    // value. "factory" and "user" may then dereference the payload freely.
    if (variant->name == "direct") {
        if (variant->payload && !variant->payload->is_null())
            return std::unexpected(JsonError{"\"direct\" carries no value"});
        return rack::DirectPatch{};
    }
    if (!variant->payload)
        return std::unexpected(JsonError{"a patch source needs its value"});
    if (variant->name == "factory") {
        auto name = read_string(*variant->payload);
        if (!name)
            return std::unexpected(within("factory", name.error()));
        return rack::FactoryPatch{std::move(*name)};
    }
    if (variant->name == "user") {
        const JsonValue key = *variant->payload;
        rack::UserPatch user;
        // The length must match exactly before the loop starts, since the loop stores through an
        // index it does not check. The 32 in the message is plain text, so it has to be changed by
        // hand if the size of the key changes.
        if (key.type() != JsonType::array || key.size() != user.key.size())
            return std::unexpected(JsonError{"user: expected an array of 32 integers"});
        std::size_t i = 0;
        for (const JsonValue byte : key.elements()) {
            auto b = read_integer<std::uint8_t>(byte);
            if (!b)
                return std::unexpected(within("user", b.error()));
            user.key[i++] = *b;
        }
        return user;
    }
    return std::unexpected(JsonError{"unknown patch source"});
}

Read<Channel> read_channel(JsonValue v) {
    // The order of this table fixes the positions used below: (*r)[0] is "db", (*r)[3] is "solo".
    // The key passed to field only labels errors, so moving an entry without its index would load
    // the wrong member, possibly without any failure. The other record readers are built the same
    // way.
    static constexpr JsonField fields[] = {
        {"db", true}, {"pan", true}, {"mute", true}, {"solo", true}};
    const auto r = base::read_json_record(v, fields);
    if (!r)
        return std::unexpected(r.error());
    Channel c;
    OSTINEL_TRY(field((*r)[0], "db", c.db, read_integer<std::int8_t>));
    OSTINEL_TRY(field((*r)[1], "pan", c.pan, read_integer<std::int8_t>));
    OSTINEL_TRY(field((*r)[2], "mute", c.mute, read_bool));
    OSTINEL_TRY(field((*r)[3], "solo", c.solo, read_bool));
    return c;
}

Read<KitMix> read_kit(JsonValue v) {
    static constexpr JsonField fields[] = {{"channels", true}};
    const auto r = base::read_json_record(v, fields);
    if (!r)
        return std::unexpected(r.error());
    KitMix kit;
    if (const auto& channels = (*r)[0]) {
        // All channels or none: a present array must have exactly kit_channel_count entries, which
        // also keeps the index in the loop below within kit.channels. Leaving the key out keeps
        // the default mix. The 6 in the message is fixed text and does not follow the constant.
        if (channels->type() != JsonType::array || channels->size() != kit_channel_count)
            return std::unexpected(JsonError{"channels: expected an array of 6 channels"});
        std::size_t i = 0;
        for (const JsonValue c : channels->elements()) {
            auto channel = read_channel(c);
            if (!channel)
                return std::unexpected(within("channels", channel.error()));
            kit.channels[i++] = *channel;
        }
    }
    return kit;
}

Read<Sound> read_sound(JsonValue v) {
    static constexpr JsonField fields[] = {{"patch", true}, {"bypass", true}, {"kit", true}};
    const auto r = base::read_json_record(v, fields);
    if (!r)
        return std::unexpected(r.error());
    Sound sound;
    // A default Sound is the starting point, so a key that is left out keeps its default and
    // {"bypass": true} changes the bypass alone.
    OSTINEL_TRY(field((*r)[0], "patch", sound.patch, read_patch));
    OSTINEL_TRY(field((*r)[1], "bypass", sound.bypass, read_bool));
    OSTINEL_TRY(field((*r)[2], "kit", sound.kit, read_kit));
    return sound;
}

Read<Shaping> read_shaping(JsonValue v) {
    static constexpr JsonField fields[] = {{"balance", false}, {"ring", false}};
    // Shaping lives inside a take and skips unknown keys as read_settings does, so a key added
    // here later does not stop this reader. The sound, kit, channel, beats and variation readers
    // leave this argument at its default.
    const auto r = base::read_json_record(v, fields, base::JsonUnknownKeys::skip);
    if (!r)
        return std::unexpected(r.error());
    Shaping shaping;
    OSTINEL_TRY(field((*r)[0], "balance", shaping.balance, read_float));
    OSTINEL_TRY(field((*r)[1], "ring", shaping.ring, read_float));
    return shaping;
}

Read<Beats> read_beats(JsonValue v) {
    static constexpr JsonField fields[] = {{"first", false}, {"end", false}};
    const auto r = base::read_json_record(v, fields);
    if (!r)
        return std::unexpected(r.error());
    Beats beats;
    // Only the integer range, 0 to 65535, is checked for each bound. The two bounds are not
    // compared with each other here.
    OSTINEL_TRY(field((*r)[0], "first", beats.first, read_integer<std::uint16_t>));
    OSTINEL_TRY(field((*r)[1], "end", beats.end, read_integer<std::uint16_t>));
    return beats;
}

Read<Variation> read_variation(JsonValue v) {
    static constexpr JsonField fields[] = {{"beats", false}, {"take", false}};
    const auto r = base::read_json_record(v, fields);
    if (!r)
        return std::unexpected(r.error());
    Variation variation;
    OSTINEL_TRY(field((*r)[0], "beats", variation.beats, read_beats));
    OSTINEL_TRY(field((*r)[1], "take", variation.take, read_integer<std::uint32_t>));
    return variation;
}

Read<std::vector<Variation>> read_variations(JsonValue v) {
    // Unlike the channels and the takes, this list has no fixed length: an empty array is accepted
    // and no upper count is applied here. The first bad element ends the read and the variations
    // gathered so far are dropped.
    if (v.type() != JsonType::array)
        return std::unexpected(wrong("an array of variations"));
    std::vector<Variation> out;
    for (const JsonValue element : v.elements()) {
        auto variation = read_variation(element);
        if (!variation)
            return std::unexpected(variation.error());
        out.push_back(*variation);
    }
    return out;
}

Read<Settings> read_settings(JsonValue v) {
    // The true flag marks keys that may be left out. "style", "sound" and "variations" must keep
    // it, because write_settings omits them when they are empty or default; with false, such a
    // file would no longer load.
    static constexpr JsonField fields[] = {
        {"chart", false},   {"bpm", false},    {"scene", false},     {"style", true},
        {"density", false}, {"effort", false}, {"hand", false},      {"shaping", true},
        {"sound", true},    {"take", false},   {"variations", true},
    };
    // Takes skip keys they do not know, so files from newer versions still open.
    const auto r = base::read_json_record(v, fields, base::JsonUnknownKeys::skip);
    if (!r)
        return std::unexpected(r.error());
    Settings s;
    OSTINEL_TRY(field((*r)[0], "chart", s.chart, read_string));
    OSTINEL_TRY(field((*r)[1], "bpm", s.bpm, read_integer<std::uint16_t>));
    OSTINEL_TRY(field((*r)[2], "scene", s.scene, read_integer<std::uint8_t>));
    OSTINEL_TRY(field((*r)[3], "style", s.style, read_style));
    OSTINEL_TRY(field((*r)[4], "density", s.density, read_float));
    OSTINEL_TRY(field((*r)[5], "effort", s.effort, read_float));
    OSTINEL_TRY(field((*r)[6], "hand", s.hand, read_hand));
    OSTINEL_TRY(field((*r)[7], "shaping", s.shaping, read_shaping));
    OSTINEL_TRY(field((*r)[8], "sound", s.sound, read_sound));
    OSTINEL_TRY(field((*r)[9], "take", s.take, read_integer<std::uint32_t>));
    OSTINEL_TRY(field((*r)[10], "variations", s.variations, read_variations));
    return s;
}

Read<std::array<Settings, take_count>> read_takes(JsonValue v) {
    // Exactly take_count takes, which also bounds the index used in the loop. The word "two" in
    // the message is literal text.
    if (v.type() != JsonType::array || v.size() != take_count)
        return std::unexpected(wrong("an array of two takes"));
    std::array<Settings, take_count> takes;
    std::size_t i = 0;
    for (const JsonValue element : v.elements()) {
        auto take = read_settings(element);
        if (!take)
            return std::unexpected(take.error());
        takes[i++] = std::move(*take);
    }
    return takes;
}

Read<Document> read_document(JsonValue v) {
    // No skip option is passed here, unlike for the takes inside. An envelope has "performance"
    // and "insert" at its root instead of "role" and "takes", which is how load_performance_file
    // and performance_file_role can try this reader first and then turn to read_envelope.
    static constexpr JsonField fields[] = {{"version", false}, {"role", false},
                                           {"takes", false},   {"alternate", false},
                                           {"level", false},   {"follow", false}};
    const auto r = base::read_json_record(v, fields);
    if (!r)
        return std::unexpected(r.error());
    Document d;
    OSTINEL_TRY(field((*r)[0], "version", d.version, read_integer<std::uint16_t>));
    OSTINEL_TRY(field((*r)[1], "role", d.role, read_role));
    OSTINEL_TRY(field((*r)[2], "takes", d.takes, read_takes));
    OSTINEL_TRY(field((*r)[3], "alternate", d.alternate, read_bool));
    OSTINEL_TRY(field((*r)[4], "level", d.level, read_float));
    OSTINEL_TRY(field((*r)[5], "follow", d.follow, read_bool));
    return d;
}

Read<InsertState> read_insert(JsonValue v) {
    static constexpr JsonField fields[] = {{"uid", false},
                                           {"name", false},
                                           {"vendor", false},
                                           {"bypassed", false},
                                           {"componentBase64", false},
                                           {"controllerBase64", false}};
    const auto r = base::read_json_record(v, fields);
    if (!r)
        return std::unexpected(r.error());
    InsertState s;
    // The two Base64 members are taken as plain text and not decoded here; validate_insert_state
    // judges the state later, in check_performance_payload.
    OSTINEL_TRY(field((*r)[0], "uid", s.uid, read_string));
    OSTINEL_TRY(field((*r)[1], "name", s.name, read_string));
    OSTINEL_TRY(field((*r)[2], "vendor", s.vendor, read_string));
    OSTINEL_TRY(field((*r)[3], "bypassed", s.bypassed, read_bool));
    OSTINEL_TRY(field((*r)[4], "componentBase64", s.component_base64, read_string));
    OSTINEL_TRY(field((*r)[5], "controllerBase64", s.controller_base64, read_string));
    return s;
}

// Root of the file form that carries an insert. Its version is compared with envelope_version and
// is separate from the version inside `performance`, so the two can change independently.
struct Envelope {
    std::uint16_t version = 0;
    Document performance;
    InsertState insert;
};

Read<Envelope> read_envelope(JsonValue v) {
    static constexpr JsonField fields[] = {
        {"version", false}, {"performance", false}, {"insert", false}};
    const auto r = base::read_json_record(v, fields);
    if (!r)
        return std::unexpected(r.error());
    Envelope e;
    OSTINEL_TRY(field((*r)[0], "version", e.version, read_integer<std::uint16_t>));
    OSTINEL_TRY(field((*r)[1], "performance", e.performance, read_document));
    OSTINEL_TRY(field((*r)[2], "insert", e.insert, read_insert));
    return e;
}

// Parses the text and maps its root with `reader`. Duplicate keys are judged per record, so
// a take may repeat a key it skips.
template <class Reader> auto read_root(std::string_view bytes, Reader reader) {
    using Result = decltype(reader(std::declval<JsonValue>()));
    base::JsonReadOptions options;
    options.refuse_duplicate_keys = false;
    const auto doc = base::read_json(bytes, options);
    if (!doc)
        return Result(std::unexpected(doc.error()));
    // The parsed document is local and is destroyed on return, so a reader must give back values
    // that own their data. Returning a JsonValue, or a view taken from one, would dangle.
    return reader(doc->root());
}

// ---- writing --------------------------------------------------------------------------------

void write_patch(JsonWriter& w, const rack::PatchSource& patch) {
    // Produces the forms read_patch accepts: {"factory": name}, {"user": [bytes]}, or the bare
    // string "direct". The last branch takes whatever is neither of the first two, so a new
    // alternative in PatchSource would be written as "direct" until it gets its own branch.
    if (const auto* factory = std::get_if<rack::FactoryPatch>(&patch)) {
        w.begin_object();
        w.key("factory");
        w.string(factory->name);
        w.end_object();
    } else if (const auto* user = std::get_if<rack::UserPatch>(&patch)) {
        w.begin_object();
        w.key("user");
        w.begin_array();
        for (const std::uint8_t b : user->key)
            w.integer(b);
        w.end_array();
        w.end_object();
    } else {
        w.string("direct");
    }
}

void write_sound(JsonWriter& w, const Sound& sound) {
    // Written in full even where single members hold defaults; leaving a default sound out
    // altogether is decided by the caller, write_settings.
    w.begin_object();
    w.key("patch");
    write_patch(w, sound.patch);
    w.key("bypass");
    w.boolean(sound.bypass);
    w.key("kit");
    w.begin_object();
    w.key("channels");
    w.begin_array();
    for (const Channel& c : sound.kit.channels) {
        w.begin_object();
        w.key("db");
        w.integer(c.db);
        w.key("pan");
        w.integer(c.pan);
        w.key("mute");
        w.boolean(c.mute);
        w.key("solo");
        w.boolean(c.solo);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    w.end_object();
}

void write_settings(JsonWriter& w, const Settings& s) {
    w.begin_object();
    w.key("chart");
    w.string(s.chart);
    w.key("bpm");
    w.integer(s.bpm);
    w.key("scene");
    w.integer(s.scene);
    // An empty style is expressed by leaving the key out, not by null, although read_style takes
    // both.
    if (s.style) {
        w.key("style");
        w.string(arranger::style_kind_name(*s.style));
    }
    w.key("density");
    w.number(s.density);
    w.key("effort");
    w.number(s.effort);
    w.key("hand");
    // The remainder keeps the index inside the table for any enum value: with four names, a value
    // of 5 would pick index 1. It prevents an out-of-bounds read but does not report a bad value;
    // encode_document validates before writing. The role in write_document is handled alike.
    w.string(hand_names[static_cast<std::size_t>(s.hand) % hand_names.size()]);
    w.key("shaping");
    w.begin_object();
    w.key("balance");
    w.number(s.shaping.balance);
    w.key("ring");
    w.number(s.shaping.ring);
    w.end_object();
    // Safe to omit only as long as sound_is_default means equal to a freshly constructed Sound,
    // because that is what read_settings leaves in place when the key is missing.
    if (!sound_is_default(s.sound)) {
        w.key("sound");
        write_sound(w, s.sound);
    }
    w.key("take");
    w.integer(s.take);
    // An empty list is left out, and reading a take without the key gives back the initial list of
    // Settings.
    if (!s.variations.empty()) {
        w.key("variations");
        w.begin_array();
        for (const Variation& v : s.variations) {
            w.begin_object();
            w.key("beats");
            w.begin_object();
            w.key("first");
            w.integer(v.beats.first);
            w.key("end");
            w.integer(v.beats.end);
            w.end_object();
            w.key("take");
            w.integer(v.take);
            w.end_object();
        }
        w.end_array();
    }
    w.end_object();
}

void write_document(JsonWriter& w, const Document& d) {
    w.begin_object();
    w.key("version");
    w.integer(d.version);
    w.key("role");
    w.string(role_names[static_cast<std::size_t>(d.role) % role_names.size()]);
    w.key("takes");
    w.begin_array();
    for (const Settings& take : d.takes)
        write_settings(w, take);
    w.end_array();
    w.key("alternate");
    w.boolean(d.alternate);
    w.key("level");
    w.number(d.level);
    w.key("follow");
    w.boolean(d.follow);
    w.end_object();
}

void write_insert(JsonWriter& w, const InsertState& s) {
    w.begin_object();
    w.key("uid");
    w.string(s.uid);
    w.key("name");
    w.string(s.name);
    w.key("vendor");
    w.string(s.vendor);
    w.key("bypassed");
    w.boolean(s.bypassed);
    w.key("componentBase64");
    w.string(s.component_base64);
    w.key("controllerBase64");
    w.string(s.controller_base64);
    w.end_object();
}

// Returns the unexpected wrapper instead of a full result, so the same call serves functions with
// different value types.
std::unexpected<DocumentError> fail(std::string_view text) {
    return std::unexpected(DocumentError(std::string(text)));
}

} // namespace

std::expected<Document, DocumentError> parse_document_bytes(std::string_view bytes,
                                                            const InstrumentProfile& profile) {
    // Checked before parsing, so an oversized input costs no parse. load_performance_file relies
    // on this too: text above the document limit can then only be read as an envelope.
    if (bytes.size() > max_document_bytes)
        return fail("File too large");
    auto document = read_root(bytes, read_document);
    if (!document)
        return std::unexpected(std::move(document.error()));
    // Reading proves only shape and integer ranges; whether the values suit the instrument is
    // decided here, which is why the profile is needed.
    if (auto valid = validate_document(*document, profile); !valid)
        return std::unexpected(std::move(valid.error()));
    return std::move(*document);
}

std::expected<std::string, DocumentError> encode_document(const Document& document,
                                                          const InstrumentProfile& profile) {
    // Validation comes first, so nothing is written for a rejected document. The length of the
    // result is not limited here; check_performance_payload does that.
    if (auto valid = validate_document(document, profile); !valid)
        return std::unexpected(std::move(valid.error()));
    JsonWriter w(128);
    write_document(w, document);
    return w.take();
}

std::expected<std::string, DocumentError>
check_performance_payload(const SavedPerformance& saved, const InstrumentProfile& profile) {
    // The encoded text is both the thing measured and the return value: write_performance_file
    // uses it as the whole file when there is no insert.
    auto json = encode_document(saved.document, profile);
    if (!json)
        return json;
    if (json->size() > max_document_bytes)
        return fail("Performance too large");
    // A Drums profile refuses any insert, whatever its content. For the others the state is
    // checked against the limit for a whole file; encode_envelope later measures state and
    // document together, so passing here does not yet mean that the envelope fits.
    if (saved.insert && (profile.role == PartRole::Drums ||
                         !validate_insert_state(*saved.insert, max_performance_file_bytes)))
        return fail("Invalid processor data");
    return json;
}

namespace {

// The envelope's bytes for a payload that check_performance_payload accepted. Reading and
// writing both go through it, so a file that opens is always one that can be saved again:
// the document is re-encoded in its compact form, which can be longer than the text read
// ("level": 1 is written 1.0, records given as arrays are written as objects).
std::expected<std::string, DocumentError> encode_envelope(const Document& document,
                                                          const InsertState& insert) {
    // Declared outside the try block so that the finished text can still be measured and returned
    // after it.
    std::string bytes;
    try {
        JsonWriter w(128);
        w.begin_object();
        w.key("version");
        w.integer(envelope_version);
        w.key("performance");
        write_document(w, document);
        w.key("insert");
        write_insert(w, insert);
        w.end_object();
        bytes = w.take();
    } catch (const std::bad_alloc&) {
        // The state may be megabytes; running out of memory fails the call, not the program.
        return fail("Invalid performance file");
    }
    if (bytes.size() > max_performance_file_bytes)
        return fail("File too large");
    return bytes;
}

} // namespace

std::expected<SavedPerformance, DocumentError>
load_performance_file(std::string_view bytes, const InstrumentProfile& profile) {
    if (bytes.size() > max_performance_file_bytes)
        return fail("File too large");
    // A bare document that does not read or validate is not reported as such: the bytes may
    // still be an envelope.
    if (auto bare = parse_document_bytes(bytes, profile))
        return SavedPerformance{std::move(*bare), std::nullopt};
    auto envelope = read_root(bytes, read_envelope);
    if (!envelope)
        return fail("Invalid performance file");
    // Compared only after the whole envelope has been read, so this message means that the shape
    // was understood but the version differs. Any version other than envelope_version is refused,
    // older or newer.
    if (envelope->version != envelope_version)
        return fail("Incompatible performance file");
    // The insert is set on this path, since read_envelope filled it; the dereference in the encode
    // step below depends on that.
    SavedPerformance saved{std::move(envelope->performance), std::move(envelope->insert)};
    // The envelope route has not been through parse_document_bytes, so this is where its document
    // is validated and its insert is checked against the profile.
    if (auto payload = check_performance_payload(saved, profile); !payload)
        return std::unexpected(std::move(payload.error()));
    // Only success or failure matters here and the text is thrown away. It costs a full encode on
    // each envelope load, but an input just under the limit can grow past it when written again,
    // and that has to surface now and not at the next save.
    if (auto written = encode_envelope(saved.document, *saved.insert); !written)
        return std::unexpected(std::move(written.error()));
    return saved;
}

std::optional<PartRole> performance_file_role(std::string_view bytes) {
    if (bytes.size() > max_performance_file_bytes)
        return std::nullopt;
    // Shape is enough for an answer: there is no profile, no validation and no envelope version
    // check. A role returned here therefore does not promise that load_performance_file will
    // accept the same bytes.
    if (const auto bare = read_root(bytes, read_document))
        return bare->role;
    if (const auto envelope = read_root(bytes, read_envelope))
        return envelope->performance.role;
    return std::nullopt;
}

std::expected<std::string, DocumentError> write_performance_file(const SavedPerformance& saved,
                                                                 const InstrumentProfile& profile) {
    auto json = check_performance_payload(saved, profile);
    if (!json)
        return json;
    // Without an insert the file is the bare document itself, the form load_performance_file tries
    // first.
    if (!saved.insert)
        return json;
    return encode_envelope(saved.document, *saved.insert);
}

} // namespace player

#undef OSTINEL_TRY
