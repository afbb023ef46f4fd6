/*
 * Turns a module key into a ready-built processor owned by the caller, or into an error. Modules
 * that need nothing prepared are constructed directly in the switch, while the others first have
 * their engines, graphs or impulse responses built. Those steps can fail, so their results are
 * checked before the module is constructed and the error is returned in its place. The helpers at
 * the top cover the cabinet, the chorus and the modules that consist of a single graph.
 */
#include <array>
#include <cmath>

#include "bass/modules/graph_modules.hpp"
#include "bass/modules/processors.hpp"
#include "fx/cabinet/response.hpp"
#include "fx/graph/descriptors.hpp"

namespace rack {

namespace {

using Built = std::expected<std::unique_ptr<RackModule>, RackModuleError>;

// The cabinet model behind each `voicing` option: "Fifteen", "Studio DI", "Vintage 4×10",
// "Dark 2×12", "Bright 1×12".
constexpr std::array<fx::CabinetModel, modules::CabModule::voicing_count> cab_models = {5, 7, 4, 1,
                                                                                        3};

// Prepares one convolver for each entry of cab_models, in the same order, so a voicing option can
// serve directly as an index into the list.
Built build_cab(std::uint32_t block_size, float sample_rate) {
    // The response builder takes a whole number of hertz, so the rate is rounded here and kept at
    // 8000 or more; the module itself still receives the rate as given.
    const auto rate = static_cast<std::uint32_t>(std::round(std::max(sample_rate, 8000.0f)));
    std::vector<fx::Convolver> convolvers;
    convolvers.reserve(cab_models.size());
    // One failing model fails the whole cabinet, and the convolvers finished so far are released
    // with the vector.
    for (const fx::CabinetModel model : cab_models) {
        auto response = fx::build_cabinet_response(model, rate);
        if (!response)
            return std::unexpected(response.error());
        // A model yields a set of responses, and their average becomes the single response this
        // voicing is convolved with.
        auto averaged = fx::average_cabinet_responses(response->responses);
        if (!averaged)
            return std::unexpected(averaged.error());
        convolvers.push_back(fx::new_convolver(*averaged, 128));
    }
    return std::make_unique<modules::CabModule>(std::move(convolvers), block_size, sample_rate);
}

// The stereo engine is the part that can fail, so it is built and checked before the classic one.
Built build_chorus(std::uint32_t block_size, float sample_rate) {
    auto studio = fx::new_faded_stereo_chorus(sample_rate);
    if (!studio)
        return std::unexpected(std::move(studio.error()));
    // Starting values only: ChorusModule::configure() passes its own set, with a base delay of 12
    // and an excursion of 4.5 in place of these.
    fx::ChorusCore classic = fx::new_chorus(fx::ChorusSettings{.voices = 3,
                                                               .rate = 0.8f,
                                                               .depth = 0.5f,
                                                               .spread = 0.7f,
                                                               .mix = 0.35f,
                                                               .base_delay = 14.0f,
                                                               .excursion = 6.0f},
                                            sample_rate);
    return std::make_unique<modules::ChorusModule>(std::move(classic), std::move(*studio),
                                                   block_size);
}

/// A graph that cannot be built fails the preparation with the graph's own error.
template <class Module, class Build>
Built graph_module(Build build, fx::EffectNodeKind kind, float sample_rate) {
    // One kind selects both the node and its descriptors, so the two can't disagree. The caller
    // must pair Module with a builder whose graph type its constructor accepts, or the template
    // doesn't compile.
    auto graph = build(kind, fx::kind_descriptors(kind), sample_rate);
    if (!graph)
        return std::unexpected(std::move(graph.error()));
    return std::make_unique<Module>(std::move(*graph));
}

} // namespace

// No control values are applied here, so a new module runs on its starting settings until
// configure() is called. The block size matters only to the drive, the cabinet and the chorus.
std::expected<std::unique_ptr<RackModule>, RackModuleError>
instantiate_rack_module(ModuleKey key, std::uint32_t block_size, float sample_rate) {
    // There is no default label, so a compiler can warn when a new key has no case.
    switch (key) {
    case ModuleKey::Gate:
        return std::make_unique<modules::GateModule>(sample_rate);
    case ModuleKey::Comp:
        return std::make_unique<modules::CompModule>(sample_rate);
    case ModuleKey::Drive:
        return std::make_unique<modules::DriveModule>(block_size, sample_rate);
    case ModuleKey::Eq:
        return std::make_unique<modules::EqModule>(sample_rate);
    case ModuleKey::Cab:
        return build_cab(block_size, sample_rate);
    case ModuleKey::Delay: {
        // The capacity is the module's own constant and is fixed at this point: 1400 ms is 67,200
        // samples at 48 kHz.
        auto echo = fx::new_echo(modules::DelayModule::capacity_ms, sample_rate);
        if (!echo)
            return std::unexpected(echo.error());
        return std::make_unique<modules::DelayModule>(std::move(*echo));
    }
    case ModuleKey::Reverb: {
        auto reverb = fx::new_plate_reverb(sample_rate);
        if (!reverb)
            return std::unexpected(reverb.error());
        return std::make_unique<modules::ReverbModule>(std::move(*reverb));
    }
    case ModuleKey::Preamp:
        return std::make_unique<modules::PreampModule>(sample_rate);
    case ModuleKey::Limiter:
        return std::make_unique<modules::LimiterModule>(sample_rate);
    case ModuleKey::Chorus:
        return build_chorus(block_size, sample_rate);
    case ModuleKey::Octave: {
        // Built by hand rather than through graph_module, because the module also needs a vocoder
        // and the sample rate for its crossfade.
        auto graph = fx::build_single_effect_graph_15(
            fx::EffectNodeKind::Octave, fx::kind_descriptors(fx::EffectNodeKind::Octave),
            sample_rate);
        if (!graph)
            return std::unexpected(std::move(graph.error()));
        return std::make_unique<modules::OctaveModule>(fx::new_stretch_vocoder(sample_rate),
                                                       std::move(*graph), sample_rate);
    }
    case ModuleKey::Envelope: {
        auto graph = fx::build_single_effect_graph_18(
            fx::EffectNodeKind::EnvelopeFilter,
            fx::kind_descriptors(fx::EffectNodeKind::EnvelopeFilter), sample_rate);
        if (!graph)
            return std::unexpected(std::move(graph.error()));
        // The rate goes along with the graph because the classic filter and the crossfade derive
        // their coefficients from it.
        return std::make_unique<modules::EnvelopeModule>(std::move(*graph), sample_rate);
    }
    case ModuleKey::DynamicEq:
        return graph_module<modules::DynamicEqModule>(fx::build_single_effect_graph_13,
                                                      fx::EffectNodeKind::DynamicEq, sample_rate);
    case ModuleKey::Expander:
        return graph_module<modules::ExpanderModule>(fx::build_single_effect_graph_16,
                                                     fx::EffectNodeKind::Expander, sample_rate);
    // Shares its builder with the envelope filter; the kind passed in is what makes it a different
    // effect.
    case ModuleKey::AcousticRoom:
        return graph_module<modules::AcousticRoomModule>(
            fx::build_single_effect_graph_18, fx::EffectNodeKind::AcousticRoom, sample_rate);
    case ModuleKey::StereoImage: {
        // This builder takes neither a kind nor descriptors, so it doesn't fit graph_module.
        auto graph = fx::build_stereo_image_graph(sample_rate);
        if (!graph)
            return std::unexpected(std::move(graph.error()));
        return std::make_unique<modules::StereoImageModule>(std::move(*graph));
    }
    }
    // Reached only by a value that matches no case, such as an arbitrary integer cast to
    // ModuleKey.
    return std::unexpected(RackModuleError("no such rack module"));
}

} // namespace rack
