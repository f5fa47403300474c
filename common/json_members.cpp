#include "common/json_members.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace common {

namespace {

// The parser's events for one text (nlohmann's SAX interface, bound statically). Returning
// false stops the parse as a refusal: it does so for a top level other than an object and
// for nesting deeper than kMaxJsonDepth, the two checks the parser itself does not make.
// Values are built only for the top-level members in `kept`; the string value of the
// top-level member `scanned` is copied out.
class MemberReader {
 public:
  MemberReader(std::span<const std::string_view> kept, std::optional<std::string_view> scanned)
      : kept_(kept), scanned_(scanned) {}

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(Json::number_integer_t value) { return scalar(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return scalar(value); }
  bool string(Json::string_t& value) {
    if (scanNext_) scannedValue_ = value;
    return scalar(value);
  }
  bool binary(Json::binary_t&) { return false; }  // JSON text has no binary values
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& name) {
    if (depth_ == 1) {
      nextMember(name);
    } else if (!building_.empty()) {
      // A duplicate key reuses its slot, so the last occurrence wins as in the DOM parser.
      memberSlot_ = &(*building_.back())[name];
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  Json takeKept() { return members_.is_null() ? Json::object() : std::move(members_); }
  std::optional<std::string> takeScanned() { return std::move(scannedValue_); }

 private:
  void nextMember(const std::string& name) {
    scanNext_ = scanned_ && name == *scanned_;
    if (scanNext_) scannedValue_.reset();  // a later occurrence replaces an earlier one
    bool keep = std::find(kept_.begin(), kept_.end(), name) != kept_.end();
    // operator[] turns the null members_ into an object.
    pending_ = keep ? &(members_[name] = nullptr) : nullptr;
  }

  template <typename T>
  bool scalar(T&& value) {
    if (depth_ == 0) return false;  // a scalar text is not an object
    if (Json* slot = slotForValue()) *slot = Json(std::forward<T>(value));
    return true;
  }

  bool open(Json::value_t type) {
    if (depth_ == 0 && type != Json::value_t::object) return false;
    if (++depth_ > kMaxJsonDepth) return false;
    if (depth_ == 1) return true;  // the top-level object itself is never built
    if (Json* slot = slotForValue()) {
      *slot = Json(type);
      building_.push_back(slot);
    }
    return true;
  }

  bool close() {
    --depth_;
    // While a kept member is being built, every open container is on building_.
    if (!building_.empty()) building_.pop_back();
    return true;
  }

  // Where the value that starts now belongs: inside the kept member being built, as a kept
  // top-level member, or nowhere. Consumes the pending top-level member.
  Json* slotForValue() {
    if (!building_.empty()) {
      Json& container = *building_.back();
      if (!container.is_array()) return memberSlot_;
      container.push_back(nullptr);
      // Only the innermost containers are held, so this element cannot move while it is.
      return &container.back();
    }
    scanNext_ = false;
    return std::exchange(pending_, nullptr);
  }

  std::span<const std::string_view> kept_;
  std::optional<std::string_view> scanned_;
  Json members_;  // null until a kept member occurs: a scan allocates nothing for it
  std::optional<std::string> scannedValue_;
  int depth_ = 0;                 // containers open now, the top-level object included
  std::vector<Json*> building_;   // the open containers of the kept member being built
  Json* memberSlot_ = nullptr;    // the slot of the last key inside building_.back()
  Json* pending_ = nullptr;       // the kept top-level member whose value comes next
  bool scanNext_ = false;         // the next value is the scanned top-level member's
};

bool readText(std::string_view text, MemberReader& reader) {
  // The parser takes a NUL byte for the end of input; no JSON text holds one.
  if (text.find('\0') != std::string_view::npos) return false;
  try {
    return Json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const Json::exception&) {
    return false;
  }
}

}  // namespace

std::optional<Json> parseJsonObjectMembers(std::string_view text,
                                           std::span<const std::string_view> names) {
  MemberReader reader(names, std::nullopt);
  if (!readText(text, reader)) return std::nullopt;
  return reader.takeKept();
}

JsonObjectString scanJsonObjectString(std::string_view text, std::string_view name) {
  MemberReader reader({}, name);
  if (!readText(text, reader)) return {};
  return {true, reader.takeScanned()};
}

}  // namespace common
