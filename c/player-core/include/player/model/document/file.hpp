#pragma once
// The performance file (extension "ostel"): compact JSON in UTF-8, either the bare Document
// (at most 32768 bytes) or, when a processor plug-in's state is stored with it, an Envelope
// {"version": 2, "performance": Document, "insert": InsertState} of at most 8 MiB.
//
// Files come from outside: from other machines, damaged or made to harm. Reading is bounded
// (sizes checked before parsing, nesting limited, UTF-8 checked) and every failure shows as one
// of a few messages. Only documents that pass validate_document are ever written.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "player/model/document.hpp"

namespace player {

inline constexpr std::size_t max_document_bytes = 32768;
inline constexpr std::size_t max_performance_file_bytes = 8'388'608;
inline constexpr std::uint16_t envelope_version = 2;

/// Reads a performance file in either form; the message is "File too large", "Invalid
/// performance file", "Incompatible performance file", or, for an envelope, the message of its
/// document or "Invalid processor data".
[[nodiscard]] std::expected<SavedPerformance, DocumentError>
load_performance_file(std::string_view bytes, const InstrumentProfile& profile);

/// The instrument role a performance file (either form) was written for, whether or not it
/// passes validation; none when the bytes do not read as a performance. Tells a refused file of
/// another instrument apart from a damaged one.
[[nodiscard]] std::optional<PartRole> performance_file_role(std::string_view bytes);

/// The file's bytes: the bare document without plug-in state, the envelope with it.
[[nodiscard]] std::expected<std::string, DocumentError>
write_performance_file(const SavedPerformance& saved, const InstrumentProfile& profile);

/// A bare document, read and validated.
[[nodiscard]] std::expected<Document, DocumentError>
parse_document_bytes(std::string_view bytes, const InstrumentProfile& profile);

/// The document's compact JSON, after validate_document (also the plug-in's saved state).
[[nodiscard]] std::expected<std::string, DocumentError>
encode_document(const Document& document, const InstrumentProfile& profile);

/// The document's JSON when the performance may be stored: the document is valid and small
/// enough, and a plug-in state, if any, is allowed for the role and valid.
[[nodiscard]] std::expected<std::string, DocumentError>
check_performance_payload(const SavedPerformance& saved, const InstrumentProfile& profile);

} // namespace player
