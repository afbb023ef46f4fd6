#pragma once
// The static vocabulary of the bass amp rack: its sixteen modules, each with a fixed list of
// named controls, and the lookups and value normalisation every rack operation shares. Rack
// states store control values by position in a module's list; presets and factory programs
// address them by module id and control id; processors read them by control id.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace rack {

/// A module's position in the table, and the index of its slot in every per-module array.
enum class ModuleKey : std::uint8_t {
    Gate,
    Comp,
    Drive,
    Eq,
    Octave,
    Chorus,
    Cab,
    Delay,
    Reverb,
    Envelope,
    Preamp,
    Limiter,
    DynamicEq,
    Expander,
    AcousticRoom,
    StereoImage,
};

inline constexpr std::size_t module_count = 16;
/// The capacity of a module's value array in a rack state.
inline constexpr std::size_t max_module_controls = 25;

/// Descriptive only: how a control's value is presented. No processing depends on it.
enum class ControlUnit : std::uint8_t {
    Decibels = 0,
    DecibelsFullScale = 1,
    Hertz = 2,
    Milliseconds = 3,
    Seconds = 4,
    Factor = 5,
    Ratio = 6,
    Octaves = 8,
    QFactor = 9,
    Degrees = 10,
};

/// A real-valued control; min ≤ max for every control of the table.
struct ContinuousControl {
    ControlUnit unit = ControlUnit::Factor;
    bool logarithmic = false; // natural display scale is logarithmic
    bool bipolar = false;     // range centred on zero
    float min = 0.0f;
    float max = 1.0f;
};

/// An enumerated control; the stored value is the option's index as a float.
struct ChoiceControl {
    std::span<const std::string_view> options = {};
};

using ControlKind = std::variant<ContinuousControl, ChoiceControl>;

struct ControlDescriptor {
    ControlKind kind = ContinuousControl{};
    std::string_view id = {};
    std::string_view label = {};
    float default_value = 0.0f; // for a choice, the default option's index
    /// A value exactly equal to the default reads as 0: the stage the control governs is off.
    bool off_at_default = false;
};

struct ModuleDescriptor {
    std::string_view id = {}; // lower case, words joined by '-'
    std::string_view label = {};
    std::string_view description = {};
    std::string_view accent = {}; // "#rrggbb"
    std::span<const ControlDescriptor> controls = {};
    ModuleKey key = ModuleKey::Gate;
    bool enabled_by_default = false;
};

/// One value per control position; positions past a module's control count hold 0.
using ModuleValues = std::array<float, max_module_controls>;

/// The sixteen descriptors in key order.
[[nodiscard]] std::span<const ModuleDescriptor, module_count> rack_modules() noexcept;
[[nodiscard]] const ModuleDescriptor& module_descriptor(ModuleKey key) noexcept;

/// The module whose id equals `id` byte for byte (no case folding, no trimming).
[[nodiscard]] std::optional<ModuleDescriptor> find_rack_module(std::string_view id) noexcept;
/// The position of the module's first control whose id equals `id` byte for byte.
[[nodiscard]] std::optional<std::size_t> find_control_index(const ModuleDescriptor& module,
                                                            std::string_view id) noexcept;
[[nodiscard]] std::optional<ControlDescriptor> find_control(const ModuleDescriptor& module,
                                                            std::string_view id) noexcept;

/// The value a rack state may hold for the control: a value that is not finite becomes the
/// default; a choice rounds half away from zero into 0 ..= options − 1; a continuous value is
/// clamped to min ..= max.
[[nodiscard]] float normalize_control_value(const ControlDescriptor& control, float value) noexcept;
/// Normalises the value at every declared control's position; later positions are left alone.
void normalize_module_values(ModuleValues& values, const ModuleDescriptor& module) noexcept;
/// What a processor reads for a control: 0 for an id the module does not declare, and 0 for a
/// value exactly equal to the default of a control that is off at its default.
[[nodiscard]] float read_control(const ModuleValues& values, const ModuleDescriptor& module,
                                 std::string_view id) noexcept;

} // namespace rack
