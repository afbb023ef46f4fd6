/*
 * Turns a band error into text: a refusal carries its own wording, and other alternatives supply
 * their own message.
 */
#include "arranger/band/band_error.hpp"

#include "base/overloaded.hpp"

namespace arranger {

std::string BandError::message() const {
    return std::visit(base::Overloaded{
                          [](const Refused& e) { return e.text; },
                          [](const auto& lower) { return lower.message(); },
                      },
                      value);
}

} // namespace arranger
