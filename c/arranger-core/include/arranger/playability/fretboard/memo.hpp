#pragma once
// A memo of the fingering solver's path searches for work that fingers one bass line at more
// than one stage: composition proves a line playable, and the player fingers the same line.

#include "arranger/records/memo_ring.hpp"

namespace arranger {

/// While one lives, the fingering solver keeps the paths it searched on this thread with every
/// input the search reads, and answers a search whose inputs all compare equal from them,
/// refusal included. The answer is the same either way; only the work is saved. A scope opened
/// inside another shares the outer one's answers; each thread has its own.
class FingeringMemoScope {
public:
    FingeringMemoScope();
    ~FingeringMemoScope();
    FingeringMemoScope(const FingeringMemoScope&) = delete;
    FingeringMemoScope& operator=(const FingeringMemoScope&) = delete;

    struct Memo;

private:
    MemoScope<Memo> scope_;
};

} // namespace arranger
