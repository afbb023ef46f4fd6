#pragma once
// A hosted plug-in's editor inside the program's window: the view is given a FrameSurface in
// place of a native window and an in-app host frame that turns its resize requests into the
// editor's requested size and keeps its run-loop timers, which the interface runs when it takes
// the editor's frame.

#include <cstdint>
#include <expected>
#include <memory>

#include "engine/api.hpp"
#include "vst3/gui.hpp"
#include "vst3_host/com/frame.hpp"
#include "vst3_host/com/ptr.hpp"
#include "vst3_host/editor/embedded.hpp"
#include "vst3_host/error.hpp"
#include "vst3_host/runtime/instance.hpp"

namespace player {

/// The host frame of an embedded editor: IPlugFrame for resizes, IRunLoop for timers only.
class InAppFrame final : public vst3::IPlugFrame, public vst3::IRunLoop {
public:
    /// A frame with reference count 1 whose resize callback records the requested size on the
    /// surface; null when memory runs out.
    static InAppFrame* create(std::shared_ptr<vst3_host::EmbeddedSurface> surface) noexcept;

    vst3::tresult queryInterface(const char* interface_id, void** obj) noexcept override;
    vst3::uint32 addRef() noexcept override;
    vst3::uint32 release() noexcept override;
    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* new_size) noexcept override;
    /// File-descriptor handlers are not offered: kNotImplemented.
    vst3::tresult registerEventHandler(vst3::IEventHandler* handler,
                                       vst3::FileDescriptor fd) noexcept override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) noexcept override;
    vst3::tresult registerTimer(vst3::ITimerHandler* handler,
                                vst3::TimerInterval milliseconds) noexcept override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) noexcept override;

    [[nodiscard]] vst3_host::FrameCore& core() noexcept { return core_; }

private:
    explicit InAppFrame(vst3_host::FrameResizeCallback callback) noexcept;

    vst3_host::RefCount refs_;
    vst3_host::FrameCore core_;
};

[[nodiscard]] vst3_host::ComPtr<InAppFrame>
new_in_app_frame(std::shared_ptr<vst3_host::EmbeddedSurface> surface) noexcept;

/// The resize callback: a view's physical size becomes the editor's logical size at the
/// surface's scale, limited to 360..1600 × 260..1080, and the interface is woken.
void on_embedded_resize_request(vst3_host::EmbeddedSurface& surface, std::int32_t width,
                                std::int32_t height) noexcept;

/// The editor's first logical size from the view's reported rectangle at `scale`: limited to
/// 360..3840 × 240..2160 physical, then 360..1400 × 260..960 logical.
[[nodiscard]] vst3_host::EditorSize initial_embedded_size(const vst3::ViewRect& reported,
                                                          float scale) noexcept;

/// Attaches the plug-in's editor view to a new frame surface; the editor wakes the interface
/// through `listener`.
[[nodiscard]] std::expected<std::shared_ptr<vst3_host::EmbeddedEditor>, vst3_host::HostError>
embed_plugin_editor(const vst3_host::SharedPlugin& plugin, engine::ListenerHandle listener,
                    float scale);

} // namespace player
