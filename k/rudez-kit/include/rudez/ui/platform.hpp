#pragma once
// What the toolkit layer needs from the window it draws into and from the graphics device.
// The standalone program's SDL2 window and OpenGL device implement these; the plug-in editor
// brings its own.

#include "rudez/ui/geometry.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace rudez {

struct DrawList;

enum class CursorIcon : std::uint8_t {
    Default,
    Text,
    PointingHand,
    ResizeHorizontal,
    ResizeVertical,
    ResizeNeSw,
    ResizeNwSe,
    Grab,
    Grabbing,
    NotAllowed,
    None
};

/// The edge or corner an interactive resize is dragged from.
enum class ResizeDirection : std::uint8_t {
    North,
    South,
    East,
    West,
    NorthEast,
    SouthEast,
    NorthWest,
    SouthWest
};

class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    virtual void set_title(const std::string& title) = 0;
    virtual void minimize() = 0;
    virtual void set_maximized(bool maximized) = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual bool is_focused() const = 0;
    virtual void set_cursor(CursorIcon icon) = 0;
    /// Clipboard text ("" when empty or not text).
    virtual std::string clipboard_text() const = 0;
    virtual void set_clipboard_text(const std::string& text) = 0;
    /// Hands the press that is down now to the window system, which moves the window by the
    /// title bar or resizes it from an edge until the button is released.
    virtual void begin_drag_move() = 0;
    virtual void begin_resize(ResizeDirection direction) = 0;
    /// Asks the window system to raise the window and give it the keyboard focus.
    virtual void raise() {}
};

struct TextureOptions {
    bool linear_magnify = true;
    bool linear_minify = true;
    bool clamp_edges = true;
};

/// An uploaded texture; freed when the last handle goes.
class Texture {
public:
    virtual ~Texture() = default;
    virtual std::uint64_t id() const noexcept = 0; // what draw commands refer to
    virtual int width() const noexcept = 0;
    virtual int height() const noexcept = 0;
};
using TextureHandle = std::shared_ptr<const Texture>;

class TextureStore {
public:
    virtual ~TextureStore() = default;
    /// Uploads premultiplied RGBA pixels (width × height × 4 bytes, rows top down).
    virtual TextureHandle upload(const std::string& name, int width, int height,
                                 std::span<const std::uint8_t> premultiplied_rgba,
                                 TextureOptions options) = 0;
    /// Draws `list` (positions in points) into a new transparent texture of width × height
    /// pixels whose top left pixel corner is the point `origin`, at `pixels_per_point`, and
    /// returns it; none where the store cannot draw (the caller then draws the list itself).
    virtual TextureHandle draw_picture(int width, int height, Vec2 origin, float pixels_per_point,
                                       const DrawList& list);
};

/// Textures kept in memory only: for headless contexts and tests.
class MemoryTextureStore final : public TextureStore {
public:
    TextureHandle upload(const std::string& name, int width, int height,
                         std::span<const std::uint8_t> premultiplied_rgba,
                         TextureOptions options) override;
    /// Keeps no pixels, but counts the pictures and their vertices, so that tests can see what
    /// was drawn into them.
    TextureHandle draw_picture(int width, int height, Vec2 origin, float pixels_per_point,
                               const DrawList& list) override;
    int uploads() const noexcept { return uploads_; }
    int pictures() const noexcept { return pictures_; }
    std::size_t picture_vertices() const noexcept { return picture_vertices_; }

private:
    int uploads_ = 0;
    int pictures_ = 0;
    std::size_t picture_vertices_ = 0;
    std::uint64_t next_id_ = 1;
};

} // namespace rudez
