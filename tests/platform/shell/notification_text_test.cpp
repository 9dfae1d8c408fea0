/*
 * Checks that escape_notification_markup turns angle brackets, ampersands and both kinds of quote
 * into entities and leaves other text, UTF-8 included, unchanged. An entity already in the text is
 * escaped again, so it shows as typed.
 */
#include "platform/shell/notification_text.h"

#include <gtest/gtest.h>

namespace morvo::platform::shell {
namespace {

TEST(NotificationText, MarkupFromOtherUsersIsShownAsText) {
  struct Case {
    std::string_view text, escaped;
  };
  const Case cases[] = {
      {"hello", "hello"},
      {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
      {"<a href=\"https://x\">link</a>", "&lt;a href=&quot;https://x&quot;&gt;link&lt;/a&gt;"},
      {"Tom & Jerry's", "Tom &amp; Jerry&apos;s"},
      {"&amp;", "&amp;amp;"},
      {"çok güzel 🎧", "çok güzel 🎧"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_notification_markup(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace morvo::platform::shell
