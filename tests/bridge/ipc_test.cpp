/*
 * Checks that a Reply is answered at most once, or given up, by reading what reaches the sink of a
 * ReplyLog. Each test declares its log before any reply, because the sink keeps a bare pointer to
 * the log. Misuse is checked per build type: with assertions on, the process must die with a
 * matching message, while an NDEBUG build keeps the first answer.
 */
#include "bridge/ipc.h"

#include <utility>

#include <gtest/gtest.h>

#include "bridge/fake_shell_handle.h"

namespace morvo::bridge {
namespace {

using testing::ReplyLog;

TEST(Reply, AnswersReachTheSinkOnceWhoeverHoldsTheReply) {
  ReplyLog log;
  Reply first = log.make_reply();
  Reply moved = std::move(first);
  EXPECT_TRUE(first.answered());  // a moved-from reply owes nothing
  EXPECT_FALSE(moved.answered());
  moved.error("no microphone found");
  EXPECT_TRUE(moved.answered());
  ASSERT_EQ(log.answers().size(), 1u);
  EXPECT_FALSE(log.answers()[0].ok);
  EXPECT_EQ(log.answers()[0].value, "no microphone found");
}

TEST(Reply, AbandonedRepliesSendNothing) {
  ReplyLog log;
  {
    // The inner scope makes the destructor run before the log is read, so this also covers
    // destroying an abandoned reply.
    Reply reply = log.make_reply();
    reply.abandon();
  }
  EXPECT_TRUE(log.answers().empty());
}

#ifndef NDEBUG
TEST(ReplyDeathTest, DestroyingAnUnansweredReplyIsCaughtInDebugBuilds) {
  ReplyLog log;
  EXPECT_DEATH({ Reply reply = log.make_reply(); }, "destroyed without a reply");
}

TEST(ReplyDeathTest, AnsweringTwiceIsCaughtInDebugBuilds) {
  ReplyLog log;
  EXPECT_DEATH(
      {
        Reply reply = log.make_reply();
        reply.ok();
        reply.ok();
      },
      "answered twice");
}
#else
TEST(Reply, ASecondAnswerIsDroppedInReleaseBuilds) {
  ReplyLog log;
  Reply reply = log.make_reply();
  reply.ok(1);
  reply.ok(2);
  ASSERT_EQ(log.answers().size(), 1u);
  EXPECT_EQ(log.answers()[0].value, 1);
}
#endif

}  // namespace
}  // namespace morvo::bridge
