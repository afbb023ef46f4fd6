#pragma once
// A bounded list of remembered answers for the per-preparation memos: it keeps at most
// `Capacity` answers, and once full a new answer takes the place of the oldest.

#include <cstddef>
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

} // namespace arranger
