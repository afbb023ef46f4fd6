/*
 * Draws lists of textured triangles with OpenGL 3.3 and keeps the textures they refer to.
 * GlTextureStore turns pixels, or a draw list rendered off screen, into handles, and draw commands
 * name a texture by the store's id, which gl_name resolves to the GL name while drawing. The
 * window path (render) and the off-screen path (render_picture) set up target, viewport and
 * projection themselves and share draw_lists for the rest. Colours are blended with premultiplied
 * alpha. The GL calls need the right context to be current, including those made when a texture
 * handle or the renderer is destroyed.
 */
#include "rudez/sdl/gl_renderer.hpp"

// Has to be defined before the GL headers, or glext.h declares no prototypes for the newer
// functions used below.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace rudez::sdl {

// Owns one GL texture name and its entry in the store's list of live textures. The list is held by
// shared pointer, so a handle that outlives the store can still remove its entry. The last handle
// must be dropped while a context that knows the name is current.
class GlTexture final : public Texture {
public:
    GlTexture(std::shared_ptr<std::vector<std::pair<std::uint64_t, unsigned>>> live,
              std::uint64_t id, unsigned name, int width, int height)
        : live_(std::move(live)), id_(id), name_(name), width_(width), height_(height) {}
    ~GlTexture() override {
        glDeleteTextures(1, &name_);
        std::erase_if(*live_, [this](const auto& entry) { return entry.first == id_; });
    }
    std::uint64_t id() const noexcept override { return id_; }
    int width() const noexcept override { return width_; }
    int height() const noexcept override { return height_; }

private:
    std::shared_ptr<std::vector<std::pair<std::uint64_t, unsigned>>> live_;
    // The store counts ids up, while GL may hand out a deleted texture's name again; a stale id
    // therefore finds nothing instead of a stranger's texture.
    std::uint64_t id_;
    GLuint name_;
    int width_;
    int height_;
};

// Yields a null handle for an empty size or too few bytes: 2 × 2 needs 16. Bytes beyond that are
// ignored.
TextureHandle GlTextureStore::upload(const std::string&, int width, int height,
                                     std::span<const std::uint8_t> pixels, TextureOptions options) {
    if (width <= 0 || height <= 0 ||
        pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return nullptr;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // No mipmaps are uploaded, and GL's default minifying filter needs them, so the texture would
    // be incomplete without this setting.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    options.linear_minify ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                    options.linear_magnify ? GL_LINEAR : GL_NEAREST);
    const GLint wrap = options.clamp_edges ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // Rows are packed without gaps. With an alignment of 8 left over from elsewhere, GL would
    // expect 16 bytes for a row of 3 pixels that has 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    return keep(name, width, height);
}

// Takes over ownership of the GL name: from here the returned handle deletes it.
TextureHandle GlTextureStore::keep(unsigned name, int width, int height) {
    const std::uint64_t id = next_id_++;
    live_->emplace_back(id, name);
    return std::make_shared<GlTexture>(live_, id, name, width, height);
}

// Renders a draw list into a new texture of the given pixel size; origin is the point of the list
// that lands in the picture's top left corner. Needs a renderer to have been set, and gives null
// without one.
TextureHandle GlTextureStore::draw_picture(int width, int height, Vec2 origin,
                                           float pixels_per_point, const DrawList& list) {
    if (renderer_ == nullptr || width <= 0 || height <= 0)
        return nullptr;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The picture is placed on whole pixels: nearest texels are its pixels exactly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A null pointer only reserves storage. The contents are undefined until render_picture copies
    // over the whole area.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    TextureHandle texture = keep(name, width, height); // deletes the name on every way out
    if (!renderer_->render_picture(name, width, height, origin, pixels_per_point, list, *this))
        return nullptr;
    return texture;
}

// Unknown ids, such as that of a texture already dropped, give 0, and binding 0 leaves no texture
// object bound.
unsigned GlTextureStore::gl_name(std::uint64_t id) const noexcept {
    for (const auto& [texture, name] : *live_)
        if (texture == id)
            return name;
    return 0;
}

namespace {

constexpr const char* vertex_source = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
uniform mat4 projection;
out vec2 frag_uv;
out vec4 frag_color;
void main() {
    frag_uv = uv;
    frag_color = vec4(color.rgb * color.a, color.a);
    gl_Position = projection * vec4(position, 0.0, 1.0);
}
)";

// Scales all four channels of the texel by the premultiplied colour, so texels have to be
// premultiplied too for the blending to come out right.
constexpr const char* fragment_source = R"(#version 330 core
in vec2 frag_uv;
in vec4 frag_color;
uniform sampler2D sampler;
layout(location = 0) out vec4 out_color;
void main() {
    out_color = frag_color * texture(sampler, frag_uv);
}
)";

// Returns a shader the caller must delete, or GL's log as the error, cut to 1023 characters; the
// failed shader is deleted here.
std::expected<GLuint, std::string> compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return shader;
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    return std::unexpected(std::string("shader does not compile: ") + log);
}

} // namespace

// Needs a current GL context. Errors from compile are passed on as they are.
std::expected<std::unique_ptr<GlRenderer>, std::string> GlRenderer::create() {
    auto vs = compile(GL_VERTEX_SHADER, vertex_source);
    if (!vs)
        return std::unexpected(vs.error());
    auto fs = compile(GL_FRAGMENT_SHADER, fragment_source);
    if (!fs) {
        glDeleteShader(*vs);
        return std::unexpected(fs.error());
    }
    std::unique_ptr<GlRenderer> r(new GlRenderer());
    r->program_ = glCreateProgram();
    glAttachShader(r->program_, *vs);
    glAttachShader(r->program_, *fs);
    glLinkProgram(r->program_);
    // An attached shader is only marked for deletion and goes when the program does, so this is
    // correct whether or not the link succeeded.
    glDeleteShader(*vs);
    glDeleteShader(*fs);
    GLint ok = 0;
    glGetProgramiv(r->program_, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE)
        return std::unexpected(std::string("shader program does not link"));
    r->projection_ = glGetUniformLocation(r->program_, "projection");
    r->sampler_ = glGetUniformLocation(r->program_, "sampler");
    glGenVertexArrays(1, &r->vao_);
    glGenBuffers(1, &r->vbo_);
    glGenBuffers(1, &r->ebo_);
    glBindVertexArray(r->vao_);
    glBindBuffer(GL_ARRAY_BUFFER, r->vbo_);
    // The vertex array records this binding, so it must already be bound. The vertex buffer is
    // recorded by each glVertexAttribPointer call instead, which is why that buffer is bound
    // before them.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r->ebo_);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, pos)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, uv)));
    // Normalised: the bytes 0 to 255 reach the shader as 0.0 to 1.0.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, color)));
    glBindVertexArray(0);
    return r;
}

GlRenderer::~GlRenderer() {
    glDeleteBuffers(1, &vbo_);
    glDeleteBuffers(1, &ebo_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteProgram(program_);
}

// Draws into whatever framebuffer is bound; the caller sets the viewport and clears. The
// projection and origin have to agree, as one places the vertices and the other the clip
// rectangles. Of the state changed here, only the vertex array and the scissor test are reset at
// the end.
void GlRenderer::draw_lists(std::span<const DrawList> lists, const GlTextureStore& textures,
                            const float (&projection)[16], Vec2 origin, float ppp, int width,
                            int height, bool flip) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Premultiplied source over destination: 0.5 at alpha 0.5 over 1.0 gives 0.5 + 1.0 × 0.5 =
    // 1.0.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glUseProgram(program_);
    glUniformMatrix4fv(projection_, 1, GL_FALSE, projection);
    glUniform1i(sampler_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    for (const DrawList& list : lists) {
        // Each list replaces the contents of both buffers, so its commands must be drawn before
        // the next list is uploaded.
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(list.vertices.size() * sizeof(Vertex)),
                     list.vertices.data(), GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(list.indices.size() * sizeof(std::uint16_t)),
                     list.indices.data(), GL_STREAM_DRAW);
        for (const DrawCommand& cmd : list.commands) {
            const float cx0 = cmd.clip.min.x - origin.x, cy0 = cmd.clip.min.y - origin.y;
            const float cx1 = cmd.clip.max.x - origin.x, cy1 = cmd.clip.max.y - origin.y;
            // Clip edges round outwards so that partly covered pixels stay: at 1.5 pixels per
            // point, 1 to 3 points is 1.5 to 4.5 pixels and becomes 1 to 5. Limiting to the target
            // before the conversion to int also copes with a clip that is unbounded outwards.
            const int x0 = static_cast<int>(std::floor(std::max(cx0, 0.0f) * ppp));
            const int y0 = static_cast<int>(std::floor(std::max(cy0, 0.0f) * ppp));
            const int x1 = static_cast<int>(std::ceil(std::min(cx1 * ppp, float(width))));
            const int y1 = static_cast<int>(std::ceil(std::min(cy1 * ppp, float(height))));
            // Nothing is visible, and glScissor rejects negative sizes.
            if (x1 <= x0 || y1 <= y0)
                continue;
            // GL counts scissor rows from the bottom: in a target 100 high, rows 10 to 30 from the
            // top start at 100 - 30 = 70.
            glScissor(x0, flip ? height - y1 : y0, x1 - x0, y1 - y0);
            glBindTexture(GL_TEXTURE_2D, textures.gl_name(cmd.texture));
            // index_offset counts indices and is turned into bytes. GL adds vertex_offset to every
            // index, so 16-bit indices can reach vertices beyond the first 65536 of a list.
            glDrawElementsBaseVertex(
                GL_TRIANGLES, static_cast<GLsizei>(cmd.index_count), GL_UNSIGNED_SHORT,
                reinterpret_cast<void*>(static_cast<std::uintptr_t>(cmd.index_offset) *
                                        sizeof(std::uint16_t)),
                static_cast<GLint>(cmd.vertex_offset));
        }
    }
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
}

void GlRenderer::render(const FrameOutput& frame, const GlTextureStore& textures, int width,
                        int height, Color32 clear) {
    glViewport(0, 0, width, height);
    // The scissor test would confine glClear to its rectangle.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const float w = frame.screen_size.x;
    const float h = frame.screen_size.y;
    // Column by column, maps points with y down to GL's clip space with y up: on a screen of 800 ×
    // 600, (0, 0) goes to (-1, 1) and (800, 600) to (1, -1).
    const float projection[16] = {2.0f / w, 0.0f, 0.0f,  0.0f, 0.0f,  -2.0f / h, 0.0f, 0.0f,
                                  0.0f,     0.0f, -1.0f, 0.0f, -1.0f, 1.0f,      0.0f, 1.0f};
    draw_lists(frame.lists, textures, projection, {0.0f, 0.0f}, frame.pixels_per_point, width,
               height, true);
}

// Gives false, with nothing drawn, when a framebuffer is incomplete. The framebuffer binding and
// the viewport are put back either way.
bool GlRenderer::render_picture(unsigned target, int width, int height, Vec2 origin, float ppp,
                                const DrawList& list, const GlTextureStore& textures) {
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Drawn the way up the screen is, so that the rasteriser's rule for pixels on a triangle's
    // edge picks the same pixels as it would on the screen, then copied upside down into the
    // texture, whose first row is the picture's top.
    GLuint frames[2] = {};
    glGenFramebuffers(2, frames);
    GLuint canvas = 0;
    glGenRenderbuffers(1, &canvas);
    glBindRenderbuffer(GL_RENDERBUFFER, canvas);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frames[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, frames[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, canvas);
    complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        glViewport(0, 0, width, height);
        glDisable(GL_SCISSOR_TEST);
        // Transparent, so that places the list leaves bare keep alpha 0 in the picture.
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        const float w = static_cast<float>(width) / ppp, h = static_cast<float>(height) / ppp;
        // Like the projection in render, shifted so that origin lands in the top left corner: with
        // origin.x = 30 and w = 100, x = 30 maps to 0.6 - 1.6 = -1 and x = 130 to 2.6 - 1.6 = 1.
        const float projection[16] = {2.0f / w,
                                      0.0f,
                                      0.0f,
                                      0.0f,
                                      0.0f,
                                      -2.0f / h,
                                      0.0f,
                                      0.0f,
                                      0.0f,
                                      0.0f,
                                      -1.0f,
                                      0.0f,
                                      -1.0f - 2.0f * origin.x / w,
                                      1.0f + 2.0f * origin.y / h,
                                      0.0f,
                                      1.0f};
        draw_lists(std::span<const DrawList>(&list, 1), textures, projection, origin, ppp, width,
                   height, true);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, frames[0]);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frames[1]);
        // The swapped target rows, height to 0, turn the copy upside down. The scissor test
        // applies to a blit too; draw_lists has switched it off by now.
        glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(2, frames);
    glDeleteRenderbuffers(1, &canvas);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    return complete;
}

// Reads RGBA bytes from the current read framebuffer. GL delivers the bottom row first, so rows
// are reversed: with height 3, row 0 of the result is row 2 of what was read.
std::vector<std::uint8_t> read_pixels(int width, int height) {
    const auto row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    std::vector<std::uint8_t> top_down(bottom_up.size());
    for (int y = 0; y < height; ++y)
        std::copy_n(bottom_up.data() + static_cast<std::size_t>(height - 1 - y) * row, row,
                    top_down.data() + static_cast<std::size_t>(y) * row);
    return top_down;
}

} // namespace rudez::sdl
