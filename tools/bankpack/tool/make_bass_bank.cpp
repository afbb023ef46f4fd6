// Cuts the fingered electric bass (bank 0, program 33) out of a General MIDI SoundFont, stores
// it as presets 0, 1 and 2 of bank 0, and writes that SF2 and its packed form.
//
//   make_bass_bank <general-midi.sf2> <out.sf2> <out.tsf2>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "bankpack/pack.hpp"
#include "bankpack/sf2.hpp"

namespace {

// Replaces any existing file. A failed open leaves the stream in a failed state in which write
// does nothing, so the final test reports that too.
bool write_file(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_bass_bank <general-midi.sf2> <out.sf2> <out.tsf2>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> source((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    // The iterators read the stream buffer directly and leave the stream's flags alone, so a
    // failed open still shows here as a fail state without end-of-file. An empty file passes and
    // reaches read_sf2 as an empty vector.
    if (!in && !in.eof()) {
        std::fprintf(stderr, "make_bass_bank: cannot read %s\n", argv[1]);
        return 1;
    }
    auto bank = bankpack::read_sf2(source);
    if (!bank) {
        std::fprintf(stderr, "make_bass_bank: %s: %s\n", argv[1], bank.error().c_str());
        return 1;
    }
    constexpr std::array<std::uint16_t, 3> numbers{0, 1, 2};
    auto bass = bankpack::extract_preset(*bank, 0, 33, numbers);
    if (!bass) {
        std::fprintf(stderr, "make_bass_bank: %s\n", bass.error().c_str());
        return 1;
    }
    bass->name = "Ostinel Bass";
    // Packing starts from these serialised bytes, not from the Bank, so both outputs hold the same
    // SoundFont.
    const std::vector<std::uint8_t> sf2 = bankpack::write_sf2(*bass);
    auto packed = bankpack::pack_soundfont(sf2);
    if (!packed) {
        std::fprintf(stderr, "make_bass_bank: %s\n", packed.error().c_str());
        return 1;
    }
    // Both images are complete before either path is opened, so an earlier failure leaves existing
    // outputs untouched. If the first write fails, the second is not attempted.
    if (!write_file(argv[2], sf2) || !write_file(argv[3], *packed)) {
        std::fprintf(stderr, "make_bass_bank: cannot write the outputs\n");
        return 1;
    }
    return 0;
}
