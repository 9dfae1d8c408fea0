/*
 * Replaces the five characters special in XML with entities and copies other bytes unchanged, so
 * UTF-8 text survives.
 */
#include "platform/shell/notification_text.h"

namespace morvo::platform::shell {

std::string escape_notification_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Single pass over the input, so an added ampersand is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace morvo::platform::shell
