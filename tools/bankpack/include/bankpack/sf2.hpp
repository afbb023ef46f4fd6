#pragma once
// A small SoundFont 2 model: read a bank, keep what a build needs, write it back out. Used at
// build time to cut the bass out of a General MIDI bank, and by tests to make small banks.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace bankpack {

inline constexpr std::uint16_t gen_instrument = 41; // preset zone -> instrument index
inline constexpr std::uint16_t gen_sample_id = 53;  // instrument zone -> sample index

struct Generator {
    std::uint16_t oper;
    std::uint16_t amount;
};

struct Zone {
    std::vector<Generator> generators;
    std::vector<std::array<std::uint8_t, 10>> modulators; // kept as stored
};

struct Preset {
    std::string name;
    std::uint16_t number = 0;
    std::uint16_t bank = 0;
    std::uint32_t library = 0, genre = 0, morphology = 0;
    std::vector<Zone> zones;
};

struct Instrument {
    std::string name;
    std::vector<Zone> zones;
};

struct Sample {
    std::string name;
    std::vector<std::int16_t> data;
    std::uint32_t loop_start = 0, loop_end = 0; // frames from the start of `data`
    std::uint32_t rate = 44100;
    std::uint8_t original_pitch = 60;
    std::int8_t pitch_correction = 0;
    std::uint16_t link = 0;
    std::uint16_t type = 1; // mono
};

struct Bank {
    std::string name = "Bank";
    std::vector<Preset> presets;
    std::vector<Instrument> instruments;
    std::vector<Sample> samples;
};

[[nodiscard]] std::expected<Bank, std::string> read_sf2(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::vector<std::uint8_t> write_sf2(const Bank& bank);

/// The preset (bank, program) of `source` copied as each of `numbers` in bank 0, with only the
/// instruments and samples it uses.
[[nodiscard]] std::expected<Bank, std::string>
extract_preset(const Bank& source, std::uint16_t bank, std::uint16_t program,
               std::span<const std::uint16_t> numbers);

/// A bank of `presets` presets (bank `bank_number`, numbers 0..) over one sine sample.
[[nodiscard]] Bank sine_bank(std::uint16_t presets, std::uint16_t bank_number = 0,
                             std::size_t frames = 2000);

} // namespace bankpack
