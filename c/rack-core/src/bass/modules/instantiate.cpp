#include <array>
#include <cmath>

#include "bass/modules/processors.hpp"
#include "fx/cabinet/response.hpp"

namespace rack {

namespace {

using Built = std::expected<std::unique_ptr<RackModule>, std::string>;

// The cabinet model behind each `voicing` option: "Fifteen", "Studio DI", "Vintage 4×10",
// "Dark 2×12", "Bright 1×12".
constexpr std::array<fx::CabinetModel, modules::CabModule::voicing_count> cab_models = {5, 7, 4, 1,
                                                                                        3};

Built build_cab(std::uint32_t block_size, float sample_rate) {
    const auto rate = static_cast<std::uint32_t>(std::round(std::max(sample_rate, 8000.0f)));
    std::vector<fx::Convolver> convolvers;
    convolvers.reserve(cab_models.size());
    for (const fx::CabinetModel model : cab_models) {
        auto response = fx::build_cabinet_response(model, rate);
        if (!response)
            return std::unexpected(response.error());
        auto averaged = fx::average_cabinet_responses(response->responses);
        if (!averaged)
            return std::unexpected(averaged.error());
        convolvers.push_back(fx::new_convolver(*averaged, 128));
    }
    return std::make_unique<modules::CabModule>(std::move(convolvers), block_size, sample_rate);
}

} // namespace

std::expected<std::unique_ptr<RackModule>, std::string>
instantiate_rack_module(ModuleKey key, std::uint32_t block_size, float sample_rate) {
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
    default:
        break;
    }
    return std::unexpected(std::string("rack module needs the effect graph, not built yet"));
}

} // namespace rack
