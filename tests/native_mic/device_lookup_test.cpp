// Device lookups on the fake audio host (standing in for the sound server): exact, case-sensitive
// matching by display name, skipping unreadable names, falling back to the default, and the
// "device" event.

#include "native_mic/device_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio/fake/fake_audio_host.h"

namespace morvo::native_mic {
namespace {

using platform::audio::fake::FakeAudioHost;
using platform::audio::fake::FakeDevice;

// Builds a device that works in one direction only: input true makes it capture, false makes it
// play. A nullopt name stands for a device whose display name can't be read.
FakeDevice device(std::string id, std::optional<std::string> name, bool input) {
  FakeDevice d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.can_capture = input;
  d.can_play = !input;
  return d;
}

// Each case runs once for inputs and once for outputs against a fresh host, so both lookup
// functions are held to the same rules.
TEST(DeviceLookupTest, FindsByExactDisplayNameElseTheDefault) {
  struct Case {
    const char* what;
    std::optional<std::string> wanted;
    // A failing list is not fatal to the lookup: with a default set, the result is the default
    // even though the wanted name exists.
    bool list_fails;
    bool has_default;
    std::optional<std::string> expected_id;
  } cases[] = {
      {"exact name", "USB Headset", false, true, "usb"},
      {"first of two with the same name", "Twin", false, true, "twin-1"},
      {"no name: default", std::nullopt, false, true, "builtin"},
      {"case differs: default", "usb headset", false, true, "builtin"},
      {"trailing space differs: default", "USB Headset ", false, true, "builtin"},
      {"unknown: default", "Gone", false, true, "builtin"},
      {"list fails: default", "USB Headset", true, true, "builtin"},
      {"unknown and no default", "Gone", false, false, std::nullopt},
      {"no name and no default", std::nullopt, false, false, std::nullopt},
  };
  for (bool input : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(input ? "input: " : "output: ") + c.what);
      FakeAudioHost host;
      // The unreadable device is added ahead of the named ones, so the cases that find "usb" or
      // "twin-1" also show that a missing name doesn't end the search.
      host.add_device(device("unnamed", std::nullopt, input));
      host.add_device(device("builtin", "Built-in", input));
      host.add_device(device("usb", "USB Headset", input));
      host.add_device(device("twin-1", "Twin", input));
      host.add_device(device("twin-2", "Twin", input));
      // A device of the other direction under the wanted name never matches.
      host.add_device(device("wrong-way", "Gone", !input));
      if (c.has_default) {
        input ? host.set_default_input("builtin") : host.set_default_output("builtin");
      }
      if (c.list_fails) host.set_list_error("server gone");
      auto found = input ? find_input_device(host, c.wanted) : find_output_device(host, c.wanted);
      // Ids are compared rather than names, because only the id tells "twin-1" from "twin-2". With
      // neither a match nor a default, both sides are nullopt.
      EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.expected_id);
    }
  }
}

TEST(DeviceLookupTest, LostWhenNoDeviceBearsTheNameOrTheListFails) {
  FakeAudioHost host;
  host.add_device(device("usb", "USB Headset", true));
  host.add_device(device("unnamed", std::nullopt, true));
  host.add_device(device("spk", "Speakers", false));
  EXPECT_FALSE(input_device_lost(host, "USB Headset"));
  EXPECT_TRUE(input_device_lost(host, "Speakers")) << "a playback device is no microphone";
  EXPECT_TRUE(input_device_lost(host, "microphone")) << "an unreadable name matches nothing";
  EXPECT_FALSE(output_device_lost(host, "Speakers"));
  // The same query returned false above, so the changed answer comes from the removal alone.
  host.remove_device("usb");
  EXPECT_TRUE(input_device_lost(host, "USB Headset"));
  // "Speakers" is still present here and was found a moment ago; a list that can't be read counts
  // as lost.
  host.set_list_error("server gone");
  EXPECT_TRUE(output_device_lost(host, "Speakers"));
}

TEST(DeviceLookupTest, DeviceEventCarriesItsFiveKeys) {
  // Comparing parsed JSON ignores key order and checks just the keys and values.
  EXPECT_EQ(device_event("input", "USB Headset", "Built-in", true),
            nlohmann::json::parse(R"({"type":"device","kind":"input","previous":"USB Headset",)"
                                  R"("name":"Built-in","lost":true})"));
  // Comparing the dumped text also fixes the exact form: nlohmann::json sorts object keys by
  // default, so "kind" comes first and "type" last. An empty previous name stays in the event as
  // "" instead of being left out.
  EXPECT_EQ(device_event("output", "", "Speakers", false).dump(),
            R"({"kind":"output","lost":false,"name":"Speakers","previous":"","type":"device"})");
}

}  // namespace
}  // namespace morvo::native_mic
