/*
 * Turns drum hits into score notes, with some hits acting as chokes that add no note and instead
 * cut notes already sounding. build_drum_notes classifies and sorts all hits first, then walks
 * them in time order, remembering the latest note written for each note number so that a choke can
 * find it. Takes are drawn with a memory of recent takes and layers, which is cleared on entering
 * a new section, so a repeated hit changes its sample.
 */
#include "player/parts/drums.hpp"

#include <algorithm>
#include <optional>

#include "arranger/band/section_sources.hpp"
#include "base/draw.hpp"
#include "player/parts/region.hpp"
#include "sequencer/timing/instructions.hpp"

namespace player {

namespace {

constexpr std::uint8_t choke_variant = 6;
constexpr std::uint8_t choke_recipe = 3;
constexpr std::uint32_t catalog_recipe_revision = 4;

// The notes a choke of each kit piece silences.
constexpr std::array<std::array<std::uint8_t, 2>, arranger::kit_piece_count> choke_targets = {{
    {36, 0},
    {38, 37},
    {42, 0},
    {46, 0},
    {44, 0},
    {51, 53},
    {49, 0},
    {45, 0},
    {47, 0},
    {50, 0},
}};

std::uint8_t articulation_slot(std::uint8_t articulation) {
    // Variants 3 and 4 share slot 3, and a variant past the table uses slot 5. The result stays
    // below 6, the number of slots choose_drum_take gives each note.
    constexpr std::array<std::uint8_t, 7> slots = {0, 1, 2, 3, 3, 4, 5};
    return articulation < slots.size() ? slots[articulation] : 5;
}

std::uint8_t piece_of(const arranger::DrumHit& hit) {
    return static_cast<std::uint8_t>(hit.kit_piece);
}

std::uint8_t note_of(const arranger::DrumHit& hit) {
    return sequencer::event_tie_break_rank(piece_of(hit), hit.variant).value_or(36);
}

} // namespace

// Loudness selects a block of layers and the take, from 0 to 3, selects one inside it. Note 36 at
// velocity 70 has loud4 = 2, so take 1 gives 1 + 4 × 2 = 9.
std::uint16_t drum_layer(std::uint8_t note, std::uint8_t velocity, std::uint8_t take) noexcept {
    const int loud4 = velocity < 32 ? 0 : velocity < 64 ? 1 : velocity < 96 ? 2 : 3;
    const int loud3 = velocity < 43 ? 0 : velocity < 86 ? 1 : 2;
    int layer = 0;
    switch (note) {
    case 38: {
        // The blocks start at 4 and lie 9 apart: velocity 70 with take 1 gives 22 + 1 = 23.
        constexpr std::array<int, 4> base = {4, 13, 22, 31};
        layer = take + base[static_cast<std::size_t>(loud4)];
        break;
    }
    case 44:
    case 49:
    case 51:
        layer = take + 4 * loud3;
        break;
    case 46:
        // Blocks are three layers wide here, so take 3 borrows the first layer of the next louder
        // block, or of the block below when already at the loudest. Velocity 40 and velocity 100
        // both reach layer 6 this way.
        layer = take == 3 ? (loud4 < 3 ? 3 * loud4 + 3 : 6) : 3 * loud4 + take;
        break;
    case 53:
        // The same borrowing with three loudness steps: at the loudest, take 3 goes to layer 3,
        // the start of the middle block.
        layer = take == 3 ? (loud3 < 2 ? 3 * loud3 + 3 : 3) : 3 * loud3 + take;
        break;
    default:
        layer = take + 4 * loud4;
        break;
    }
    return static_cast<std::uint16_t>(layer);
}

std::uint8_t choose_drum_take(DrumTakeMemory& memory, const arranger::DrumHit& hit,
                              std::uint8_t note, std::uint64_t seed) noexcept {
    const std::size_t slot = std::size_t{note} * 6 + articulation_slot(hit.variant);
    std::array<std::uint8_t, 4> candidates{};
    std::uint64_t n = 0;
    for (std::uint8_t take = 0; take < 4; ++take) {
        const std::uint16_t layer = drum_layer(note, hit.velocity, take);
        // For one note and velocity the four takes give four different layers, so each test rules
        // out at most one take and at least one candidate remains.
        if (layer != memory.slot_layers[slot] && layer != memory.note_layers[note] &&
            take != memory.note_takes[note])
            candidates[n++] = take;
    }
    std::uint8_t take = 0;
    if (n > 0)
        take = candidates[base::draw_choice(seed, hit.tick, base::salt("TAKE", slot), n)];
    const std::uint16_t layer = drum_layer(note, hit.velocity, take);
    memory.slot_layers[slot] = layer;
    memory.note_layers[note] = layer;
    memory.note_takes[note] = take;
    return take;
}

// The narrowest setting that exists decides. A performance law for the section at this tick wins
// outright; without one the arrangement's own recipe must be the choke recipe, and the section's
// style can still refuse. A tick outside all performed parts follows the arrangement alone.
bool is_drum_choke(const arranger::AccompanimentPlan& arrangement, const arranger::DrumHit& hit) {
    if (hit.variant != choke_variant)
        return false;
    const bool own_recipe_chokes = arrangement.sampled_performance == choke_recipe;
    const auto section =
        std::ranges::find_if(arrangement.performed_parts, [&](const sequencer::PerformedPart& p) {
            return hit.tick >= p.performance_start && hit.tick < p.performance_end;
        });
    if (section == arrangement.performed_parts.end())
        return own_recipe_chokes;
    if (const auto law = arrangement.section_performance_laws.find(section->section_id);
        law != arrangement.section_performance_laws.end())
        return law->second == choke_recipe;
    if (!own_recipe_chokes)
        return false;
    const auto style = arrangement.section_styles.find(section->section_id);
    if (style == arrangement.section_styles.end())
        return true;
    const auto manifest = arranger::resolve_section_style_manifest(style->second);
    return manifest && manifest->engine.catalog_recipe.has_value() &&
           manifest->recipe_revision == catalog_recipe_revision;
}

void build_drum_notes(const arranger::AccompanimentPlan& arrangement, PreparedScore& score) {
    struct Ordered {
        const arranger::DrumHit* hit;
        bool choke;
        std::uint8_t note;
    };
    std::vector<Ordered> hits;
    hits.reserve(arrangement.drums.size());
    for (const arranger::DrumHit& hit : arrangement.drums)
        hits.push_back({&hit, is_drum_choke(arrangement, hit), note_of(hit)});
    // Chokes first at a tick, so a new hit of the same piece sounds and the older note is cut.
    std::ranges::stable_sort(hits, [](const Ordered& a, const Ordered& b) {
        if (a.hit->tick != b.hit->tick)
            return a.hit->tick < b.hit->tick;
        if (a.choke != b.choke)
            return a.choke;
        return a.note < b.note;
    });

    SectionCursor cursor(arrangement);
    DrumTakeMemory memory;
    // Indexes rather than pointers, because push_back may move the notes.
    std::array<std::optional<std::size_t>, 128> held{};
    std::uint64_t seed = cursor.seeds().second;
    for (const Ordered& entry : hits) {
        const arranger::DrumHit& hit = *entry.hit;
        // Chokes are handled before the velocity test, so one with velocity 0 still cuts.
        if (entry.choke) {
            for (const std::uint8_t target : choke_targets[piece_of(hit) % 10]) {
                // Zero marks an unused second target in the table.
                if (target == 0)
                    continue;
                // Taking the minimum means a note that ended before the choke is not stretched up
                // to it.
                if (held[target])
                    score.notes[*held[target]].end =
                        std::min(score.notes[*held[target]].end, hit.tick);
                held[target].reset();
            }
            continue;
        }
        if (hit.velocity == 0)
            continue;
        if (cursor.move_to(hit.tick)) {
            memory.clear();
            if (!arrangement.performed_parts.empty())
                seed = cursor.seeds().second;
        }
        const std::uint8_t note = entry.note;
        // The note number serves as both pitch and lane.
        score.notes.push_back(ScoreNote{
            std::nullopt, hit.tick, base::saturating_add(hit.tick, hit.length), std::nullopt,
            std::nullopt, note, hit.velocity, note, choose_drum_take(memory, hit, note, seed)});
        held[note] = score.notes.size() - 1;
    }
}

} // namespace player
