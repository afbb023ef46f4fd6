/*
 * Turns SF2 bytes into a Bank that can be edited, and a Bank back into SF2 bytes. read_sf2 sorts
 * the sub-chunks into maps, follows the indices from preset and instrument headers through bags to
 * generators and modulators, and gives each Sample its own copy of its frames. extract_preset
 * works on that model alone and renumbers the references it copies, while write_sf2 derives the
 * index tables afresh from how full each table is as it appends. Header and bag tables end in a
 * terminal record, because the range of one record stops where the next one starts.
 */
#include "bankpack/sf2.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <optional>

namespace bankpack {

namespace {

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
// A name that fills all 20 bytes has no terminator, so the length is capped instead of relying on
// a zero byte.
std::string name20(std::span<const std::uint8_t> b, std::size_t at) {
    const char* p = reinterpret_cast<const char*>(b.data() + at);
    return std::string(p, strnlen(p, 20));
}

// A view into the caller's bytes, not a copy, so it is valid only as long as the input buffer.
struct Chunk {
    std::span<const std::uint8_t> data;
};

// The sub-chunks of one LIST body, by id; false when a size runs past the end.
bool list_chunks(std::span<const std::uint8_t> body, std::map<std::string, Chunk>& out) {
    std::size_t at = 0;
    while (at + 8 <= body.size()) {
        const std::string id(reinterpret_cast<const char*>(body.data() + at), 4);
        // Held in 64 bits so that the bounds check below can't wrap for sizes near 4 GiB.
        const std::uint64_t size = u32(body, at + 4);
        if (at + 8 + size > body.size())
            return false;
        // A repeated id replaces the earlier entry, so the last sub-chunk of a name wins.
        out[id] = {body.subspan(at + 8, static_cast<std::size_t>(size))};
        // Skips the pad byte after an odd size: a 5-byte chunk moves on by 14. If the pad is
        // absent at the very end, `at` passes the body and the loop stops.
        at += 8 + static_cast<std::size_t>(size + (size & 1));
    }
    return true;
}

void put_u16(std::vector<std::uint8_t>& o, std::uint32_t v) {
    o.push_back(static_cast<std::uint8_t>(v));
    o.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& o, std::uint32_t v) {
    put_u16(o, v & 0xffff);
    put_u16(o, v >> 16);
}
void put_id(std::vector<std::uint8_t>& o, const char* id) {
    o.insert(o.end(), id, id + 4);
}
void put_name(std::vector<std::uint8_t>& o, const std::string& name) {
    char buffer[20] = {};
    // Copies at most 19 characters, so the zeroed buffer always leaves a terminator in the fixed
    // 20-byte field; longer names are cut.
    std::memcpy(buffer, name.data(), std::min<std::size_t>(name.size(), 19));
    o.insert(o.end(), buffer, buffer + 20);
}
void put_chunk(std::vector<std::uint8_t>& o, const char* id,
               const std::vector<std::uint8_t>& body) {
    put_id(o, id);
    // The size is written before padding and leaves the pad byte out, which is how the readers
    // here step over chunks.
    put_u32(o, static_cast<std::uint32_t>(body.size()));
    o.insert(o.end(), body.begin(), body.end());
    if (body.size() & 1)
        o.push_back(0);
}
// Puts the four-character type ahead of the sub-chunks. The result is the body handed to
// put_chunk, so the LIST size counts these 4 bytes too.
std::vector<std::uint8_t> list(const char* type, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> o;
    put_id(o, type);
    o.insert(o.end(), body.begin(), body.end());
    return o;
}

// The zones of bags [first_bag, end_bag); nullopt when an index points past its table.
std::optional<std::vector<Zone>> read_zones(std::size_t first_bag, std::size_t end_bag,
                                            std::span<const std::uint8_t> bags,
                                            std::span<const std::uint8_t> gens,
                                            std::span<const std::uint8_t> mods) {
    std::vector<Zone> zones;
    for (std::size_t b = first_bag; b < end_bag; ++b) {
        // A bag holds only start indices, and its end comes from the bag after it, so record b + 1
        // must exist as well. With three bags (12 bytes), b = 1 passes and b = 2 is refused.
        if ((b + 1) * 4 + 4 > bags.size())
            return std::nullopt;
        const std::size_t g0 = u16(bags, b * 4), g1 = u16(bags, b * 4 + 4);
        const std::size_t m0 = u16(bags, b * 4 + 2), m1 = u16(bags, b * 4 + 6);
        // g1 and m1 are exclusive ends, so they may equal the number of records but not exceed it.
        // Starts that run backwards are refused too.
        if (g1 < g0 || m1 < m0 || g1 * 4 > gens.size() || m1 * 10 > mods.size())
            return std::nullopt;
        Zone z;
        for (std::size_t g = g0; g < g1; ++g)
            z.generators.push_back({u16(gens, g * 4), u16(gens, g * 4 + 2)});
        for (std::size_t m = m0; m < m1; ++m) {
            std::array<std::uint8_t, 10> raw{};
            std::memcpy(raw.data(), mods.data() + m * 10, 10);
            z.modulators.push_back(raw);
        }
        zones.push_back(std::move(z));
    }
    return zones;
}

// Appends to tables shared by all presets or all instruments. The bag must be written before the
// zone's own records, because it stores the current table lengths as the start: with 12 bytes in
// gens, the next zone starts at generator 3. The caller adds the closing bag.
void write_zones(const std::vector<Zone>& zones, std::vector<std::uint8_t>& bags,
                 std::vector<std::uint8_t>& gens, std::vector<std::uint8_t>& mods) {
    for (const Zone& z : zones) {
        put_u16(bags, static_cast<std::uint32_t>(gens.size() / 4));
        put_u16(bags, static_cast<std::uint32_t>(mods.size() / 10));
        for (const Generator& g : z.generators) {
            put_u16(gens, g.oper);
            put_u16(gens, g.amount);
        }
        for (const auto& m : z.modulators)
            mods.insert(mods.end(), m.begin(), m.end());
    }
}

} // namespace

std::expected<Bank, std::string> read_sf2(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "sfbk", 4) != 0)
        return std::unexpected(std::string("not an SF2 bank"));
    std::map<std::string, Chunk> info, sdta, pdta;
    std::size_t at = 12;
    // Bytes after the end given by the RIFF size are ignored; a RIFF size larger than the buffer
    // is cut to the buffer.
    const std::size_t end = std::min<std::size_t>(bytes.size(), 8 + std::size_t{u32(bytes, 4)});
    while (at + 12 <= end) {
        const std::uint64_t size = u32(bytes, at + 4);
        if (at + 8 + size > end)
            return std::unexpected(std::string("truncated chunk"));
        if (std::memcmp(bytes.data() + at, "LIST", 4) == 0) {
            const auto body = bytes.subspan(at + 12, static_cast<std::size_t>(size) - 4);
            const std::string type(reinterpret_cast<const char*>(bytes.data() + at + 8), 4);
            // A LIST of any type other than INFO or sdta lands in the pdta map, where only the ids
            // looked up below matter.
            auto& target = type == "INFO" ? info : type == "sdta" ? sdta : pdta;
            if (!list_chunks(body, target))
                return std::unexpected(std::string("truncated sub-chunk"));
        }
        at += 8 + static_cast<std::size_t>(size + (size & 1));
    }
    // These nine tables are required, so the lookups after this loop find real entries. INAM and
    // smpl are optional.
    for (const char* id : {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"})
        if (!pdta.contains(id))
            return std::unexpected(std::string("missing ") + id);
    Bank bank;
    // The name ends at the first zero byte or at the end of the chunk, whichever comes first.
    if (info.contains("INAM"))
        bank.name = std::string(reinterpret_cast<const char*>(info["INAM"].data.data()),
                                strnlen(reinterpret_cast<const char*>(info["INAM"].data.data()),
                                        info["INAM"].data.size()));
    const auto smpl = sdta.contains("smpl") ? sdta["smpl"].data : std::span<const std::uint8_t>{};
    const auto phdr = pdta["phdr"].data, inst = pdta["inst"].data, shdr = pdta["shdr"].data;
    // Records are 38, 22 and 46 bytes long, and the division drops an incomplete one at the end.
    const std::size_t presets = phdr.size() / 38, instruments = inst.size() / 22,
                      samples = shdr.size() / 46;
    if (presets < 1 || instruments < 1 || samples < 1)
        return std::unexpected(std::string("missing terminal records"));
    // The last record is the terminal one and is not returned as a preset, but its bag index
    // closes the last real preset. A 76-byte phdr therefore holds one preset.
    for (std::size_t i = 0; i + 1 < presets; ++i) {
        const std::size_t r = i * 38;
        Preset p{name20(phdr, r),
                 u16(phdr, r + 20),
                 u16(phdr, r + 22),
                 u32(phdr, r + 26),
                 u32(phdr, r + 30),
                 u32(phdr, r + 34),
                 {}};
        // The bag index is at offset 24 of a phdr record; adding 38 reads the same field of the
        // next record.
        auto zones = read_zones(u16(phdr, r + 24), u16(phdr, r + 38 + 24), pdta["pbag"].data,
                                pdta["pgen"].data, pdta["pmod"].data);
        if (!zones)
            return std::unexpected(std::string("bad preset zones"));
        p.zones = std::move(*zones);
        bank.presets.push_back(std::move(p));
    }
    for (std::size_t i = 0; i + 1 < instruments; ++i) {
        const std::size_t r = i * 22;
        // The same scheme as for presets, with 22-byte records that hold the bag index at offset
        // 20.
        auto zones = read_zones(u16(inst, r + 20), u16(inst, r + 22 + 20), pdta["ibag"].data,
                                pdta["igen"].data, pdta["imod"].data);
        if (!zones)
            return std::unexpected(std::string("bad instrument zones"));
        bank.instruments.push_back({name20(inst, r), std::move(*zones)});
    }
    for (std::size_t i = 0; i + 1 < samples; ++i) {
        const std::size_t r = i * 46;
        Sample s;
        s.name = name20(shdr, r);
        const std::uint32_t start = u32(shdr, r + 20), stop = u32(shdr, r + 24);
        // start and stop count 16-bit samples in the shared pool, while smpl.size() counts bytes.
        // Widening before the doubling keeps a large stop from wrapping past the check.
        if (stop < start || std::uint64_t{stop} * 2 > smpl.size())
            return std::unexpected(std::string("sample outside the sample data"));
        s.data.resize(stop - start);
        std::memcpy(s.data.data(), smpl.data() + std::size_t{start} * 2, s.data.size() * 2);
        // The file stores loop points as positions in the shared pool; the model counts from the
        // sample's own start. With start 2046, a stored 2146 becomes 100. write_sf2 adds the new
        // start back.
        s.loop_start = u32(shdr, r + 28) - start;
        s.loop_end = u32(shdr, r + 32) - start;
        s.rate = u32(shdr, r + 36);
        s.original_pitch = shdr[r + 40];
        s.pitch_correction = static_cast<std::int8_t>(shdr[r + 41]);
        s.link = u16(shdr, r + 42);
        s.type = u16(shdr, r + 44);
        bank.samples.push_back(std::move(s));
    }
    return bank;
}

std::vector<std::uint8_t> write_sf2(const Bank& bank) {
    std::vector<std::uint8_t> info;
    // Two little-endian words, major 2 and minor 1: the SoundFont version 2.01.
    put_chunk(info, "ifil", {2, 0, 1, 0});
    put_chunk(info, "isng", {'E', 'M', 'U', '8', '0', '0', '0', 0});
    std::vector<std::uint8_t> inam(bank.name.begin(), bank.name.end());
    inam.push_back(0);
    // The terminator is counted in the size, and a second zero keeps the length even: "Bank" takes
    // 6 bytes, while a 7-letter name takes 8.
    if (inam.size() & 1)
        inam.push_back(0);
    put_chunk(info, "INAM", inam);

    std::vector<std::uint8_t> smpl, shdr;
    for (const Sample& s : bank.samples) {
        // Taken before the frames are appended, in samples and not bytes. After a first sample of
        // 2000 frames and its 46 guard points, the second starts at 2046.
        const auto start = static_cast<std::uint32_t>(smpl.size() / 2);
        for (std::int16_t v : s.data)
            put_u16(smpl, static_cast<std::uint16_t>(v));
        smpl.insert(smpl.end(), 46 * 2, 0); // the format's zero guard points
        put_name(shdr, s.name);
        put_u32(shdr, start);
        // The end is exclusive and leaves out the guard points, so reading the bank back gives the
        // same frames without them.
        put_u32(shdr, start + static_cast<std::uint32_t>(s.data.size()));
        put_u32(shdr, start + s.loop_start);
        put_u32(shdr, start + s.loop_end);
        put_u32(shdr, s.rate);
        shdr.push_back(s.original_pitch);
        shdr.push_back(static_cast<std::uint8_t>(s.pitch_correction));
        put_u16(shdr, s.link);
        put_u16(shdr, s.type);
    }
    // The terminal record must be as long as a real one: 20 name bytes and 26 zeros make 46.
    put_name(shdr, "EOS");
    shdr.insert(shdr.end(), 26, 0);
    std::vector<std::uint8_t> sdta;
    put_chunk(sdta, "smpl", smpl);

    std::vector<std::uint8_t> phdr, pbag, pmod, pgen, inst, ibag, imod, igen;
    for (const Preset& p : bank.presets) {
        put_name(phdr, p.name);
        put_u16(phdr, p.number);
        put_u16(phdr, p.bank);
        // The first bag of this preset, so it must be written before write_zones adds to pbag.
        put_u16(phdr, static_cast<std::uint32_t>(pbag.size() / 4));
        put_u32(phdr, p.library);
        put_u32(phdr, p.genre);
        put_u32(phdr, p.morphology);
        write_zones(p.zones, pbag, pgen, pmod);
    }
    put_name(phdr, "EOP");
    put_u16(phdr, 0);
    put_u16(phdr, 0);
    // At this point pbag holds only real bags, so the index is one past the last of them, which is
    // where the terminal bag will go.
    put_u16(phdr, static_cast<std::uint32_t>(pbag.size() / 4));
    phdr.insert(phdr.end(), 12, 0);
    for (const Instrument& i : bank.instruments) {
        put_name(inst, i.name);
        put_u16(inst, static_cast<std::uint32_t>(ibag.size() / 4));
        write_zones(i.zones, ibag, igen, imod);
    }
    put_name(inst, "EOI");
    // Needs the same order as the preset table: the index is taken before the terminal bag is
    // added to ibag.
    put_u16(inst, static_cast<std::uint32_t>(ibag.size() / 4));
    // Terminal bag, generator and modulator records.
    for (auto* bags : {&pbag, &ibag}) {
        // The bag table decides which generator and modulator tables go with it; mixing the two
        // sets would put wrong counts in the terminal bag.
        auto& gens = bags == &pbag ? pgen : igen;
        auto& mods = bags == &pbag ? pmod : imod;
        // The counts are taken before the zero records are added, so the last real zone ends ahead
        // of them.
        put_u16(*bags, static_cast<std::uint32_t>(gens.size() / 4));
        put_u16(*bags, static_cast<std::uint32_t>(mods.size() / 10));
        gens.insert(gens.end(), 4, 0);
        mods.insert(mods.end(), 10, 0);
    }
    std::vector<std::uint8_t> pdta;
    put_chunk(pdta, "phdr", phdr);
    put_chunk(pdta, "pbag", pbag);
    put_chunk(pdta, "pmod", pmod);
    put_chunk(pdta, "pgen", pgen);
    put_chunk(pdta, "inst", inst);
    put_chunk(pdta, "ibag", ibag);
    put_chunk(pdta, "imod", imod);
    put_chunk(pdta, "igen", igen);
    put_chunk(pdta, "shdr", shdr);

    std::vector<std::uint8_t> body;
    put_id(body, "sfbk");
    // The format fixes this order of the three lists: INFO, sdta, pdta.
    put_chunk(body, "LIST", list("INFO", info));
    put_chunk(body, "LIST", list("sdta", sdta));
    put_chunk(body, "LIST", list("pdta", pdta));
    std::vector<std::uint8_t> out;
    put_chunk(out, "RIFF", body);
    return out;
}

std::expected<Bank, std::string> extract_preset(const Bank& source, std::uint16_t bank,
                                                std::uint16_t program,
                                                std::span<const std::uint16_t> numbers) {
    // The first match wins if several presets share the same bank and number.
    const auto found =
        std::find_if(source.presets.begin(), source.presets.end(),
                     [&](const Preset& p) { return p.bank == bank && p.number == program; });
    if (found == source.presets.end())
        return std::unexpected(std::string("preset not found"));
    Bank out;
    out.name = source.name;
    // Both map a source index to its index in `out`, so something used by several zones is copied
    // once.
    std::map<std::uint16_t, std::uint16_t> instrument_map, sample_map;
    auto keep_sample = [&](std::uint16_t index) -> std::optional<std::uint16_t> {
        if (index >= source.samples.size())
            return std::nullopt;
        // The current size is the slot a new sample will take. If source samples 7, 12 and 7 are
        // asked for in turn, they get 0, 1 and 0, and emplace leaves the existing entry alone the
        // third time.
        auto [it, added] =
            sample_map.emplace(index, static_cast<std::uint16_t>(out.samples.size()));
        if (added)
            out.samples.push_back(source.samples[index]);
        return it->second;
    };
    // Works on a copy, since the generators are rewritten in place and `source` must stay as it
    // is.
    Preset preset = *found;
    for (Zone& z : preset.zones) {
        for (Generator& g : z.generators) {
            // Other generators hold plain settings and no index that needs renumbering, so they
            // are kept unchanged.
            if (g.oper != gen_instrument)
                continue;
            if (g.amount >= source.instruments.size())
                return std::unexpected(std::string("instrument index out of range"));
            auto [it, added] = instrument_map.emplace(
                g.amount, static_cast<std::uint16_t>(out.instruments.size()));
            if (added) {
                // Sample references are rewritten only when the instrument is first copied. Doing
                // it again for a later use would treat new indices as source indices.
                Instrument instrument = source.instruments[g.amount];
                for (Zone& iz : instrument.zones)
                    for (Generator& ig : iz.generators)
                        if (ig.oper == gen_sample_id) {
                            const auto kept = keep_sample(ig.amount);
                            if (!kept)
                                return std::unexpected(std::string("sample index out of range"));
                            ig.amount = *kept;
                        }
                out.instruments.push_back(std::move(instrument));
            }
            g.amount = it->second;
        }
    }
    // Stereo partners: keep the link when its partner came along, else play the sample alone.
    for (Sample& s : out.samples) {
        // Links still hold source indices here, so they can be looked up in sample_map. This has
        // to wait until all instruments are copied, because a partner may arrive later than the
        // sample that names it.
        const auto partner = sample_map.find(s.link);
        // The mask covers the right (2) and left (4) types. A link alone doesn't bring a partner
        // in; some copied instrument must use it.
        if ((s.type & 0x0006) != 0 && partner != sample_map.end()) {
            s.link = partner->second;
        } else {
            s.link = 0;
            s.type = 1;
        }
    }
    // The copies differ only in number and share the same instruments and samples. An empty
    // `numbers` leaves the bank without presets.
    for (std::uint16_t number : numbers) {
        Preset copy = preset;
        copy.number = number;
        copy.bank = 0;
        out.presets.push_back(std::move(copy));
    }
    return out;
}

Bank sine_bank(std::uint16_t presets, std::uint16_t bank_number, std::size_t frames) {
    Bank bank;
    bank.name = "Test";
    Sample s;
    s.name = "sine";
    s.rate = 44100;
    s.original_pitch = 69;
    s.data.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) // 441 Hz: 100 samples per cycle, loops cleanly
        s.data[i] = static_cast<std::int16_t>(std::lround(
            12000.0 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 100.0)));
    // Skips the first cycle and ends on a whole one, so the loop joins at the same phase: 2050
    // frames loop from 100 to 2000. At least 200 frames are needed for a loop of one cycle.
    s.loop_start = 100;
    s.loop_end = static_cast<std::uint32_t>(frames - frames % 100);
    bank.samples.push_back(std::move(s));
    // Key range 0-127, looped sample.
    bank.instruments.push_back({"sine", {Zone{{{43, 0x7f00}, {54, 1}, {gen_sample_id, 0}}, {}}}});
    // Each preset points at instrument 0, so a bank of many presets still holds a single sample.
    for (std::uint16_t p = 0; p < presets; ++p)
        bank.presets.push_back({"sine " + std::to_string(p),
                                p,
                                bank_number,
                                0,
                                0,
                                0,
                                {Zone{{{gen_instrument, 0}}, {}}}});
    return bank;
}

} // namespace bankpack
