// The agent description's reader, apart from its writer: the XML check needs libxml2, which
// the helper, writing only, should neither link nor load.

#include "common/installation/agent_description.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>
#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "common/installation/plist_ptr.h"

namespace installation {
namespace {

using DecodeError = AgentDescription::DecodeError;
// The error is a phrase that reads after the key's name. Each converter returns a string literal,
// so the view stays valid after the call.
template <typename T>
using Converted = common::Result<T, std::string_view>;

constexpr std::string_view kNotAPropertyList = "not a property list";

struct XmlDocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};

// ---- Well-formedness, before libplist reads XML ----

bool named(xmlNodePtr node, const char* name) {
  return xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// The type test comes first because xmlIsBlankNode also accepts CDATA: a CDATA section of spaces
// counts as content here, not as layout.
bool isBlank(xmlNodePtr node) {
  return node->type == XML_TEXT_NODE && xmlIsBlankNode(node) != 0;
}

bool isIgnorable(xmlNodePtr node) {
  return node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE || isBlank(node);
}

bool isValue(xmlNodePtr node);

// The element children of a container, in order; false on text or anything else between them.
bool elementChildren(xmlNodePtr node, std::vector<xmlNodePtr>& elements) {
  // Appends to `elements` without clearing it, so callers pass an empty vector.
  for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
    if (isIgnorable(child)) continue;
    if (child->type != XML_ELEMENT_NODE) return false;
    elements.push_back(child);
  }
  return true;
}

// A leaf holds text only (CDATA included), never elements or entity references.
bool isLeaf(xmlNodePtr node, bool mayHoldText) {
  // With `mayHoldText` false, whitespace alone still passes: "<true> </true>" is a leaf,
  // "<true>x</true>" is not.
  for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_COMMENT_NODE || child->type == XML_PI_NODE) continue;
    bool text = child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE;
    if (!text || (!mayHoldText && !isBlank(child))) return false;
  }
  return true;
}

// libxml2 limits nesting (256 without XML_PARSE_HUGE), which bounds this recursion.
bool isValue(xmlNodePtr node) {
  if (named(node, "dict")) {
    std::vector<xmlNodePtr> elements;
    // Keys and values must pair up. A key, a string, a key and a true make four elements and pass;
    // a key with no value makes an odd count and is refused.
    if (!elementChildren(node, elements) || elements.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < elements.size(); i += 2) {
      if (!named(elements[i], "key") || !isLeaf(elements[i], true)) return false;
      if (!isValue(elements[i + 1])) return false;
    }
    return true;
  }
  if (named(node, "array")) {
    std::vector<xmlNodePtr> elements;
    if (!elementChildren(node, elements)) return false;
    for (xmlNodePtr element : elements) {
      if (!isValue(element)) return false;
    }
    return true;
  }
  if (named(node, "true") || named(node, "false")) return isLeaf(node, false);
  // Only the structure is judged for these: "<integer>x</integer>" passes, as the text itself is
  // not examined here.
  for (const char* leaf : {"string", "integer", "real", "date", "data"}) {
    if (named(node, leaf)) return isLeaf(node, true);
  }
  // An unknown element name at any depth ends up here and refuses the whole document.
  return false;
}

bool isWellFormedPropertyList(std::string_view bytes) {
  // Once, before any thread parses: libxml2 2.9 does not initialise itself safely.
  static const bool initialised = (xmlInitParser(), true);
  (void)initialised;
  // xmlReadMemory takes its length as an int, so anything longer must be refused before the cast.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  // No network, no external DTD; errors are judged here, not printed.
  std::unique_ptr<xmlDoc, XmlDocFree> doc(
      xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return false;
  // The standard DOCTYPE has no internal subset; one could declare entities.
  if (doc->intSubset != nullptr && doc->intSubset->children != nullptr) return false;
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  if (root == nullptr || !named(root, "plist")) return false;
  std::vector<xmlNodePtr> elements;
  // The plist element must hold exactly one value: an empty one and one with two dictionaries are
  // both refused.
  return elementChildren(root, elements) && elements.size() == 1 && isValue(elements.front());
}

// ---- Typed values ----

Converted<std::string> stringValue(plist_t node) {
  if (plist_get_node_type(node) != PLIST_STRING)
    return common::fail(std::string_view("must be a string"));
  uint64_t length = 0;
  // The pointer is borrowed from the node. Copying by length rather than up to the first NUL keeps
  // an embedded NUL for the caller to see.
  const char* text = plist_get_string_ptr(node, &length);
  if (text == nullptr) return common::fail(std::string_view("must be a string"));
  return std::string(text, static_cast<std::size_t>(length));
}

Converted<bool> boolValue(plist_t node) {
  if (plist_get_node_type(node) != PLIST_BOOLEAN)
    return common::fail(std::string_view("must be a boolean"));
  uint8_t value = 0;
  plist_get_bool_val(node, &value);
  return value != 0;
}

// libplist has no signed integer type: a negative integer reads as a huge unsigned one, which
// a reader's range check refuses.
Converted<std::uint64_t> integerValue(plist_t node) {
  if (plist_get_node_type(node) != PLIST_UINT)
    return common::fail(std::string_view("must be an integer"));
  uint64_t value = 0;
  plist_get_uint_val(node, &value);
  return std::uint64_t{value};
}

Converted<std::vector<std::string>> stringArray(plist_t node) {
  if (plist_get_node_type(node) != PLIST_ARRAY)
    return common::fail(std::string_view("must be an array"));
  std::vector<std::string> items;
  for (uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i) {
    auto item = stringValue(plist_array_get_item(node, i));
    // One item of another type refuses the whole array, with a message about the array instead of
    // the item's own.
    if (!item) return common::fail(std::string_view("must hold only strings"));
    items.push_back(std::move(*item));
  }
  return items;
}

Converted<std::map<std::string, std::string>> stringDictionary(plist_t node) {
  if (plist_get_node_type(node) != PLIST_DICT)
    return common::fail(std::string_view("must be a dictionary"));
  std::map<std::string, std::string> entries;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(node, &iter);
  // The iterator is the caller's to free, and this owner does so on the early return inside the
  // loop as well.
  std::unique_ptr<void, decltype(&std::free)> ownedIter(iter, &std::free);
  for (;;) {
    char* rawKey = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(node, iter, &rawKey, &item);
    std::unique_ptr<char, decltype(&std::free)> key(rawKey, &std::free);
    // A null item marks the end of the dictionary. Each step's key is a fresh allocation, which
    // `key` releases at the end of that round.
    if (item == nullptr) break;
    auto value = stringValue(item);
    if (!key || !value) return common::fail(std::string_view("must map names to strings"));
    entries[key.get()] = std::move(*value);
  }
  return entries;
}

// Reads the present keys in turn and keeps the first refusal.
class Reader {
 public:
  // The dictionary is borrowed, so the property list that holds it must outlive the reader.
  Reader(plist_t dictionary, AgentDescription::WrongType wrongType)
      : dictionary_(dictionary), wrongType_(wrongType) {}

  // Both `field` and `convert` fix T, so a converter of the wrong type for its field does not
  // compile.
  template <typename T>
  void read(const char* key, std::optional<T>& field, Converted<T> (*convert)(plist_t)) {
    // After the first refusal the remaining calls do nothing, which lets decode() list its reads
    // without checking each one.
    if (error_) return;
    plist_t node = plist_dict_get_item(dictionary_, key);
    if (node == nullptr) return;
    auto value = convert(node);
    if (!value) {
      // Take an Umask stored as a string. Under refuseDocument the error becomes "Umask" with
      // "must be an integer"; under treatAsAbsent the field stays empty and later keys are still
      // read.
      if (wrongType_ == AgentDescription::WrongType::refuseDocument) {
        error_ = DecodeError{key, std::string(value.error())};
      }
      return;
    }
    field = std::move(*value);
  }

  const std::optional<DecodeError>& error() const { return error_; }

 private:
  plist_t dictionary_;
  AgentDescription::WrongType wrongType_;
  std::optional<DecodeError> error_;
};

}  // namespace

common::Result<AgentDescription, AgentDescription::DecodeError> AgentDescription::decode(
    std::string_view bytes, WrongType wrongType) {
  auto refused = [](std::string_view problem) {
    return common::fail(DecodeError{"", std::string(problem)});
  };
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
    return refused(kNotAPropertyList);
  // This system writes XML only. libplist's binary reader asserts (and so aborts the reader)
  // on crafted input, such as a UTF-16 key holding U+0000, so the binary form never reaches it.
  if (!isWellFormedPropertyList(bytes)) return refused(kNotAPropertyList);
  plist_t raw = nullptr;
  plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  PlistPtr root(raw);
  if (!root) return refused(kNotAPropertyList);
  if (plist_get_node_type(root.get()) != PLIST_DICT) return refused("not a dictionary");

  AgentDescription description;
  Reader reader(root.get(), wrongType);
  reader.read("Label", description.label, stringValue);
  reader.read("ProgramArguments", description.programArguments, stringArray);
  reader.read("EnvironmentVariables", description.environmentVariables, stringDictionary);
  reader.read("RunAtLoad", description.runAtLoad, boolValue);
  reader.read("KeepAlive", description.keepAlive, boolValue);
  reader.read("Umask", description.umask, integerValue);
  reader.read("ThrottleInterval", description.throttleInterval, integerValue);
  reader.read("ExitTimeOut", description.exitTimeOut, integerValue);
  reader.read("ProcessType", description.processType, stringValue);
  reader.read("StandardOutPath", description.standardOutPath, stringValue);
  reader.read("StandardErrorPath", description.standardErrorPath, stringValue);
  if (reader.error()) return common::fail(*reader.error());
  return description;
}

}  // namespace installation
