#include "common/installation/agent_description.h"

#include <plist/plist.h>

#include "common/installation/plist_ptr.h"
#include "common/unicode.h"

namespace installation {
namespace {

class Writer {
 public:
  Writer() : root_(plist_new_dict()) {}

  void string(const char* key, const std::optional<std::string>& value) {
    if (value) set(key, stringNode(*value));
  }
  void boolean(const char* key, const std::optional<bool>& value) {
    if (value) set(key, plist_new_bool(*value ? 1 : 0));
  }
  void integer(const char* key, const std::optional<std::uint64_t>& value) {
    if (value) set(key, plist_new_uint(*value));
  }
  void strings(const char* key, const std::optional<std::vector<std::string>>& items) {
    if (!items) return;
    plist_t array = plist_new_array();
    for (const auto& item : *items) plist_array_append_item(array, stringNode(item));
    set(key, array);
  }
  void dictionary(const char* key,
                  const std::optional<std::map<std::string, std::string>>& entries) {
    if (!entries) return;
    plist_t dictionary = plist_new_dict();
    for (const auto& [name, value] : *entries) {
      writable_ = writable_ && isDescriptionText(name);
      plist_dict_set_item(dictionary, name.c_str(), stringNode(value));
    }
    set(key, dictionary);
  }

  std::optional<std::string> xml() {
    if (!writable_) return std::nullopt;
    char* text = nullptr;
    uint32_t length = 0;
    plist_to_xml(root_.get(), &text, &length);
    if (text == nullptr) return std::nullopt;
    std::string document(text, length);
    // libplist allocated the text, so it is copied out first and then released with libplist's own
    // function.
    plist_to_xml_free(text);
    return document;
  }

 private:
  plist_t stringNode(const std::string& value) {
    writable_ = writable_ && isDescriptionText(value);
    return plist_new_string(value.c_str());
  }
  void set(const char* key, plist_t value) { plist_dict_set_item(root_.get(), key, value); }

  PlistPtr root_;
  bool writable_ = true;
};

}  // namespace

bool isDescriptionText(std::string_view text) {
  return text.find('\r') == std::string_view::npos && common::isXmlText(text);
}

std::optional<std::string> AgentDescription::encode() const {
  Writer writer;
  writer.string("Label", label);
  writer.strings("ProgramArguments", programArguments);
  writer.dictionary("EnvironmentVariables", environmentVariables);
  writer.boolean("RunAtLoad", runAtLoad);
  writer.boolean("KeepAlive", keepAlive);
  writer.integer("Umask", umask);
  writer.integer("ThrottleInterval", throttleInterval);
  writer.integer("ExitTimeOut", exitTimeOut);
  writer.string("ProcessType", processType);
  writer.string("StandardOutPath", standardOutPath);
  writer.string("StandardErrorPath", standardErrorPath);
  return writer.xml();
}

}  // namespace installation
