#include "bridge/ipc.h"

#include <cassert>

namespace morvo::bridge {

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    assert(!sink_ && "a reply was replaced before it was answered");
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Reply::~Reply() {
  // An unanswered reply leaves the page waiting forever; only a dropped task at exit may do so.
  assert(!sink_ && "a request was destroyed without a reply");
}

void Reply::ok(Json value) { send({true, std::move(value)}); }

void Reply::error(std::string text) { send({false, Json(std::move(text))}); }

void Reply::send(ReplyValue value) {
  assert(sink_ && "a request was answered twice");
  if (!sink_) return;
  auto sink = std::exchange(sink_, nullptr);
  sink(std::move(value));
}

}  // namespace morvo::bridge
