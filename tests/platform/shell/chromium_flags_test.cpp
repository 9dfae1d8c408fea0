#include "platform/shell/chromium_flags.h"

#include <gtest/gtest.h>

#include <string>

namespace morvo::platform::shell {
namespace {

TEST(AddToSwitchList, ExtendsTheOneListChromiumReads) {
  struct Case {
    std::string flags;
    std::string expected;
  };
  const Case cases[] = {
      {"", "--enable-blink-features=Bound"},
      {"--log-level=3", "--log-level=3 --enable-blink-features=Bound"},
      // A list given already gets the word; a second list would replace the first.
      {"--enable-blink-features=Mine", "--enable-blink-features=Bound,Mine"},
      {"--enable-blink-features=A --log-level=3 --enable-blink-features=B",
       "--enable-blink-features=A --log-level=3 --enable-blink-features=Bound,B"},
      // The word given already, either way round, stands.
      {"--disable-blink-features=Bound", "--disable-blink-features=Bound"},
      {"--enable-blink-features=Mine,Bound", "--enable-blink-features=Mine,Bound"},
      // Other switches' lists are not this one, even where they end in its text.
      {"--disable-features=Other", "--disable-features=Other --enable-blink-features=Bound"},
      {"--x-enable-blink-features=Other",
       "--x-enable-blink-features=Other --enable-blink-features=Bound"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(add_to_switch_list(c.flags, "--enable-blink-features=", "Bound"), c.expected)
        << "flags: " << c.flags;
  }
}

}  // namespace
}  // namespace morvo::platform::shell
