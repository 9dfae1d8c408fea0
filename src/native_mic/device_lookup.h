#pragma once

// Finding the device a call wants, and the "device" event that tells the front end the sound
// moved to another device without being asked. Shared by the microphone threads and the
// playback output thread. (Reading the wanted name out of a DeviceSlot is
// selected_device_name in audio/shared_cells.h.)
//
// Names are display names, compared byte for byte (case-sensitive); devices whose name cannot be
// read never match.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/audio/audio_host.h"

namespace morvo::native_mic {

// With a name: the first capture device the layer lists under exactly that name. Without a
// name, without a match, or when the list cannot be read: the system's default capture device.
// Absent when there is none either.
[[nodiscard]] std::optional<platform::audio::Device> find_input_device(
    platform::audio::AudioHost& host, const std::optional<std::string>& name);

// The same for playback devices.
[[nodiscard]] std::optional<platform::audio::Device> find_output_device(
    platform::audio::AudioHost& host, const std::optional<std::string>& name);

// Whether no capture (playback) device now bears `name`; true when the list cannot be read.
// This is the `lost` of a "device" event.
[[nodiscard]] bool input_device_lost(platform::audio::AudioHost& host, std::string_view name);
[[nodiscard]] bool output_device_lost(platform::audio::AudioHost& host, std::string_view name);

// {"type": "device", "kind": kind, "previous": previous, "name": name, "lost": lost}; kind is
// "input" or "output".
[[nodiscard]] nlohmann::json device_event(std::string_view kind, std::string_view previous,
                                          std::string_view name, bool lost);

}  // namespace morvo::native_mic
