#include "common/json_members.h"

#include <simdjson.h>

#include <algorithm>
#include <vector>

namespace common {

namespace {

namespace dom = simdjson::dom;

static_assert(kJsonReadSlack >= simdjson::SIMDJSON_PADDING);

// The capacity a thread's parser starts with and returns to after an unusually large text:
// every line of the exchange fits, a large configuration file does not stay resident.
constexpr std::size_t kKeptCapacity = 1 << 20;

// One parser per thread, reused across texts: the probe's worker reads every line of an
// exchange and both configuration reads through it. Values handed out are built before the
// next read, so nothing points into it across calls.
class ThreadReader {
 public:
  /// The parse of data[0, size), which must be followed by kJsonReadSlack readable bytes.
  simdjson::simdjson_result<dom::element> parse(const char* data, std::size_t size) {
    if (!allocated_) {
      if (parser_.allocate(kKeptCapacity, kMaxJsonDepth) != simdjson::SUCCESS) {
        return simdjson::MEMALLOC;
      }
      allocated_ = true;
    }
    return parser_.parse(data, size, /*realloc_if_needed=*/false);
  }

  /// A padded copy of `text` in the thread's own buffer.
  const char* padded(std::string_view text) {
    buffer_.assign(text);
    buffer_.append(kJsonReadSlack, '\0');
    return buffer_.data();
  }

  /// Gives back what a text larger than kKeptCapacity made the parser and buffer take, unless
  /// a hold keeps it.
  void release(std::size_t size) {
    if (holds_ == 0 && size > kKeptCapacity) reset();
  }

  void hold() { ++holds_; }
  void letGo() {
    if (--holds_ == 0 &&
        (parser_.capacity() > kKeptCapacity || buffer_.capacity() > kKeptCapacity)) {
      reset();
    }
  }

 private:
  void reset() {
    allocated_ = false;
    parser_ = dom::parser();
    buffer_ = std::string();
  }

  dom::parser parser_;
  std::string buffer_;
  bool allocated_ = false;
  int holds_ = 0;
};

thread_local ThreadReader reader;

// nlohmann skips a UTF-8 byte order mark before the text; simdjson does not.
std::size_t byteOrderMark(const char* data, std::size_t size) {
  return size >= 3 && data[0] == '\xEF' && data[1] == '\xBB' && data[2] == '\xBF' ? 3 : 0;
}

// Numbers are where simdjson and nlohmann part: simdjson refuses integers beyond 64 bits,
// which nlohmann reads as doubles. Depth is the other: simdjson counts a scalar leaf as a
// level, so 512 containers around a scalar exceed its limit but not the DOM adapter's. Such
// texts (and 1e400, which both refuse) are rare, so they go to the full parse, which decides
// exactly as the DOM adapter does. A failed allocation goes there too rather than refusing a
// text the DOM adapter would take.
bool fullParseDecides(simdjson::error_code error) {
  return error == simdjson::NUMBER_ERROR || error == simdjson::DEPTH_ERROR ||
         error == simdjson::MEMALLOC || error == simdjson::CAPACITY;
}

// The kinds nlohmann gives: unsigned for every non-negative integer, signed for negative ones.
Json toJson(dom::element value) {
  switch (value.type()) {
    case dom::element_type::ARRAY: {
      // Copied out first: value_unsafe() refers into the temporary result.
      dom::array items = value.get_array().value_unsafe();
      Json array = Json::array();
      for (dom::element item : items) array.push_back(toJson(item));
      return array;
    }
    case dom::element_type::OBJECT: {
      dom::object fields = value.get_object().value_unsafe();
      Json object = Json::object();
      // Assignment in order: the last of duplicate keys wins.
      for (dom::key_value_pair field : fields) {
        object[std::string(field.key)] = toJson(field.value);
      }
      return object;
    }
    case dom::element_type::INT64: {
      std::int64_t number = value.get_int64().value_unsafe();
      if (number >= 0) return Json(static_cast<std::uint64_t>(number));
      return Json(number);
    }
    case dom::element_type::UINT64:
      return Json(value.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE:
      return Json(value.get_double().value_unsafe());
    case dom::element_type::STRING:
      return Json(std::string(value.get_string().value_unsafe()));
    case dom::element_type::BOOL:
      return Json(value.get_bool().value_unsafe());
    case dom::element_type::NULL_VALUE:
      return Json(nullptr);
  }
  return Json(nullptr);
}

// Keys are short: a plain loop beats a call to memcmp for each of them.
bool sameKey(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] != name[i]) return false;
  }
  return true;
}

// The top-level object's members named in `names`, each its last occurrence.
Json keptMembers(dom::object object, std::span<const std::string_view> names) {
  std::vector<std::optional<dom::element>> last(names.size());
  for (dom::key_value_pair field : object) {
    auto at = std::find(names.begin(), names.end(), field.key);
    if (at != names.end()) last[static_cast<std::size_t>(at - names.begin())] = field.value;
  }
  Json kept = Json::object();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (last[i]) kept[std::string(names[i])] = toJson(*last[i]);
  }
  return kept;
}

Json keptFromFull(const Json& full, std::span<const std::string_view> names) {
  Json kept = Json::object();
  for (auto name : names) {
    if (const Json* value = member(full, name)) kept[std::string(name)] = *value;
  }
  return kept;
}

JsonObjectString scannedFromFull(std::optional<Json> full, std::string_view name) {
  if (!full) return {};
  const Json* value = member(*full, name);
  if (value == nullptr || !value->is_string()) return {true, std::nullopt};
  return {true, value->get<std::string>()};
}

// Reads data[0, size) (padded) with simdjson and hands the top-level object to `use`, or
// hands the decision to `full` when only the full parse can make it. `text` is the original.
template <typename Result, typename Use, typename Full>
Result readObject(const char* data, std::size_t size, Use use, Full full) {
  std::size_t skip = byteOrderMark(data, size);
  auto parsed = reader.parse(data + skip, size - skip);
  Result result{};
  if (parsed.error() == simdjson::SUCCESS) {
    dom::element root = parsed.value_unsafe();
    if (root.is_object()) result = use(root.get_object().value_unsafe());
  } else if (fullParseDecides(parsed.error())) {
    result = full(parseJsonObject(std::string_view(data, size)));
  }
  reader.release(size);
  return result;
}

std::optional<Json> membersOf(const char* data, std::size_t size,
                              std::span<const std::string_view> names) {
  return readObject<std::optional<Json>>(
      data, size, [&](dom::object object) { return keptMembers(object, names); },
      [&](std::optional<Json> full) -> std::optional<Json> {
        if (!full) return std::nullopt;
        return keptFromFull(*full, names);
      });
}

}  // namespace

JsonMemoryHold::JsonMemoryHold() {
  reader.hold();
}

JsonMemoryHold::~JsonMemoryHold() {
  reader.letGo();
}

std::optional<Json> parseJsonObjectMembers(std::string_view text,
                                           std::span<const std::string_view> names) {
  return membersOf(reader.padded(text), text.size(), names);
}

std::optional<Json> parseJsonObjectMembersInPlace(std::string& text,
                                                  std::span<const std::string_view> names) {
  std::size_t size = text.size();
  text.append(kJsonReadSlack, '\0');
  auto kept = membersOf(text.data(), size, names);
  text.resize(size);
  return kept;
}

std::optional<Json> parseJsonObjectMembers(PaddedJsonText text,
                                           std::span<const std::string_view> names) {
  return membersOf(text.text.data(), text.text.size(), names);
}

JsonObjectString scanJsonObjectString(std::string_view text, std::string_view name) {
  return scanJsonObjectString(PaddedJsonText{std::string_view(reader.padded(text), text.size())},
                              name);
}

JsonObjectString scanJsonObjectString(PaddedJsonText text, std::string_view name) {
  return readObject<JsonObjectString>(
      text.text.data(), text.text.size(),
      [&](dom::object object) {
        JsonObjectString scan{true, std::nullopt};
        for (dom::key_value_pair field : object) {
          if (!sameKey(field.key, name)) continue;
          if (field.value.is_string()) {
            scan.value = std::string(field.value.get_string().value_unsafe());
          } else {
            scan.value.reset();
          }
        }
        return scan;
      },
      [&](std::optional<Json> full) { return scannedFromFull(std::move(full), name); });
}

}  // namespace common
