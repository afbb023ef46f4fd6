/*
 * Runs a callback on a separate detached thread, so that whoever signals it never executes it. One
 * atomic word carries all the control: 0 is idle, 1 is a requested run and 2 tells the thread to
 * exit, stored when the shared owner is destroyed.
 */
#include "device/meter.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace device {

void MeterNotifier::operator()() const noexcept {
    Core& core = *owner_->core;
    if (core.pending.exchange(1, std::memory_order_acq_rel) == 0)
        core.pending.notify_one();
}

MeterNotifier::Owner::~Owner() {
    if (!core)
        return;
    core->pending.store(2, std::memory_order_release);
    core->pending.notify_one();
}

std::expected<MeterNotifier, std::string>
spawn_meter_notifier(std::shared_ptr<const std::function<void()>> callback) {
    auto core = std::make_shared<MeterNotifier::Core>();
    try {
        std::thread thread([core, callback = std::move(callback)] {
            for (;;) {
                // Resetting to 0 before the callback runs means a request made during it causes
                // one more run, while several such requests merge into one.
                const std::uint32_t was = core->pending.exchange(0, std::memory_order_acq_rel);
                if (was == 2)
                    return;
                if (was == 1) {
                    (*callback)();
                    continue;
                }
                core->pending.wait(0, std::memory_order_acquire);
            }
        });
        // Linux accepts at most 15 characters here, which this name fills exactly.
        pthread_setname_np(thread.native_handle(), "meter notificat");
        thread.detach();
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    MeterNotifier notifier;
    notifier.owner_ = std::make_shared<MeterNotifier::Owner>(std::move(core));
    return notifier;
}

} // namespace device
