#pragma once
// The records the application shell, its controller and the player's panels share: who the
// application is, the one action the interface hands the controller per frame, and the working
// copy of the take that the panels edit in place.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "player/model/document.hpp"
#include "player/parts/score.hpp"
#include "player/stream/audition.hpp"
#include "rudez/translation.hpp"

namespace player_kit {

/// The application's identity, built once and passed by value: the application object, the
/// controller and every file job keep their own copy.
struct AppInfo {
    std::string product_name;             // "Ostinel": window title, dialog title, file stem
    std::string badge;                    // "OL–01" (U+2013 dash)
    std::array<std::uint8_t, 4> accent{}; // red, green, blue, a spare 0
    friend bool operator==(const AppInfo&, const AppInfo&) = default;
};

/// This program's identity.
[[nodiscard]] AppInfo ostinel_app_info();

/// The reverse-domain application id: names the window for the desktop, heads the usage line
/// and places the window shell's state file.
inline constexpr std::string_view ostinel_app_id = "com.tarnelsoftware.ostinel";

/// What the user asked for in one frame. The numbers are stored and compared; keep them.
enum class UiCode : std::uint8_t {
    ControlsChanged = 0, // the panels already edited the working copy in place
    SetStyle = 1,        // payload: style byte (54 hands the choice back to the mood)
    NewPerformance = 2,
    Undo = 3,
    Redo = 4,
    Guide = 5,
    Reserved6 = 6,
    Audition = 7, // payload: the note
    Reserved8 = 8,
    SelectBeats = 9, // payload: a beat range, or none for the whole phrase
    ApplyChart = 10,
    NewTake = 11,
    OutputLevel = 12,
    PlayOrStop = 13,
    Stop = 14,
    Reset = 15,
    Compare = 16, // payload: take index
    CopyTake = 17,
    Language = 18, // payload: a rudez::LanguageCode
    Appearance = 19,
    Open = 20,
    Save = 21,
    ExportWav = 22,
    ExportMidi = 23,
    Reconnect = 24,
    OutputRoute = 25,
    PluginChoice = 26, // payload: the plug-in sub-action
    FollowHost = 27,
    None = 28,
};

/// A stored code byte as a code; none above 28.
[[nodiscard]] std::optional<UiCode> ui_code_from_byte(std::uint8_t byte) noexcept;

/// One action and its payload. Build it with the makers below, which pair each code with the
/// payload it carries; a later write in the same frame replaces the whole record.
struct UiAction {
    using BeatSelection = std::optional<player::Beats>;
    using Payload = std::variant<std::monostate, std::uint8_t, player::AuditionNote, BeatSelection>;

    UiCode code = UiCode::None;
    Payload payload;
    friend bool operator==(const UiAction&, const UiAction&) = default;

    /// The byte of codes 1, 16, 18 and 26; none for every other code.
    [[nodiscard]] std::optional<std::uint8_t> byte() const noexcept;
};

/// A code that carries no payload; a code that does gets none here and reads as code 28.
[[nodiscard]] UiAction plain_action(UiCode code) noexcept;
[[nodiscard]] UiAction set_style_action(std::uint8_t style) noexcept;
[[nodiscard]] UiAction compare_action(std::uint8_t take_index) noexcept;
[[nodiscard]] UiAction language_action(std::uint8_t language) noexcept;
[[nodiscard]] UiAction plugin_choice_action(std::uint8_t sub_action) noexcept;
[[nodiscard]] UiAction audition_action(const player::AuditionNote& note) noexcept;
[[nodiscard]] UiAction select_beats_action(std::optional<player::Beats> range) noexcept;

/// The working copy of the take being edited; the panels change it in place and then emit
/// code 0.
struct EditState {
    player::Settings settings;              // the take being edited
    std::string chart_text;                 // the chart editor's text, applied on request
    float level = 0.85f;                    // the output level slider, 0..=1
    std::optional<player::Beats> selection; // none: the whole phrase
    std::uint8_t take_index = 0;            // 0 take A, 1 take B
    friend bool operator==(const EditState&, const EditState&) = default;
};

/// What the UI actions read of the interface or ask of it, in place of the whole GUI context;
/// the window implements it, tests script it.
class ActionHost {
public:
    virtual ~ActionHost() = default;
    /// Whether a pointer button is held down at this moment (a drag in progress).
    [[nodiscard]] virtual bool pointer_held() const = 0;
    /// Switches the interface language; the byte is a rudez::LanguageCode.
    virtual void set_language(std::uint8_t language) = 0;
    /// Whether the current style is the dark one.
    [[nodiscard]] virtual bool dark_style() const = 0;
    virtual void apply_appearance(bool dark) = 0;
    virtual void request_repaint() = 0;
};

/// What the interface shows of the insert slot, refreshed every frame by the application. Absent
/// altogether where no plug-in host exists.
struct InsertSlotSummary {
    std::optional<std::string> loaded_name; // the loaded plug-in's name
    std::optional<std::string> stored_name; // the plug-in a saved insert state asks for
    std::optional<std::string> relink_text; // present while a saved plug-in has to be located
    std::optional<std::string> status_key;  // "vstMissing", "vstIncompatible", "vstError", …
    bool busy = false;                      // looking for or loading a plug-in
    bool bypassed = false;                  // the loaded insert is bypassed
    friend bool operator==(const InsertSlotSummary&, const InsertSlotSummary&) = default;
};

/// The status key of an open refused because the file is a performance of another instrument.
inline constexpr std::string_view other_instrument_key = "otherInstrument";

/// The read-only view model every panel receives, built anew each frame; it never outlives the
/// frame.
struct PlayerView {
    std::optional<float> host_tempo;                       // BPM; present when the host gives one
    player::InstrumentProfile defaults;                    // the built-in start request
    AppInfo app;                                           // product name, badge, accent
    std::string status_key;                                // the status line's text key
    rudez::Catalogue catalogue;                            // the application texts, active language
    std::shared_ptr<const player::PreparedScore> score;    // none until the first take is prepared
    double position = 0.0;                                 // quarter notes; 0 without a stream
    std::optional<InsertSlotSummary> slot;                 // none without a plug-in host
    std::optional<std::vector<std::string>> output_routes; // absent in the standalone program
    float peak = 0.0f;                                     // linear output peak, 0 is silence
    bool playing = false;
    bool busy = false; // a take is being prepared or a file job runs
    bool host_mode = false;
    bool follow_host = false;
    bool audio_unavailable = false;
    bool dark = false; // the current interface style is the dark one
};

/// What the status line shows, the first that applies: the insert slot's search, relink or
/// own key; the controller's key; "thinking" while busy; "device" while the output is
/// unavailable; "live" while playing, else "idle".
[[nodiscard]] std::string choose_status_key(const std::optional<InsertSlotSummary>& slot,
                                            const std::optional<std::string>& controller_key,
                                            bool busy, bool audio_unavailable, bool playing);

} // namespace player_kit
