#pragma once
// Text from the mailbox made safe to show. The mailbox is written by another program, so a
// string in it may carry terminal control sequences, bidirectional overrides that reorder
// what a label shows, or a hundred kilobytes; every string a view shows passes through here.

#include <cstddef>
#include <string>
#include <string_view>

namespace gauge {

/// The most characters a string from the mailbox is shown with: far beyond any e-mail
/// address, account identifier, model name, reset time or code.
inline constexpr std::size_t kMaxShownCharacters = 256;

/// `raw` with every control or format character (C0, DEL, C1, the bidirectional controls),
/// line or paragraph separator and undecodable byte replaced by U+FFFD, and, when longer than
/// kMaxShownCharacters, cut to that many with "…" as the last.
std::string displayText(std::string_view raw);

/// JSON text from the mailbox for a terminal: each such character inside its strings written
/// as a \u escape (the writer already escapes C0), so the text reads as the same JSON.
/// `json` must be valid JSON text.
std::string displayJson(std::string_view json);

}  // namespace gauge
