/*
 * Translates a Source to and from JSON and maps its kind text to a capturer kind. Decoding stops
 * at the first problem and returns that problem's text in place of a Source. The kind text is not
 * compared with the known names while decoding; capturer_kind settles that later.
 */
#include "screen_capture/source.h"

#include "bridge/decode_detail.h"

namespace morvo::screen_capture {

nlohmann::json source_to_json(const Source& source) {
  nlohmann::json out = nlohmann::json::object();
  out["kind"] = source.kind;
  out["id"] = source.id;
  out["title"] = source.title;
  if (source.thumbnail) out["thumbnail"] = *source.thumbnail;
  out["game"] = source.game;
  return out;
}

std::variant<Source, std::string> source_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return bridge::invalid_type_detail(value, "struct Source");
  Source source;
  // All three keys are looked for before any type is checked, so a missing title is reported ahead
  // of a kind of the wrong type. This also makes the value[...] reads below valid, since reading
  // an absent key from a const object is undefined.
  for (const char* key : {"kind", "id", "title"}) {
    if (!value.contains(key)) return std::string("missing field `") + key + "`";
  }
  const auto& kind = value["kind"];
  if (!kind.is_string()) return bridge::invalid_type_detail(kind, "a string");
  source.kind = kind.get<std::string>();
  const auto& id = value["id"];
  // A JSON value built from a signed integer is not marked unsigned, so non-negative signed ones
  // are let in too: 7 passes either way, while -1 and 7.0 are refused.
  if (!id.is_number_unsigned() && !(id.is_number_integer() && id.get<std::int64_t>() >= 0)) {
    return bridge::invalid_type_detail(id, "u64");
  }
  source.id = id.get<std::uint64_t>();
  const auto& title = value["title"];
  if (!title.is_string()) return bridge::invalid_type_detail(title, "a string");
  source.title = title.get<std::string>();
  if (const auto it = value.find("thumbnail"); it != value.end() && !it->is_null()) {
    if (!it->is_string()) return bridge::invalid_type_detail(*it, "a string");
    source.thumbnail = it->get<std::string>();
  }
  // Unlike thumbnail, a null here is an error; only leaving the key out gives the default.
  if (const auto it = value.find("game"); it != value.end()) {
    if (!it->is_boolean()) return bridge::invalid_type_detail(*it, "a boolean");
    source.game = it->get<bool>();
  }
  return source;
}

platform::screen::SourceKind capturer_kind(std::string_view kind) {
  return kind == kKindWindow ? platform::screen::SourceKind::Window
                             : platform::screen::SourceKind::Screen;
}

}  // namespace morvo::screen_capture
