/*
 * Gives a session error its text by visiting the variant it holds. Alternatives that wrap another
 * error pass on that error's own message, and the rest return a fixed sentence, so the wording of
 * wrapped failures is decided where they arise.
 */
#include "player/session/error.hpp"

namespace player {

std::string SessionError::message() const {
    // There is no catch-all overload, so a new alternative without a matching one here stops the
    // build instead of going out with no text.
    struct Visitor {
        std::string operator()(const UnknownScene&) const { return "Unknown scene"; }
        std::string operator()(const Internal& e) const { return e.error.message(); }
        std::string operator()(const Style& e) const { return e.error.message(); }
        std::string operator()(const InvalidHandPosition&) const { return "Invalid hand position"; }
        std::string operator()(const Guitar& e) const { return e.error.message(); }
        std::string operator()(const Chart& e) const { return e.error.message(); }
        std::string operator()(const Sequence& e) const { return e.error.message(); }
        std::string operator()(const Composition& e) const { return e.error.message(); }
        std::string operator()(const Parts& e) const { return e.error.message(); }
        std::string operator()(const Variation& e) const { return e.error.message(); }
        std::string operator()(const Score& e) const { return e.error.message(); }
        std::string operator()(const IncompatibleSound&) const {
            return "Incompatible instrument settings";
        }
        std::string operator()(const Instruments& e) const { return e.error.message(); }
    };
    return std::visit(Visitor{}, value);
}

} // namespace player
