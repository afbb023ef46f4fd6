#pragma once
// A bounded list of remembered answers for the per-preparation memos: it keeps at most
// `Capacity` answers, and once full a new answer takes the place of the oldest. A MemoScope
// opens one such list for the work done on its thread while it lives.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace arranger {

template <typename Answer, std::size_t Capacity> struct MemoRing {
    static_assert(Capacity > 0);
    std::vector<Answer> answers;
    std::size_t next = 0; // the oldest answer once the ring is full

    void keep(Answer answer) {
        if (answers.size() < Capacity) {
            answers.push_back(std::move(answer));
        } else {
            answers[next] = std::move(answer);
            next = (next + 1) % Capacity;
        }
    }
};

/// While one lives, the answers of one memo are kept on this thread in a `Memo` (a MemoRing, or
/// a type made of one); a scope opened inside another shares the outer one's memo, and each
/// thread has its own. `Memo` may be incomplete where the scope is declared: it must be complete
/// where the scope is constructed and destroyed, and where `remembered` is called. Each answer
/// holds the inputs it was computed from and their `result`.
template <typename Memo> class MemoScope {
public:
    MemoScope() {
        if (active_ == nullptr) {
            owned_ = std::make_unique<Memo>();
            active_ = owned_.get();
        }
    }
    ~MemoScope() {
        if (owned_)
            active_ = nullptr;
    }
    MemoScope(const MemoScope&) = delete;
    MemoScope& operator=(const MemoScope&) = delete;

    /// The `result` of the first kept answer that `matches`, else `compute()`, kept as
    /// `answer(result)`. Without an open scope only `compute()` runs.
    template <typename Matches, typename Compute, typename MakeAnswer>
    static auto remembered(Matches&& matches, Compute&& compute, MakeAnswer&& answer)
        -> decltype(compute()) {
        Memo* memo = active_;
        if (memo == nullptr)
            return compute();
        for (auto& kept : memo->answers)
            if (matches(kept))
                return kept.result;
        auto result = compute();
        memo->keep(answer(result));
        return result;
    }

private:
    static inline thread_local Memo* active_ = nullptr;
    std::unique_ptr<Memo> owned_; // when this scope is the outermost
};

} // namespace arranger
