// The fake audio processing module keeps the real module's rules that the pipeline relies on.

#include "platform/apm/fake/fake_audio_processor.h"

#include <gtest/gtest.h>

#include <array>

namespace morvo::platform::apm {
namespace {

// Exercises the fake through the interface the pipeline uses: a factory makes processors, while
// the list of created modules gives the test a handle to each one's state. Processor and handle
// share that state, so a gain or failure set through the handle shows in the processor's next
// call, and the handle reads back what the calls left behind. A refused creation adds nothing to
// the list.
TEST(FakeAudioProcessorTest, RecordsEveryModuleWithItsConfigInCreationOrder) {
  FakeAudioProcessorFactory fakes;
  AudioProcessorFactory make = fakes.factory();
  Config main_config;
  main_config.echo_cancellation = true;
  Config second_config;
  second_config.high_pass_filter = true;
  CreateResult main_module = make(main_config);
  CreateResult second_module = make(second_config);
  ASSERT_TRUE(main_module.ok());
  ASSERT_TRUE(second_module.ok());
  const auto created = fakes.created();
  ASSERT_EQ(created.size(), 2u);
  EXPECT_TRUE(created[0]->config().echo_cancellation);
  EXPECT_TRUE(created[1]->config().high_pass_filter);
  EXPECT_FALSE(created[1]->config().echo_cancellation);

  fakes.set_creation_failure(-2);
  CreateResult refused = make(main_config);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::kCreate);
  EXPECT_EQ(fakes.created().size(), 2u);
}

TEST(FakeAudioProcessorTest, ScriptedFailuresLeaveTheFrameAndAreReported) {
  FakeAudioProcessorFactory fakes;
  auto processor = fakes.factory()(Config{}).take();
  auto& state = *fakes.created().at(0);
  state.set_capture_gain(2.0f);
  std::array<std::int16_t, kFrameSamples> frame{};
  frame[0] = 1000;
  frame[1] = 30000;  // saturates

  ASSERT_TRUE(processor->process_capture(frame).ok());
  EXPECT_EQ(frame[0], 2000);
  // 30000 * 2.0 = 60000 does not fit in 16 bits, so the sample stops at 32767 and does not wrap to
  // a negative value.
  EXPECT_EQ(frame[1], 32767);

  state.set_capture_failure(-11);
  const Status failed = processor->process_capture(frame);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, ErrorKind::kProcessCapture);
  EXPECT_EQ(failed.error().code, -11);
  // The frame still holds the first call's 2000; a gain applied in spite of the failure would have
  // made it 4000.
  EXPECT_EQ(frame[0], 2000) << "a failed call must not process the frame";

  state.set_render_failure(-8);
  const Status render_failed = processor->process_render(frame);
  ASSERT_FALSE(render_failed.ok());
  EXPECT_EQ(render_failed.error().kind, ErrorKind::kProcessRender);
  // Failed calls count too: one good and one failed capture, and one failed render.
  EXPECT_EQ(state.capture_calls(), 2);
  EXPECT_EQ(state.render_calls(), 1);
}

TEST(FakeAudioProcessorTest, StreamDelayOutsideTheRangeIsClampedAndReported) {
  FakeAudioProcessorFactory fakes;
  auto processor = fakes.factory()(Config{}).take();
  auto& state = *fakes.created().at(0);
  struct Case {
    int delay_ms;
    bool ok;
    int kept_ms;
  };
  for (const Case& c :
       {Case{0, true, 0}, Case{500, true, 500}, Case{-3, false, 0}, Case{900, false, 500}}) {
    const Status status = processor->set_stream_delay_ms(c.delay_ms);
    EXPECT_EQ(status.ok(), c.ok) << c.delay_ms;
    if (!status.ok()) {
      EXPECT_EQ(status.error().kind, ErrorKind::kStreamDelay);
    }
    // A refused delay still takes effect at the nearest limit: -3 is kept as 0 and 900 as 500.
    EXPECT_EQ(state.stream_delay_ms(), c.kept_ms) << c.delay_ms;
  }
}

}  // namespace
}  // namespace morvo::platform::apm
