/*
 * Loads the local program list on a background thread while readers already have the factory list.
 * The thread fills a ProgramListCell once, and programs() switches to that list as soon as it is
 * published. Loader and thread share the cell and flags through shared pointers, and the
 * destructor requests a stop and joins.
 */
#include "rack/bass/loader.hpp"

#include <pthread.h>

#include <system_error>

#include "rack/bass/import.hpp"

namespace rack {

// The state goes from 0 (empty) through 1 (being written) to 2 (published). Only the caller that
// moves it from 0 may write list_; a later one gets false.
bool ProgramListCell::fill(std::shared_ptr<const ProgramList> list) {
    int expected = 0;
    if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acquire))
        return false;
    list_ = std::move(list);
    // The release store pairs with the acquire load in get(), so a reader that sees 2 also sees
    // the finished list_.
    state_.store(2, std::memory_order_release);
    return true;
}

std::shared_ptr<const ProgramList> ProgramListCell::get() const noexcept {
    if (state_.load(std::memory_order_acquire) != 2)
        return nullptr;
    return list_;
}

std::unique_ptr<LocalProgramsLoader> spawn_local_programs_loader(ProgramFamily family) {
    std::unique_ptr<LocalProgramsLoader> loader(new LocalProgramsLoader());
    loader->initial_ = std::make_shared<const ProgramList>(list_factory_programs(family));
    loader->cell_ = std::make_shared<ProgramListCell>();
    loader->stop_ = std::make_shared<std::atomic<bool>>(false);
    loader->finished_ = std::make_shared<std::atomic<bool>>(false);
    try {
        loader->thread_ = std::thread(
            [family, cell = loader->cell_, stop = loader->stop_, finished = loader->finished_] {
                try {
                    // Whatever ends the import early, the programs found so far are published.
                    ProgramList programs = list_factory_programs(family);
                    DigestSet seen;
                    import_sibling_presets(family, seen, *stop, programs);
                    cell->fill(std::make_shared<const ProgramList>(std::move(programs)));
                } catch (const std::exception&) {
                    // A failure inside the thread is discarded; the cell stays empty.
                }
                finished->store(true, std::memory_order_release);
            });
        // The kernel keeps 15 bytes of "local-instrument-programs".
        pthread_setname_np(loader->thread_.native_handle(), "local-instrumen");
    } catch (const std::system_error&) {
        // No thread: the cell stays empty and readers keep the factory list.
    }
    return loader;
}

LocalProgramsLoader::~LocalProgramsLoader() {
    // The stop flag must be set before joining, or the join would wait for the whole scan.
    stop_->store(true, std::memory_order_relaxed);
    if (thread_.joinable())
        thread_.join();
}

std::shared_ptr<const ProgramList> LocalProgramsLoader::programs() const noexcept {
    if (auto published = cell_->get())
        return published;
    return initial_;
}

} // namespace rack
