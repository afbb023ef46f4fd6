// The interface state file also holds the toolkit's own sections: a [Window][name] section per
// toolkit window (Pos=x,y, Size=w,h, Collapsed=n) and a [Table][0xID,columns] section per
// table (column widths, order, visibility and sort). They are read with the file and applied
// when the window or table first appears in a frame. The input is such a file; a frame then
// shows a toolkit window "Fuzz" holding a three-column table.
//
// Properties:
// - applied, the state is a fixed point: saving it, loading that into a fresh interface and
//   showing the same frame saves the same text again (a window opened collapsed settles one
//   round later, see below);
// - a section that is refused or missing leaves the defaults: without a usable [Window][Fuzz]
//   section the window opens where and as large as it does with no state file, and without a
//   [Table] section the columns have their default widths;
// - a valid window section round-trips: Pos and Size well inside the screen come back exactly.
//   Each input also builds such a section (the two lines in either order, each line ended by
//   '\n', '\r' or both, the last one maybe by the end of the file, other sections around) and
//   applies it: the window opens at exactly that place and size.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "check.hpp"
#include "generate.hpp"
#include "rudez/ui/harness.hpp"

namespace {

struct Shown {
    ImVec2 pos;
    ImVec2 size;
    float widths[3] = {};
    bool collapsed = false;
};

// Frames a window is shown for before its state is read. A window section without a Size
// makes the toolkit fit the window to its content over its first two frames, and it keeps the
// window inside the screen only once that fitting is done; an application saves its state
// after many frames, so a state is judged once it has settled.
constexpr int settle_frames = 3;

// One frame of the window "Fuzz" with its three-column table, as shown.
Shown show_once(rudez::Harness& h) {
    Shown shown;
    h.frame({}, [&](rudez::Ui&) {
        ImGui::SetNextWindowSize(ImVec2(300.0f, 200.0f), ImGuiCond_FirstUseEver);
        if (ImGui::Begin("Fuzz")) {
            if (ImGui::BeginTable("T", 3,
                                  ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
                                      ImGuiTableFlags_Hideable | ImGuiTableFlags_Sortable)) {
                ImGui::TableSetupColumn("a");
                ImGui::TableSetupColumn("b");
                ImGui::TableSetupColumn("c");
                ImGui::TableHeadersRow();
                for (int c = 0; c < 3; ++c) {
                    ImGui::TableNextColumn();
                    shown.widths[c] = ImGui::GetContentRegionAvail().x;
                }
                ImGui::EndTable();
            }
        }
        shown.collapsed = ImGui::IsWindowCollapsed();
        shown.pos = ImGui::GetWindowPos();
        shown.size = ImGui::GetWindowSize();
        ImGui::End();
    });
    return shown;
}

// The toolkit's built-in font, built once and shared by every context as the toolkit allows
// (a context given a font atlas does not own it).
ImFontAtlas& shared_fonts() {
    static ImFontAtlas* const atlas = [] {
        auto* made = IM_NEW(ImFontAtlas)();
        made->AddFontDefault();
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        made->GetTexDataAsRGBA32(&pixels, &width, &height);
        return made;
    }();
    return *atlas;
}

// A fresh context for one reading of a state text, drawing with the shared built-in font:
// building and uploading font atlases takes most of a new context's first frame, and how a
// state text is read and applied does not depend on the faces text is drawn with.
struct Fresh {
    rudez::Harness h;
    Fresh() {
        ImGuiContext* const previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(h.ctx().imgui());
        ImGuiContext& g = *GImGui;
        IM_DELETE(g.IO.Fonts);
        g.IO.Fonts = &shared_fonts();
        g.FontAtlasOwnedByContext = false;
        ImGui::SetCurrentContext(previous);
        h.ctx().set_font_definitions({});
    }
};

Shown show(rudez::Harness& h) {
    for (int f = 1; f < settle_frames; ++f)
        show_once(h);
    return show_once(h);
}

// The Pos and Size lines of the [Window][Fuzz] sections (the toolkit reads their numbers as
// C's %i does), when both lie well inside the screen (so no clamping applies) and nothing else
// is in the sections.
struct WindowSection {
    bool present = false; // a [Window][Fuzz] header
    std::optional<ImVec2> pos;
    std::optional<ImVec2> size;
    bool other_lines = false;
};

WindowSection window_section(std::string_view text) {
    WindowSection found;
    bool inside = false;
    // The toolkit ends a line at either '\n' or '\r'.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string line(text.substr(start, end - start));
        start = end + 1;
        if (line.starts_with('[')) {
            // The toolkit's header rule: the type runs to the first ']', the name from the next
            // '[' after it to the line's closing ']'.
            const std::size_t type_end = line.find(']');
            const std::size_t name_start =
                type_end == std::string::npos ? std::string::npos : line.find('[', type_end + 1);
            inside = line.back() == ']' && name_start != std::string::npos &&
                     line.compare(0, type_end + 1, "[Window]") == 0 &&
                     line.compare(name_start, std::string::npos, "[Fuzz]") == 0;
            found.present |= inside; // sections of one name add up
            continue;
        }
        if (!inside || line.empty())
            continue;
        int a = 0, b = 0, used = 0;
        if (std::sscanf(line.c_str(), "Pos=%i,%i%n", &a, &b, &used) == 2 &&
            used == static_cast<int>(line.size()) && a >= 0 && a <= 400 && b >= 0 && b <= 300)
            found.pos = ImVec2(static_cast<float>(a), static_cast<float>(b));
        else if (std::sscanf(line.c_str(), "Size=%i,%i%n", &a, &b, &used) == 2 &&
                 used == static_cast<int>(line.size()) && a >= 100 && a <= 400 && b >= 100 &&
                 b <= 300)
            found.size = ImVec2(static_cast<float>(a), static_cast<float>(b));
        else
            found.other_lines = true;
    }
    return found;
}

bool same(ImVec2 a, ImVec2 b) {
    return a.x == b.x && a.y == b.y;
}

// A state file whose [Window][Fuzz] section gives `pos` and `size`.
std::string build_window_section(fuzz::Source& s, ImVec2& pos, ImVec2& size) {
    static constexpr std::string_view ends[] = {"\n", "\r", "\r\n"};
    const auto end = [&] { return ends[s.below(3)]; };
    const int x = static_cast<int>(s.below(401)), y = static_cast<int>(s.below(301));
    const int w = 100 + static_cast<int>(s.below(301)), h = 100 + static_cast<int>(s.below(201));
    pos = ImVec2(static_cast<float>(x), static_cast<float>(y));
    size = ImVec2(static_cast<float>(w), static_cast<float>(h));
    std::string text;
    if (s.chance(64))
        text +=
            std::string("[Window][Other]") + std::string(end()) + "Pos=1,2" + std::string(end());
    const std::string pos_line = "Pos=" + std::to_string(x) + "," + std::to_string(y);
    const std::string size_line = "Size=" + std::to_string(w) + "," + std::to_string(h);
    const bool size_first = s.chance(128);
    text += std::string("[Window][Fuzz]") + std::string(end());
    text += (size_first ? size_line : pos_line) + std::string(end());
    text += size_first ? pos_line : size_line;
    if (s.chance(128))
        text += std::string(end()) + std::string(s.chance(128) ? "\n[Rudez][Data]\n" : "");
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    if (text.find('\0') != std::string_view::npos)
        return 0; // the file is read as text; the toolkit stops at a zero byte
    static const Shown defaults = [] {
        Fresh fresh;
        return show(fresh.h);
    }();

    Fresh fresh_first;
    rudez::Harness& first = fresh_first.h;
    first.ctx().load_state_text(text);
    const Shown shown = show(first);
    const std::string saved = first.ctx().state_text();

    Fresh fresh_second;
    rudez::Harness& second = fresh_second.h;
    second.ctx().load_state_text(saved);
    show(second);
    const std::string again = second.ctx().state_text();
    // A window that opens collapsed is kept inside the screen's safe area only from its next
    // appearance on (the toolkit moves a collapsed title bar at y = 0 down by the padding once),
    // so its state settles one round later; every other state is a fixed point at once.
    if (!shown.collapsed)
        fuzz::check(again == saved, "applied state saves the same text again");
    Fresh fresh_third;
    rudez::Harness& third = fresh_third.h;
    third.ctx().load_state_text(again);
    show(third);
    fuzz::check(third.ctx().state_text() == again, "reapplied state saves the same text again");

    const WindowSection section = window_section(text);
    if (!section.present) {
        fuzz::check(same(shown.pos, defaults.pos) && same(shown.size, defaults.size),
                    "without its section the window has its defaults");
    } else if (section.pos && section.size && !section.other_lines) {
        fuzz::check(same(shown.pos, *section.pos), "a valid position round-trips");
        fuzz::check(same(shown.size, *section.size), "a valid size round-trips");
    }
    if (text.find("[Table]") == std::string_view::npos && !section.present)
        for (int c = 0; c < 3; ++c)
            fuzz::check(shown.widths[c] == defaults.widths[c],
                        "without its section the table has its default widths");

    fuzz::Source s(data, size);
    ImVec2 pos;
    ImVec2 window_size;
    const std::string built = build_window_section(s, pos, window_size);
    Fresh fresh_built;
    fresh_built.h.ctx().load_state_text(built);
    const Shown applied = show(fresh_built.h);
    fuzz::check(same(applied.pos, pos) && same(applied.size, window_size),
                "a window section built opens the window at its place and size");
    return 0;
}
