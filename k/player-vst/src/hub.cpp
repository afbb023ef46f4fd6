/*
 * Carries parameter edits from the editor to the host's component handler and keeps track of open
 * views and the reported latency. Edits submitted as direct go to the handler at once, while
 * others wait in a bounded queue until flush_param_edits delivers them. Each mutex guards one
 * piece of state, and the host is called with none of them held, because it may call straight back
 * into the plug-in. Shutting down blocks new edits, closes the views and drops the handler; reopen
 * only lifts the block.
 */
#include "player_vst/hub.hpp"

#include <algorithm>
#include <utility>

namespace player_vst {

EditorHub::EditorHub() {}

void EditorHub::register_view(const std::shared_ptr<EditorViewState>& view) {
    std::lock_guard lock(views_mutex_);
    // The hub holds views weakly and so never keeps one alive; entries of views already gone are
    // cleared out whenever a new one arrives.
    std::erase_if(views_, [](const std::weak_ptr<EditorViewState>& v) { return v.expired(); });
    views_.push_back(view);
}

void EditorHub::submit_param_edit(const ParamEdit& edit, bool direct) {
    if (shut_down_.load())
        return;
    if (direct) {
        vst3::IComponentHandler* handler = nullptr;
        {
            // The reference taken under the lock keeps the handler alive during the call even if
            // another thread replaces it meanwhile.
            std::lock_guard lock(handler_mutex_);
            handler = handler_;
            if (handler != nullptr)
                handler->addRef();
        }
        if (handler != nullptr) {
            dispatch_param_edit(*handler, edit);
            handler->release();
        }
        return;
    }
    std::lock_guard lock(edits_mutex_);
    // A full queue loses its oldest edit, so the latest value still reaches the host and memory
    // stays bounded when nobody flushes.
    if (edits_.size() >= param_edit_capacity)
        edits_.pop_front();
    edits_.push_back(edit);
}

void EditorHub::flush_param_edits() {
    std::deque<ParamEdit> taken;
    {
        std::lock_guard lock(edits_mutex_);
        // The swap empties the queue in one short step, so the editor can go on queueing while the
        // host handles this batch.
        taken.swap(edits_);
    }
    if (shut_down_.load())
        return;
    vst3::IComponentHandler* handler = nullptr;
    {
        std::lock_guard lock(handler_mutex_);
        handler = handler_;
        if (handler != nullptr)
            handler->addRef();
    }
    if (handler == nullptr)
        return; // edits made while no host listens are lost
    for (const ParamEdit& edit : taken) {
        // Checked before each edit, because a call into the host may itself lead to a shutdown.
        if (shut_down_.load())
            break;
        dispatch_param_edit(*handler, edit);
    }
    bool latency_changed = false;
    {
        // The lock ends before the restart call below: a host that answers by asking for the
        // latency enters latency_for_host, which takes the same mutex.
        std::lock_guard lock(latency_mutex_);
        const std::uint32_t now = latency_source_ ? latency_source_->load() : 0;
        latency_changed = now != told_latency_;
        told_latency_ = now; // told once; a host that does not ask again is not pestered
    }
    if (latency_changed && !shut_down_.load())
        (void)handler->restartComponent(vst3::kLatencyChanged);
    handler->release();
}

void EditorHub::set_latency_source(std::shared_ptr<const std::atomic<std::uint32_t>> source) {
    std::lock_guard lock(latency_mutex_);
    latency_source_ = std::move(source);
}

std::uint32_t EditorHub::latency_for_host() {
    std::lock_guard lock(latency_mutex_);
    // Asking counts as being told, so the next flush does not announce a value the host has just
    // read.
    told_latency_ = latency_source_ ? latency_source_->load() : 0;
    return told_latency_;
}

vst3::tresult EditorHub::store_component_handler(vst3::IComponentHandler* handler) noexcept {
    vst3::IComponentHandler* incoming = shut_down_.load() ? nullptr : handler;
    // The new reference is taken before the old one is given up, so setting the same handler twice
    // never lets its count reach zero in between.
    if (incoming != nullptr)
        incoming->addRef();
    vst3::IComponentHandler* old = nullptr;
    {
        std::lock_guard lock(handler_mutex_);
        old = std::exchange(handler_, incoming);
    }
    if (old != nullptr)
        old->release();
    return vst3::kResultOk;
}

void EditorHub::shut_down() {
    // Set first, so that edits submitted by editors while they close are turned away.
    shut_down_.store(true);
    std::vector<std::shared_ptr<EditorViewState>> live;
    {
        std::lock_guard lock(views_mutex_);
        // Strong references are collected under the lock and keep the views alive until their
        // close calls are done.
        for (const auto& weak : views_)
            if (auto view = weak.lock())
                live.push_back(std::move(view));
        views_.clear();
    }
    // Closing joins the editor's thread, which may be queueing edits: no hub lock is held.
    for (const auto& view : live)
        if (view->close)
            view->close();
    {
        std::lock_guard lock(edits_mutex_);
        edits_.clear();
    }
    vst3::IComponentHandler* old = nullptr;
    {
        std::lock_guard lock(handler_mutex_);
        old = std::exchange(handler_, nullptr);
    }
    if (old != nullptr)
        old->release();
}

void EditorHub::reopen() {
    // The handler and the views are not brought back; the host has to set a handler and create
    // views again.
    shut_down_.store(false);
}

bool EditorHub::is_shut_down() const {
    return shut_down_.load();
}

std::size_t EditorHub::queued_edits() const {
    std::lock_guard lock(edits_mutex_);
    return edits_.size();
}

bool EditorHub::has_handler() const {
    std::lock_guard lock(handler_mutex_);
    return handler_ != nullptr;
}

void dispatch_param_edit(vst3::IComponentHandler& handler, const ParamEdit& edit) {
    switch (edit.kind) {
    case ParamEditKind::Begin:
        (void)handler.beginEdit(edit.id);
        break;
    case ParamEditKind::Perform:
        (void)handler.performEdit(edit.id, edit.value);
        break;
    case ParamEditKind::End:
        (void)handler.endEdit(edit.id);
        break;
    case ParamEditKind::Restart:
        (void)handler.restartComponent(vst3::kParamValuesChanged);
        break;
    }
}

void submit_param_edit(const EditSink& sink, const ParamEdit& edit) {
    if (sink.hub)
        sink.hub->submit_param_edit(edit, sink.direct);
}

} // namespace player_vst
