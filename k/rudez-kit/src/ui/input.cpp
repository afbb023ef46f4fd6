/*
 * Turns one frame's raw input into pointer, button and modifier state plus a list of events that
 * callers can consume. The state is worked out once, in the constructor; taking events later
 * shortens the list but does not change that state.
 */
#include "rudez/ui/input.hpp"

#include <algorithm>

namespace rudez {

// A pixel ratio that is zero, negative or NaN falls back to 1.
FrameInput::FrameInput(const RawInput& raw)
    : time_(raw.time), screen_size_(raw.screen_size),
      pixels_per_point_(raw.pixels_per_point > 0.0f ? raw.pixels_per_point : 1.0f),
      events_(raw.events) {
    // Events apply in order and the last one wins, so a press and release within one frame leave
    // the button up.
    for (const Event& event : events_) {
        if (const auto* moved = std::get_if<PointerMoved>(&event)) {
            pointer_pos_ = moved->pos;
        } else if (const auto* button = std::get_if<PointerButtonEvent>(&event)) {
            pointer_pos_ = button->pos;
            down_[static_cast<std::size_t>(button->button)] = button->pressed;
            modifiers_ = button->modifiers;
        } else if (const auto* key = std::get_if<KeyEvent>(&event)) {
            modifiers_ = key->modifiers;
        } else if (std::holds_alternative<PointerGone>(event)) {
            pointer_pos_.reset();
        }
    }
}

// Modifiers must match exactly, and every matching press is removed, not just the first.
bool FrameInput::take_key_events(Modifiers modifiers, Key key) {
    const auto before = events_.size();
    std::erase_if(events_, [&](const Event& event) {
        const auto* k = std::get_if<KeyEvent>(&event);
        return k != nullptr && k->pressed && k->key == key && k->modifiers == modifiers;
    });
    return events_.size() != before;
}

// Uses the looser logical modifier match and removes only the first hit, so a second press remains
// for another call.
bool FrameInput::consume_shortcut(Modifiers modifiers, Key key) {
    auto it = std::find_if(events_.begin(), events_.end(), [&](const Event& event) {
        const auto* k = std::get_if<KeyEvent>(&event);
        return k != nullptr && k->pressed && k->key == key &&
               k->modifiers.matches_logically(modifiers);
    });
    if (it == events_.end())
        return false;
    events_.erase(it);
    return true;
}

bool FrameInput::key_pressed(Key key) const noexcept {
    return std::any_of(events_.begin(), events_.end(), [key](const Event& event) {
        const auto* k = std::get_if<KeyEvent>(&event);
        return k != nullptr && k->pressed && k->key == key;
    });
}

// Joins the text events in order while erasing them; a second call returns an empty string.
std::string FrameInput::take_text() {
    std::string text;
    std::erase_if(events_, [&](const Event& event) {
        const auto* t = std::get_if<TextEvent>(&event);
        if (t == nullptr)
            return false;
        text += t->text;
        return true;
    });
    return text;
}

} // namespace rudez
