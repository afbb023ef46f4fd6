#pragma once
// The bass line of a chord chart: the line generator of modes 0 to 6, which hands mode 7 to the
// walking bass. Every call is a pure function of its arguments.

#include <expected>
#include <vector>

#include "arranger/bassline/line_records.hpp"
#include "arranger/records/errors.hpp"

namespace arranger {

/// The line of modes 0 to 6: every section's spans in order, then the loose spans, sorted by
/// (start, end), with the connecting notes of mode 3. Mode 7 is the walking bass over the whole
/// chart with seed 0. An empty line is a valid result.
[[nodiscard]] std::expected<std::vector<LineNote>, BassLineError>
generate_bass_line(const BassLineChart& chart, const BassLineOptions& options);

} // namespace arranger
