// A page's command arguments: the JSON parser with its depth limit and duplicate-key record,
// the typed decoders every command body uses, and the structured decoders of tray entries,
// hotkey bindings and screen sources, all fed whatever the page sent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/tray_entry.h"
#include "bridge/arguments.h"
#include "fuzz_input.h"
#include "ptt/watch_list.h"
#include "screen_capture/source.h"

namespace {

using morvo::bridge::ArgumentError;
using morvo::bridge::Json;
using morvo::fuzz::check;

template <class T>
void take(const morvo::bridge::Request& request, const std::string& key) {
  try {
    (void)morvo::bridge::required_argument<T>(request, key);
  } catch (const ArgumentError& error) {
    check(!error.text().empty(), "an argument error has a text");
  }
  try {
    (void)morvo::bridge::optional_argument<T>(request, key);
  } catch (const ArgumentError& error) {
    check(!error.text().empty(), "an argument error has a text");
  }
}

void decode_structured(const Json& value) {
  (void)morvo::app::decode_entries(value);
  (void)morvo::ptt::decode_bindings(value);
  const auto source = morvo::screen_capture::source_from_json(value);
  if (const auto* decoded = std::get_if<morvo::screen_capture::Source>(&source)) {
    // What the decoder accepts, the encoder writes back and the decoder reads again alike.
    const auto again = morvo::screen_capture::source_from_json(source_to_json(*decoded));
    check(std::holds_alternative<morvo::screen_capture::Source>(again), "a source round-trips");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = morvo::bridge::parse_arguments("voice_connect", morvo::fuzz::as_text(data, size));
  if (!parsed.error.empty()) {
    check(parsed.value.is_null() && parsed.duplicate_keys.empty(), "a refused text has no value");
    return 0;
  }
  check(!parsed.too_deep, "only a refused text is too deep");
  morvo::bridge::Request request;
  request.name = "voice_connect";
  request.body = parsed.value;
  request.duplicate_keys = parsed.duplicate_keys;
  if (parsed.value.is_object()) {
    for (const auto& [key, value] : parsed.value.items()) {
      take<bool>(request, key);
      take<std::string>(request, key);
      take<float>(request, key);
      take<std::uint32_t>(request, key);
      take<Json>(request, key);
      try {
        (void)morvo::bridge::channel_argument(request, key);
        check(false, "no channel resolves without a resolver");
      } catch (const ArgumentError& error) {
        check(!error.text().empty(), "a channel error has a text");
      }
      decode_structured(value);
    }
  }
  decode_structured(parsed.value);
  return 0;
}
