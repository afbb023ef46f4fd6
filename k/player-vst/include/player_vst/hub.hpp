#pragma once
// The editor hub: one per plug-in object. The editor thread changes "Volume", but the host's
// component handler must be called on the host's own thread, so the editor only queues its
// edits here and the plug-in delivers them whenever one of its methods runs on the host's
// thread. The hub also keeps the host's handler and knows the object's editor views, so that
// terminating the plug-in closes every open editor. A program change that alters the rack's
// latency is told to the host the same way, on its own thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "vst3/vst.hpp"

namespace player_vst {

enum class ParamEditKind : std::uint32_t {
    Begin = 0,
    Perform = 1,
    End = 2,
    Restart = 3, // restartComponent with kParamValuesChanged
};

struct ParamEdit {
    ParamEditKind kind = ParamEditKind::Begin;
    std::uint32_t id = 0;
    double value = 0.0; // perform edits only
    friend bool operator==(const ParamEdit&, const ParamEdit&) = default;
};

inline constexpr std::size_t param_edit_capacity = 4096;

/// What the hub knows of an open editor view: how to close it. The view's own state owns it.
struct EditorViewState {
    std::function<void()> close; // unregisters the timer, closes the frame, releases IPlugFrame
};

class EditorHub {
public:
    EditorHub();
    EditorHub(const EditorHub&) = delete;
    EditorHub& operator=(const EditorHub&) = delete;

    void register_view(const std::shared_ptr<EditorViewState>& view);
    /// Appends (or, `direct`, dispatches at once); nothing while shut down. At the capacity
    /// the oldest queued edit gives way.
    void submit_param_edit(const ParamEdit& edit, bool direct);
    /// Delivers the queued edits to the stored handler, in order, on the calling thread; then,
    /// when the latency differs from the one the host was last told, restartComponent with
    /// kLatencyChanged.
    void flush_param_edits();
    /// The latency of the prepared stream, as the control side publishes it with each
    /// instrument set (null: no stream, latency 0).
    void set_latency_source(std::shared_ptr<const std::atomic<std::uint32_t>> source);
    /// Host's thread: the latency now, in frames, remembered as told to the host.
    [[nodiscard]] std::uint32_t latency_for_host();
    /// Takes a reference on the new handler (none while shut down) and releases the old one.
    vst3::tresult store_component_handler(vst3::IComponentHandler* handler) noexcept;
    /// Closes every live view, drops the queue and the handler; submissions are ignored until
    /// `reopen`.
    void shut_down();
    void reopen();

    [[nodiscard]] bool is_shut_down() const;
    [[nodiscard]] std::size_t queued_edits() const;
    [[nodiscard]] bool has_handler() const;

private:
    mutable std::mutex views_mutex_;
    std::vector<std::weak_ptr<EditorViewState>> views_;
    mutable std::mutex handler_mutex_;
    vst3::IComponentHandler* handler_ = nullptr;
    mutable std::mutex edits_mutex_;
    std::deque<ParamEdit> edits_;
    std::mutex latency_mutex_;
    std::shared_ptr<const std::atomic<std::uint32_t>> latency_source_; // under latency_mutex_
    std::uint32_t told_latency_ = 0;                                   // under latency_mutex_
    std::atomic<bool> shut_down_{false};
};

/// Calls the handler's method for the edit; its result is not looked at.
void dispatch_param_edit(vst3::IComponentHandler& handler, const ParamEdit& edit);

/// How the editor submits edits: the hub and whether to dispatch directly (the editor always
/// queues).
struct EditSink {
    std::shared_ptr<EditorHub> hub;
    bool direct = false;
};
void submit_param_edit(const EditSink& sink, const ParamEdit& edit);

} // namespace player_vst
