// SF2 images from outside. The first byte chooses the input's form: raw bytes, or a small bank
// described by the input (its presets, bank numbers and sample lengths), written out and then
// damaged at the positions the rest of the input names, so that most runs reach the
// synthesizer's parser with records that are nearly right.
//
// Properties: a refusal is one of the validator's error kinds; an accepted bank keeps an exact
// copy of the image, and its preset list is exactly the set of presets the image's own "phdr"
// records name (read here independently of the synthesizer); a described bank that was not
// damaged is accepted, with exactly the presets it was written with.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bankpack/sf2.hpp"
#include "check.hpp"
#include "synth/soundfont.hpp"

// The synthesizer library leaks 48 bytes of its own when it refuses a bank whose instrument
// generator ("igen") or sample header ("shdr") records are malformed. Nothing we can call frees
// them, and in the program only the built-in bank, checked by its digests first, reaches this
// reader. The library's internal loader functions carry no symbols, so the suppression names the
// nearest frame that has one, the library's loading call: only leaks allocated while a bank is
// being loaded are suppressed, and a leak allocated anywhere else still fails the run.
// The library is built without frame pointers, so the fast unwinder stops inside it and never
// reaches that frame; allocation stacks are therefore taken by the slower, complete unwinder.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:fluid_synth_sfload\n";
}
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace {

using Preset = std::pair<int, int>; // bank, number

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The body of the first sub-chunk `id` of a LIST body.
std::optional<std::span<const std::uint8_t>> sub_chunk(std::span<const std::uint8_t> body,
                                                       const char* id) {
    std::size_t at = 0;
    while (at + 8 <= body.size()) {
        const std::uint64_t size = u32(body, at + 4);
        if (at + 8 + size > body.size())
            return std::nullopt;
        if (std::memcmp(body.data() + at, id, 4) == 0)
            return body.subspan(at + 8, static_cast<std::size_t>(size));
        at += 8 + static_cast<std::size_t>(size);
    }
    return std::nullopt;
}

// The presets named by the image's "phdr" records (all but the terminal one); none when the
// image is not laid out as RIFF sfbk / LIST pdta / phdr of whole 38-byte records.
std::optional<std::set<Preset>> phdr_presets(std::span<const std::uint8_t> image) {
    if (image.size() < 12)
        return std::nullopt;
    const std::span<const std::uint8_t> riff = image.subspan(12);
    std::size_t at = 0;
    while (at + 12 <= riff.size()) {
        const std::uint64_t size = u32(riff, at + 4);
        if (at + 8 + size > riff.size() || size < 4)
            return std::nullopt;
        if (std::memcmp(riff.data() + at, "LIST", 4) == 0 &&
            std::memcmp(riff.data() + at + 8, "pdta", 4) == 0) {
            const auto phdr =
                sub_chunk(riff.subspan(at + 12, static_cast<std::size_t>(size - 4)), "phdr");
            if (!phdr || phdr->size() % 38 != 0 || phdr->size() < 2 * 38)
                return std::nullopt;
            std::set<Preset> out;
            for (std::size_t r = 0; r + 38 < phdr->size(); r += 38)
                out.insert({(*phdr)[r + 22] | (*phdr)[r + 23] << 8,
                            (*phdr)[r + 20] | (*phdr)[r + 21] << 8});
            return out;
        }
        at += 8 + static_cast<std::size_t>(size);
    }
    return std::nullopt;
}

void check_refusal(const synth::AudioError& error) {
    const std::string text = error.message();
    fuzz::check(text.starts_with("invalid input: ") ||
                    text.starts_with("decode failed: SoundFont: ") ||
                    text.starts_with("backend unavailable: "),
                "a refusal is one of the validator's kinds");
}

// Validates `image`; the accepted font's presets when it was accepted.
std::optional<std::set<Preset>> validate(std::span<const std::uint8_t> image) {
    const auto font = synth::validate_soundfont_bank(image);
    if (!font) {
        check_refusal(font.error());
        return std::nullopt;
    }
    const synth::SoundFont& f = **font;
    fuzz::check(!f.presets.empty(), "an accepted bank lists a preset");
    fuzz::check(f.image.size() == image.size() &&
                    std::equal(f.image.begin(), f.image.end(), image.begin()),
                "an accepted bank keeps an exact copy of its image");
    std::set<Preset> listed;
    for (const synth::PresetId& p : f.presets)
        listed.insert({p.bank, p.number});
    fuzz::check(listed.size() == f.presets.size(), "each preset is listed once");
    if (const auto named = phdr_presets(image))
        fuzz::check(listed == *named, "the preset list is the image's phdr records");
    return listed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0) {
        validate(std::span(data + 1, size - 1));
        return 0;
    }

    // A bank of one looped sample per instrument, described by the next bytes.
    const std::uint8_t* p = data + 1;
    const std::uint8_t* const end = data + size;
    const auto preset_count = static_cast<std::uint16_t>(1 + fuzz::take<std::uint8_t>(p, end) % 6);
    const auto sample_count = static_cast<std::size_t>(1 + fuzz::take<std::uint8_t>(p, end) % 3);
    bankpack::Bank bank = bankpack::sine_bank(0);
    const bankpack::Sample sine = bank.samples.front();
    bank.samples.clear();
    bank.instruments.clear();
    for (std::size_t s = 0; s < sample_count; ++s) {
        bankpack::Sample sample = sine;
        sample.name = "s" + std::to_string(s);
        const std::size_t frames = 200 + 4 * std::size_t{fuzz::take<std::uint8_t>(p, end)};
        sample.data.resize(frames, 0);
        sample.loop_end = static_cast<std::uint32_t>(frames - frames % 100);
        bank.samples.push_back(std::move(sample));
        bank.instruments.push_back(
            {"i" + std::to_string(s),
             {bankpack::Zone{
                 {{43, 0x7f00}, {54, 1}, {bankpack::gen_sample_id, static_cast<std::uint16_t>(s)}},
                 {}}}});
    }
    std::set<Preset> written;
    for (std::uint16_t i = 0; i < preset_count; ++i) {
        const auto number = static_cast<std::uint16_t>(fuzz::take<std::uint8_t>(p, end) % 128);
        const auto bank_number =
            static_cast<std::uint16_t>((fuzz::take<std::uint8_t>(p, end) & 1) != 0 ? 128 : i % 3);
        if (!written.insert({bank_number, number}).second)
            continue; // one preset per bank and number
        bank.presets.push_back(
            {"p" + std::to_string(i),
             number,
             bank_number,
             0,
             0,
             0,
             {bankpack::Zone{
                 {{bankpack::gen_instrument, static_cast<std::uint16_t>(i % sample_count)}}, {}}}});
    }
    std::vector<std::uint8_t> image = bankpack::write_sf2(bank);

    // The rest: (offset, value) damage, the offset taken modulo the image size.
    bool damaged = false;
    while (end - p >= 3) {
        const auto offset = fuzz::take<std::uint16_t>(p, end) % image.size();
        const auto value = fuzz::take<std::uint8_t>(p, end);
        damaged |= image[offset] != value;
        image[offset] = value;
    }
    const auto listed = validate(image);
    if (!damaged) {
        fuzz::check(listed.has_value(), "a well-formed bank is accepted");
        fuzz::check(*listed == written, "the preset list is the presets written");
    }
    return 0;
}
