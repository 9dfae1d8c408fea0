// The Source record across the command boundary: the keys it is written with, and the
// decoder's rules and messages when the front end hands it back.

#include "screen_capture/source.h"

#include <gtest/gtest.h>

namespace morvo::screen_capture {
namespace {

TEST(SourceFromJson, RequiredKeysOptionalKeysAndTheirMessages) {
  struct Case {
    const char* json;
    const char* error;  // null: decodes
  };
  // Unknown keys are ignored, a null thumbnail counts as absent and an empty title is valid. Each
  // failing case breaks one rule only, so the table does not fix which message wins when several
  // are broken.
  const Case cases[] = {
      {R"({"kind":"window","id":77,"title":"T"})", nullptr},
      {R"({"kind":"screen","id":1,"title":"","thumbnail":null,"game":true,"extra":[1]})", nullptr},
      {R"({"id":1,"title":"T"})", "missing field `kind`"},
      {R"({"kind":"screen","title":"T"})", "missing field `id`"},
      {R"({"kind":"screen","id":1})", "missing field `title`"},
      {R"({"kind":"screen","id":-1,"title":"T"})", "invalid type: integer `-1`, expected u64"},
      {R"({"kind":"screen","id":"1","title":"T"})", "invalid type: string \"1\", expected u64"},
      {R"({"kind":3,"id":1,"title":"T"})", "invalid type: integer `3`, expected a string"},
      {R"({"kind":"screen","id":1,"title":"T","game":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"([1])", "invalid type: sequence, expected struct Source"},
  };
  for (const auto& c : cases) {
    const auto decoded = source_from_json(nlohmann::json::parse(c.json));
    if (c.error == nullptr) {
      EXPECT_TRUE(std::holds_alternative<Source>(decoded)) << c.json;
    } else {
      // The variant must hold the message before it is read, since std::get throws on the other
      // alternative.
      ASSERT_TRUE(std::holds_alternative<std::string>(decoded)) << c.json;
      EXPECT_EQ(std::get<std::string>(decoded), c.error) << c.json;
    }
  }
}

TEST(SourceToJson, LeavesOutAnAbsentThumbnailAndKeepsLargeIds) {
  const Source window{"window", 0x1c00007, "Editor", std::nullopt, true};
  // nlohmann::json keeps object keys sorted by default, which makes the dumped text stable enough
  // to compare whole. The id 0x1c00007 is written as the plain number 29360135.
  EXPECT_EQ(source_to_json(window).dump(),
            R"({"game":true,"id":29360135,"kind":"window","title":"Editor"})");
  const auto back = std::get<Source>(source_from_json(source_to_json(window)));
  EXPECT_EQ(back.id, window.id);
  EXPECT_EQ(capturer_kind("window"), platform::screen::SourceKind::Window);
  // The kind is compared with its case, and this capitalised spelling falls back to Screen instead
  // of being an error.
  EXPECT_EQ(capturer_kind("Window"), platform::screen::SourceKind::Screen);
}

}  // namespace
}  // namespace morvo::screen_capture
