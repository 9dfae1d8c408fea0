#pragma once
// Participant attribute sets the room tests set and expect. Built outside the coroutines: GCC 12
// mis-compiles braced string-literal initialisers inside a coroutine body.

#include "platform/room/room.h"

namespace morvo::test {

inline const platform::room::Attributes kCalmAtSeat3{{"mood", "calm"}, {"seat", "3"}};
inline const platform::room::Attributes kHandUp{{"hand", "up"}};
inline const platform::room::Attributes kBusy{{"mood", "busy"}};
inline const platform::room::Attributes kBusySeatRemoved{{"mood", "busy"}, {"seat", ""}};
inline const platform::room::Attributes kBack{{"back", "yes"}};

}  // namespace morvo::test
