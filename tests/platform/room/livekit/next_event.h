#pragma once

// Waiting for one kind of room event in tests.

#include <chrono>
#include <optional>
#include <variant>

#include "async/channel.h"
#include "async/time.h"
#include "platform/room/room.h"

namespace morvo::test {

// The next event of kind E within `limit`, skipping others; empty on timeout or stream end.
template <class E>
async::Task<std::optional<E>> next_event(async::Receiver<platform::room::RoomEvent>& events,
                                         async::Duration limit = std::chrono::seconds(5)) {
  auto find = [](async::Receiver<platform::room::RoomEvent>& r) -> async::Task<std::optional<E>> {
    while (auto event = co_await r.recv()) {
      if (auto* e = std::get_if<E>(&*event)) co_return *e;
    }
    co_return std::nullopt;
  };
  auto found = co_await async::with_timeout(limit, find(events));
  if (!found) co_return std::nullopt;
  co_return *found;
}

}  // namespace morvo::test
