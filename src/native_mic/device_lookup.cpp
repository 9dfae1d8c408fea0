/*
 * Resolves a wanted device name against the host's device list and describes a device change as
 * JSON. Capture and playback go through the same two helpers, so they share one matching rule. The
 * list is requested anew on each lookup and nothing is cached here, so two calls in a row can
 * disagree when a device is plugged in or removed between them.
 */
#include "native_mic/device_lookup.h"

#include <vector>

namespace morvo::native_mic {
namespace {

using platform::audio::AudioHost;
using platform::audio::Device;
using platform::audio::Result;

std::optional<Device> first_named(const Result<std::vector<Device>>& devices,
                                  const std::optional<std::string>& name) {
  // A failed listing counts as no match, which sends the caller on to the default device.
  if (!name || !devices.ok()) return std::nullopt;
  for (const auto& device : devices.value()) {
    // When several devices share a name, the first in list order wins.
    if (device.name && *device.name == *name) return device;
  }
  return std::nullopt;
}

bool lost_from(const Result<std::vector<Device>>& devices, std::string_view name) {
  if (!devices.ok()) return true;
  for (const auto& device : devices.value()) {
    if (device.name && *device.name == name) return false;
  }
  return true;
}

}  // namespace

std::optional<Device> find_input_device(AudioHost& host, const std::optional<std::string>& name) {
  if (name) {
    if (auto found = first_named(host.input_devices(), name)) return found;
  }
  return host.default_input_device();
}

std::optional<Device> find_output_device(AudioHost& host, const std::optional<std::string>& name) {
  if (name) {
    if (auto found = first_named(host.output_devices(), name)) return found;
  }
  return host.default_output_device();
}

bool input_device_lost(AudioHost& host, std::string_view name) {
  return lost_from(host.input_devices(), name);
}
bool output_device_lost(AudioHost& host, std::string_view name) {
  return lost_from(host.output_devices(), name);
}

nlohmann::json device_event(std::string_view kind, std::string_view previous, std::string_view name,
                            bool lost) {
  return nlohmann::json{
      {"type", "device"}, {"kind", kind}, {"previous", previous}, {"name", name}, {"lost", lost}};
}

}  // namespace morvo::native_mic
