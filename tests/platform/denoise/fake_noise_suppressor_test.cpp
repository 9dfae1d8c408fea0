// The fake suppressors keep the rules of the real ones that the pipeline relies on.

#include "platform/denoise/fake/fake_noise_suppressor.h"

#include <gtest/gtest.h>

#include <array>

namespace morvo::platform::denoise {
namespace {

TEST(FakeNoiseSuppressorTest, FailedFramesLeaveTheOutputAndAreReported) {
  FakeSuppressorFactory fakes;
  SuppressorResult made = fakes.factory()();
  ASSERT_TRUE(made.ok());
  auto suppressor = made.take();
  // The factory keeps each fake it made reachable through created(), so `state` steers the very
  // object that `suppressor` runs.
  auto& state = *fakes.created().at(0);
  std::array<float, kFrameSamples> in{};
  std::array<float, kFrameSamples> out{};
  in.fill(1000.0f);
  out.fill(-1.0f);

  state.set_gain(0.5f);
  ASSERT_TRUE(suppressor->process(in, out).ok());
  EXPECT_EQ(out[0], 500.0f);

  // Refilled with -1 because the frame before left 500 here; only a value that processing would
  // not give proves that the failed frame wrote nothing.
  out.fill(-1.0f);
  state.set_failure("inference failed");
  const Status failed = suppressor->process(in, out);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, ErrorKind::kProcess);
  EXPECT_EQ(failed.error().text, "inference failed");
  EXPECT_EQ(out[0], -1.0f);
  // A failed frame counts too: one good and one failed make 2.
  EXPECT_EQ(state.frames(), 2);

  fakes.set_creation_failure("no memory");
  SuppressorResult refused = fakes.factory()();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::kCreate);
  // A refused creation adds no fake, so the list still holds just the first.
  EXPECT_EQ(fakes.created().size(), 1u);
}

}  // namespace
}  // namespace morvo::platform::denoise
