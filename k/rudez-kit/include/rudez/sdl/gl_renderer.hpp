#pragma once
// Draws the frame's meshes with OpenGL 3. Vertex colours arrive with straight alpha and are
// premultiplied in the shader; textures hold premultiplied pixels; blending is premultiplied
// over premultiplied (one, one minus source alpha), as the plug-in's software rasteriser does.

#include "rudez/ui/context.hpp"
#include "rudez/ui/platform.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace rudez::sdl {

class GlRenderer;

/// Textures in the current OpenGL context. Handles must be dropped while it is current.
class GlTextureStore final : public TextureStore {
public:
    TextureHandle upload(const std::string& name, int width, int height,
                         std::span<const std::uint8_t> premultiplied_rgba,
                         TextureOptions options) override;
    /// Drawn by the renderer given with `set_renderer` into a texture of its own; none without
    /// one, or when the driver cannot draw into a texture.
    TextureHandle draw_picture(int width, int height, Vec2 origin, float pixels_per_point,
                               const DrawList& list) override;
    /// The OpenGL texture name of a Texture id (0 when unknown).
    unsigned gl_name(std::uint64_t id) const noexcept;
    /// The renderer that draws pictures (it must outlive the store or be taken back first).
    void set_renderer(GlRenderer* renderer) noexcept { renderer_ = renderer; }

private:
    friend class GlTexture;
    TextureHandle keep(unsigned name, int width, int height);
    GlRenderer* renderer_ = nullptr;
    std::shared_ptr<std::vector<std::pair<std::uint64_t, unsigned>>> live_ =
        std::make_shared<std::vector<std::pair<std::uint64_t, unsigned>>>();
    std::uint64_t next_id_ = 1;
};

class GlRenderer {
public:
    /// Compiles the shaders in the current OpenGL context; an error names what failed.
    static std::expected<std::unique_ptr<GlRenderer>, std::string> create();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    /// Clears to `clear` (premultiplied) and draws the frame into the current framebuffer of
    /// width × height pixels.
    void render(const FrameOutput& frame, const GlTextureStore& textures, int width, int height,
                Color32 clear);
    /// Draws `list` into the texture `target` (width × height pixels, its first row the top of
    /// the picture) through framebuffers of its own, then binds the previous one again.
    /// False when the driver cannot draw into the texture.
    bool render_picture(unsigned target, int width, int height, Vec2 origin, float pixels_per_point,
                        const DrawList& list, const GlTextureStore& textures);

private:
    GlRenderer() = default;
    /// Draws the lists with the projection given (column-major), the scissor of each command
    /// made from its clip in points less `origin`; `flip` when pixel rows count from the
    /// bottom (the screen), not the top (a picture).
    void draw_lists(std::span<const DrawList> lists, const GlTextureStore& textures,
                    const float (&projection)[16], Vec2 origin, float pixels_per_point, int width,
                    int height, bool flip);
    unsigned program_ = 0;
    unsigned vao_ = 0;
    unsigned vbo_ = 0;
    unsigned ebo_ = 0;
    int projection_ = -1;
    int sampler_ = -1;
};

/// The current framebuffer's pixels, premultiplied RGBA, rows top down.
std::vector<std::uint8_t> read_pixels(int width, int height);

} // namespace rudez::sdl
