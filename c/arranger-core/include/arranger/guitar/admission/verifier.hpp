#pragma once
// The independent proof that a guitar part can be played. It shares no planning code with the
// planners: it checks a performance's structure against its own declared revisions and
// captured limits, then recomputes from the notes alone what a guitarist's two hands need
// (gates, sweeps, pick recovery, left-hand preparation) and returns those facts as the
// admission witness the planners store. Nothing leaves the guitar planners unproven by it.

#include "arranger/guitar/performance.hpp"
#include "arranger/records/memo_ring.hpp"

namespace arranger {

/// The witness of a playable performance, or the first check it fails.
[[nodiscard]] GuitarResult<AdmissionWitness>
verify_guitar_performance(const GuitarPerformance& performance);

/// While one lives, the verifier keeps its answers for the performances it proved on this
/// thread and answers an equal performance again from them: one composition proves the same part
/// at every stage it passes through. The answer is the same either way; only the work is saved.
/// A scope opened inside another shares the outer one's answers; each thread has its own.
class VerifierMemoScope {
public:
    VerifierMemoScope();
    ~VerifierMemoScope();
    VerifierMemoScope(const VerifierMemoScope&) = delete;
    VerifierMemoScope& operator=(const VerifierMemoScope&) = delete;

    struct Memo;

private:
    MemoScope<Memo> scope_;
};

} // namespace arranger
