#include <gtest/gtest.h>

#include <map>

#include "arranger/strum/planner/admission/verifier.hpp"
#include "arranger/strum/planner/catalog/score/builder.hpp"
#include "arranger/style/registry.hpp"

namespace arranger {
namespace {

sequencer::Song default_chart(float tempo) {
    return *sequencer::build_default_song(tempo, {"Am7", "D7", "Fmaj7", "E7"});
}

TEST(CatalogGuitarExplore, AllStyles) {
    const StyleRegistry& registry = **builtin_style_registry();
    std::map<std::string, int> outcomes;
    for (std::uint8_t k = 0; k < 54; ++k) {
        const StyleManifest& style = *find_builtin_style(registry, BuiltinStyle(k));
        for (std::uint8_t mode = 4; mode <= 7; ++mode)
            for (std::uint8_t scale = 0; scale <= 2; ++scale) {
                GuitarOptions o;
                o.revision = 2;
                o.playing_mode = mode;
                auto r = build_catalog_guitar_score(default_chart(style.preferred_bpm), style, o,
                                                    scale, nullptr, 1, 2);
                std::string key = r ? "ok" : r.error().message();
                if (!r)
                    std::printf("%s mode %d scale %d bpm %g: %s\n", style.id.value.c_str(), mode,
                                scale, style.preferred_bpm, key.c_str());
                ++outcomes[key];
            }
    }
    for (auto& [k, v] : outcomes)
        std::printf("%5d %s\n", v, k.c_str());
}

} // namespace
} // namespace arranger
