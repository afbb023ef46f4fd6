#pragma once
// The sound panel's program list of one family: the factory programs at once, and, once a
// background thread has imported the sibling product's presets, the factory programs followed
// by the imported ones. The thread publishes its list once; readers never lock.

#include <atomic>
#include <memory>
#include <thread>

#include "rack/bass/program.hpp"

namespace rack {

/// A list filled at most once, read without locks.
class ProgramListCell {
public:
    /// Stores the list unless the cell is already filled; true when it stored it.
    bool fill(std::shared_ptr<const ProgramList> list);
    /// The list once filled, else none.
    [[nodiscard]] std::shared_ptr<const ProgramList> get() const noexcept;

private:
    std::atomic<int> state_{0}; // 0 empty, 1 being filled, 2 filled
    std::shared_ptr<const ProgramList> list_;
};

class LocalProgramsLoader {
public:
    /// Sets the stop flag and joins the thread, which ends after the file it is reading.
    ~LocalProgramsLoader();
    LocalProgramsLoader(const LocalProgramsLoader&) = delete;
    LocalProgramsLoader& operator=(const LocalProgramsLoader&) = delete;

    /// The published list when there is one, else the factory programs.
    [[nodiscard]] std::shared_ptr<const ProgramList> programs() const noexcept;
    /// Whether the list has been published.
    [[nodiscard]] bool published() const noexcept { return cell_->get() != nullptr; }
    /// Whether the loader has a worker thread (it may have finished already).
    [[nodiscard]] bool has_thread() const noexcept { return thread_.joinable(); }
    /// Whether the worker thread is still at work: while it is and nothing is published, the
    /// panel keeps asking for repaints.
    [[nodiscard]] bool running() const noexcept {
        return thread_.joinable() && !finished_->load(std::memory_order_acquire);
    }

private:
    friend std::unique_ptr<LocalProgramsLoader> spawn_local_programs_loader(ProgramFamily);
    LocalProgramsLoader() = default;

    std::shared_ptr<const ProgramList> initial_;
    std::shared_ptr<ProgramListCell> cell_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<std::atomic<bool>> finished_;
    std::thread thread_;
};

/// The initial list at once and the "local-instrument-programs" thread that imports the rest.
/// When the thread cannot start, the loader keeps the initial list for good.
[[nodiscard]] std::unique_ptr<LocalProgramsLoader>
spawn_local_programs_loader(ProgramFamily family);

} // namespace rack
