/*
 * Turns Dear ImGui's draw lists and textures into the renderer's own primitives and texture
 * entries. Each draw command becomes at most one primitive, in list order, with its mesh cut down
 * to the vertex range its indices reach. Colours and texels arrive with straight alpha and are
 * premultiplied here once, because the blend expects that. The font atlas must be uploaded under
 * the same id that is later passed as font_atlas, or the two sides build different keys.
 */
#include "raster/imgui_input.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "raster/pixel.hpp"

namespace raster {

TextureKey texture_key_of(ImTextureID id, ImTextureID font_atlas) noexcept {
    return TextureKey{id == font_atlas ? 0u : 1u,
                      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(id))};
}

std::vector<ClippedPrimitive> primitives_from_draw_data(const ImDrawData& data,
                                                        ImTextureID font_atlas) {
    std::vector<ClippedPrimitive> out;
    const ImVec2 origin = data.DisplayPos;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            ClippedPrimitive primitive;
            // Clip rectangles and vertices share ImGui's display space, so both lose the same
            // origin: with DisplayPos (100, 50), a vertex at (110, 60) becomes (10, 10).
            primitive.clip = {cmd.ClipRect.x - origin.x, cmd.ClipRect.y - origin.y,
                              cmd.ClipRect.z - origin.x, cmd.ClipRect.w - origin.y};
            if (cmd.UserCallback != nullptr) {
                primitive.paint_callback = true;
                // The callback keeps its place in the list, so it still counts towards the draw
                // index of what follows; prepare_primitive skips it.
                out.push_back(std::move(primitive));
                continue;
            }
            Mesh& mesh = primitive.mesh;
            mesh.texture = texture_key_of(cmd.TextureId, font_atlas);
            // The command's own vertices: those its indices name, renumbered from 0.
            const auto first_index = static_cast<std::size_t>(cmd.IdxOffset);
            const std::size_t count = cmd.ElemCount;
            const auto vertex_offset = static_cast<std::size_t>(cmd.VtxOffset);
            // A command whose index range runs past the buffer is dropped whole.
            if (first_index + count > static_cast<std::size_t>(list.IdxBuffer.Size))
                continue;
            std::uint32_t highest = 0;
            mesh.indices.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                const auto index =
                    static_cast<std::uint32_t>(list.IdxBuffer[static_cast<int>(first_index + i)]) +
                    static_cast<std::uint32_t>(vertex_offset);
                // The stored index is relative to VtxOffset, while highest is absolute: offset 100
                // with indices 0, 1, 2 stores 0, 1, 2 and copies vertices 100 to 102.
                mesh.indices.push_back(index - static_cast<std::uint32_t>(vertex_offset));
                highest = std::max(highest, index);
            }
            const std::size_t available = static_cast<std::size_t>(list.VtxBuffer.Size);
            const std::size_t end = count == 0 ? vertex_offset : std::size_t{highest} + 1;
            // Copying stops at the buffer's end. An index then left without its vertex makes
            // prepare_primitive skip the mesh.
            for (std::size_t v = vertex_offset; v < std::min(end, available); ++v) {
                const ImDrawVert& source = list.VtxBuffer[static_cast<int>(v)];
                mesh.vertices.push_back(Vertex{source.pos.x - origin.x, source.pos.y - origin.y,
                                               source.uv.x, source.uv.y, premultiply(source.col)});
            }
            out.push_back(std::move(primitive));
        }
    }
    return out;
}

TextureSetEntry texture_set_entry(TextureKey key, std::uint64_t width, std::uint64_t height,
                                  std::span<const std::uint32_t> straight_pixels,
                                  TextureSettings settings) {
    // No position means a whole image. The pixel count must equal width × height, or
    // apply_texture_deltas ignores the entry.
    TextureSetEntry entry{key, std::nullopt, width, height, {}, settings};
    entry.pixels.reserve(straight_pixels.size());
    for (const std::uint32_t pixel : straight_pixels)
        entry.pixels.push_back(premultiply(pixel));
    return entry;
}

TextureSetEntry font_atlas_entry(ImFontAtlas& atlas, ImTextureID id) {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    atlas.SetTexID(id);
    std::vector<std::uint32_t> straight(static_cast<std::size_t>(width) *
                                        static_cast<std::size_t>(height));
    // Without pixels the zero-filled vector stands, a fully transparent atlas.
    if (pixels != nullptr)
        std::memcpy(straight.data(), pixels, straight.size() * sizeof(std::uint32_t));
    // Passing the id as both arguments makes them equal, which yields kind 0, the atlas's key.
    return texture_set_entry(texture_key_of(atlas.TexID, atlas.TexID),
                             static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                             straight);
}

} // namespace raster
