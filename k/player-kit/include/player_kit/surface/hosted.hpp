#pragma once
// A plug-in editor drawn inside a region of one of the program's windows. The editor renders
// into pixel frames of its own and reads its input as surface events; the region keeps the
// editor's size and content scale in step with it, copies each new frame into a texture, shows
// a placeholder until the first frame, tells the editor the interface's appearance, language
// and mode, and hands it the pointer, wheel, key and text input over the region.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "rudez/language.hpp"
#include "rudez/primitives/icon.hpp"
#include "rudez/shell/companion.hpp"
#include "rudez/shell/window_shell.hpp"
#include "rudez/ui/context.hpp"
#include "rudez/ui/input.hpp"
#include "rudez/ui/response.hpp"
#include "rudez/ui/ui.hpp"
#include "vst3_host/editor/embedded.hpp"

namespace player_kit {

/// What the surface asks of the editor it shows: the embedded plug-in editor in the program, a
/// stand-in in tests.
class SurfaceEditor {
public:
    virtual ~SurfaceEditor() = default;
    /// The newest presented frame when its serial differs from `last_serial` (then updated).
    [[nodiscard]] virtual std::optional<vst3_host::EditorFrame>
    take_frame(std::uint64_t& last_serial) = 0;
    /// The size in the editor's own units and the content scale it renders at.
    virtual void resize(std::uint32_t width, std::uint32_t height, float scale) = 0;
    virtual void focus(bool focused) = 0;
    virtual void send(const vst3_host::EmbeddedInput& input) = 0;
    /// The cursor shape the editor asked for last (0 arrow … 6 grabbing).
    [[nodiscard]] virtual std::int32_t cursor_shape() const = 0;
};

/// The surface over an attached embedded plug-in editor, which must outlive it.
class EmbeddedSurfaceEditor final : public SurfaceEditor {
public:
    explicit EmbeddedSurfaceEditor(vst3_host::EmbeddedEditor& editor) noexcept : editor_(editor) {}
    std::optional<vst3_host::EditorFrame> take_frame(std::uint64_t& last_serial) override;
    void resize(std::uint32_t width, std::uint32_t height, float scale) override;
    void focus(bool focused) override;
    void send(const vst3_host::EmbeddedInput& input) override;
    std::int32_t cursor_shape() const override;

private:
    vst3_host::EmbeddedEditor& editor_;
};

/// The state of one hosted surface, kept from frame to frame, is the kit's CompanionWindow
/// (rudez/shell/companion.hpp), reset with rudez::reset_companion_window.
using rudez::CompanionWindow;

/// What the caller gives the surface every frame.
struct HostedSurfaceOptions {
    std::string id_text;                  // the texture is named "rudez-hosted-" followed by it
    rudez::Vec2 natural_size;             // the editor's natural size in its own units, each ≥ 0
    rudez::Vec2 min_size{320.0f, 220.0f}; // points
    rudez::CornerRadius corner_radius{};  // of the drawn frame and of the placeholder
    rudez::Icon placeholder_icon = rudez::Icon::SlidersVertical;
    std::uint8_t language = rudez::no_language_byte; // 10: the active interface language
    std::uint8_t mode = 3;                           // 3: none, sent as 0
};

/// The placeholder's eight texts in a language: "Connecting module…" first, then the texts
/// that travel with it to the connection indicator.
[[nodiscard]] std::array<std::string_view, 8> placeholder_texts(rudez::LanguageCode language);

/// The editor's index of a key (0..=34); none for keys that are not forwarded.
[[nodiscard]] std::optional<std::int32_t> surface_key_index(rudez::Key key) noexcept;

/// The region's size, the editor size and content scale asked of the editor, and the scale
/// from the region's points to editor coordinates.
struct SurfaceFit {
    float k = 1.0f;     // the fit factor: ≥ 1, the editor never goes below its natural size
    float scale = 1.0f; // the content scale
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    rudez::Vec2 to_editor{1.0f, 1.0f};
};
[[nodiscard]] SurfaceFit fit_surface(rudez::Vec2 region, rudez::Vec2 natural,
                                     float display_scale) noexcept;

/// The whole surface for one frame; returns the response of its region.
rudez::Response show_hosted_surface(CompanionWindow& surface, rudez::Ui& ui, SurfaceEditor& editor,
                                    const HostedSurfaceOptions& options);

/// Sends the dark flag, language and mode that differ from those sent last; returns the
/// language code in use.
std::uint8_t sync_surface_settings(CompanionWindow& surface, rudez::Context& ctx,
                                   std::uint8_t language, std::uint8_t mode, SurfaceEditor& editor);

/// Takes the editor's newest frame, if new, into the texture.
void upload_surface_frame(CompanionWindow& surface, rudez::Context& ctx, std::string_view id_text,
                          SurfaceEditor& editor);

/// Keyboard focus, the cursor and the frame's input events for the region `rect`.
void forward_surface_input(CompanionWindow& surface, rudez::Context& ctx, rudez::Rect rect,
                           const rudez::Response& response, SurfaceEditor& editor,
                           rudez::Vec2 to_editor);

} // namespace player_kit
