#pragma once
// The agent description: the property list preparation writes and the agent layer and the
// installer read. One writer and one reader; each reader applies its own acceptance rules.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace installation {

/// True when a string can be written into a description and read back unchanged: XML 1.0
/// text without a carriage return, which an XML reader hands back as a line feed.
bool isDescriptionText(std::string_view text);

/// The keys this system writes or honours, each absent when the document has no such key.
/// Strings keep their bytes, NUL included, so a reader can refuse one.
struct AgentDescription {
  std::optional<std::string> label;
  std::optional<std::vector<std::string>> programArguments;
  std::optional<std::map<std::string, std::string>> environmentVariables;
  std::optional<bool> runAtLoad;
  std::optional<bool> keepAlive;
  std::optional<std::uint64_t> umask;
  std::optional<std::uint64_t> throttleInterval;
  std::optional<std::uint64_t> exitTimeOut;
  std::optional<std::string> processType;
  std::optional<std::string> standardOutPath;
  std::optional<std::string> standardErrorPath;

  /// Why a document was refused. `key` names the key at fault, empty for the document itself;
  /// `problem` reads after it ("must be a string", "not a property list").
  struct DecodeError {
    std::string key;
    std::string problem;
  };

  /// An XML property list holding the present keys. Absent when libplist cannot write it.
  std::optional<std::string> encode() const;

  /// What a present key of the wrong type does to the whole document.
  enum class WrongType { refuseDocument, treatAsAbsent };

  /// An XML property list whose top level is a dictionary; the binary form is refused. It must
  /// be well-formed (checked by libxml2 before libplist sees it: libplist's reader accepts
  /// truncated documents, trailing junk and a key without a value) and may not declare
  /// entities.
  /// Keys other than the struct's are ignored.
  static common::Result<AgentDescription, DecodeError> decode(
      std::string_view bytes, WrongType wrongType = WrongType::refuseDocument);

  friend bool operator==(const AgentDescription&, const AgentDescription&) = default;
};

}  // namespace installation
