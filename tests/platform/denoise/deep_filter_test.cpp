// Loading DeepFilterNet 3: the archive path in front of the inference engine, the settings the
// engine gets, and the failures this build has (no carried archive, no inference engine).

#include "platform/denoise/deep_filter.h"

#include <gtest/gtest.h>

#include "platform/denoise/archive_builder.h"
#include "platform/denoise/fake/fake_noise_suppressor.h"

namespace morvo::platform::denoise {
namespace {

// Joins the prefix and the error text, so that the cases below compare the complete line and a
// change to either part shows.
std::string log_line(const Error& error) {
  return std::string(kModelLoadFailedPrefix) + error.text;
}

// The archive's own size is passed as the expected one, so the size check cannot stop the load,
// and the members sit under a folder. The fake engine keeps what it was given, which is how the
// files and settings can be inspected afterwards.
TEST(DeepFilterTest, AGoodArchiveReachesTheEngineWithTheRuntimeSettings) {
  const auto archive = test_archives::gzip(test_archives::tar(test_archives::model_entries("m/")));
  FakeInferenceEngine engine;  // stands in for an ONNX runtime
  SuppressorResult loaded = load_deep_filter(archive, archive.size(), engine);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text;

  const auto files = engine.last_files();
  ASSERT_TRUE(files.has_value());
  // Ten bytes, not the 512 the member takes up with its tar padding.
  EXPECT_EQ(files->df_decoder.size(), std::string("df decoder").size());
  const auto settings = engine.last_settings();
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->channels, 1);
  EXPECT_FALSE(settings->post_filter);
  EXPECT_FLOAT_EQ(settings->post_filter_beta, 0.02f);
  EXPECT_FLOAT_EQ(settings->attenuation_limit_db, 100.0f);
  EXPECT_FLOAT_EQ(settings->min_threshold_db, -15.0f);
  EXPECT_FLOAT_EQ(settings->max_erb_threshold_db, 35.0f);
  EXPECT_FLOAT_EQ(settings->max_df_threshold_db, 35.0f);
  EXPECT_EQ(settings->mask_reduction_mode, 2);
}

// Each case pairs a load with the full line it must produce. The archive without a folder is also
// the one the refusing engine gets, so that case passes only if its members were found and handed
// on.
TEST(DeepFilterTest, FailuresCarryTheirDisplayText) {
  const auto good = test_archives::gzip(test_archives::tar(test_archives::model_entries()));
  // Holds the first member only, so the error is expected to name the next one, erb_dec.onnx.
  const auto missing = test_archives::gzip(test_archives::tar({{"enc.onnx", "x"}}));
  FakeInferenceEngine refusing;
  refusing.set_creation_failure("model graph rejected");
  FakeInferenceEngine accepting;

  // The load is stored as a function so that it runs inside the loop, under its case's name. The
  // lambdas capture the archives and engines by reference, so those must be declared before the
  // table and outlive it.
  struct Case {
    const char* name;
    std::function<SuppressorResult()> load;
    std::string line;
  };
  // Where std::nullopt stands for the expected size, the small test archives get past the size
  // check and fail later, on their content or in the engine. The wrong-size case spells out
  // 7983136, so changing the constant means changing this text too.
  const std::vector<Case> cases = {
      {"this_build_carries_no_archive", [&] { return load_default_deep_filter(&accepting); },
       "noise suppression model failed to load: the model archive is not part of this build"},
      // What the program itself loads: no engine either, and the archive is what it misses first.
      {"this_build_has_no_engine", [&] { return load_default_deep_filter(nullptr); },
       "noise suppression model failed to load: the model archive is not part of this build"},
      {"archive_of_the_wrong_size",
       [&] { return load_deep_filter(good, kDefaultModelArchiveBytes, accepting); },
       "noise suppression model failed to load: the model archive has " +
           std::to_string(good.size()) + " bytes, expected 7983136"},
      {"archive_without_a_member",
       [&] { return load_deep_filter(missing, std::nullopt, accepting); },
       "noise suppression model failed to load: the model archive lacks erb_dec.onnx"},
      {"engine_refuses", [&] { return load_deep_filter(good, std::nullopt, refusing); },
       "noise suppression model failed to load: model graph rejected"},
  };
  // A load that succeeds ends the test at once, since there would be no error to read; a wrong
  // kind or text is reported and the remaining cases still run.
  for (const Case& c : cases) {
    SuppressorResult loaded = c.load();
    ASSERT_FALSE(loaded.ok()) << c.name;
    EXPECT_EQ(loaded.error().kind, ErrorKind::kModel) << c.name;
    EXPECT_EQ(log_line(loaded.error()), c.line) << c.name;
  }
}

}  // namespace
}  // namespace morvo::platform::denoise
