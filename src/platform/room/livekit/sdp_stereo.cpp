/*
 * Rewrites a session description as text so that chosen audio sections ask for stereo Opus. The
 * input is cut into lines that remember their own endings, the lines are grouped into sections at
 * each m= line, and matching sections are edited in place. Everything is then joined again in
 * order, so lines that were not edited come out byte for byte. No state is kept between calls.
 */
#include "platform/room/livekit/sdp_stereo.h"

#include <cctype>
#include <optional>
#include <vector>

namespace morvo::platform::room::livekit {

namespace {

// One line without its ending, and the ending as it was ("\r\n", "\n" or none at the end).
struct Line {
  std::string text;
  std::string ending;
};

// Joining text and ending of each Line in order gives the input back. For example, "a\r\nb"
// becomes a with "\r\n" and b with no ending, and a final newline adds no extra empty line.
std::vector<Line> split_lines(std::string_view sdp) {
  std::vector<Line> lines;
  while (!sdp.empty()) {
    const auto end = sdp.find('\n');
    std::string_view line = sdp.substr(0, end);
    std::string ending = end == std::string_view::npos ? "" : "\n";
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      ending.insert(0, "\r");
    }
    lines.push_back({std::string(line), std::move(ending)});
    if (end == std::string_view::npos) break;
    sdp.remove_prefix(end + 1);
  }
  return lines;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The payload type of an "a=rtpmap:PT opus/48000..." line.
std::optional<std::string> opus_payload_type(std::string_view line) {
  constexpr std::string_view kRtpmap = "a=rtpmap:";
  if (!starts_with(line, kRtpmap)) return std::nullopt;
  line.remove_prefix(kRtpmap.size());
  const auto space = line.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  std::string codec(line.substr(space + 1));
  for (auto& c : codec) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!starts_with(codec, "opus/")) return std::nullopt;
  return std::string(line.substr(0, space));
}

// The format parameters without any stereo setting, then stereo on.
std::string stereo_parameters(std::string_view parameters) {
  std::string out;
  while (!parameters.empty()) {
    const auto end = parameters.find(';');
    const std::string_view item = parameters.substr(0, end);
    const auto first = item.find_first_not_of(' ');
    const std::string_view name =
        first == std::string_view::npos ? std::string_view() : item.substr(first);
    // For example, "minptime=10; stereo=0;useinbandfec=1" becomes
    // "minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1".
    if (!name.empty() && !starts_with(name, "stereo=") && !starts_with(name, "sprop-stereo=")) {
      if (!out.empty()) out += ';';
      out += name;
    }
    if (end == std::string_view::npos) break;
    parameters.remove_prefix(end + 1);
  }
  if (!out.empty()) out += ';';
  return out + "stereo=1;sprop-stereo=1";
}

void mark_section(std::vector<Line>& section) {
  std::optional<std::string> payload;
  std::size_t rtpmap_index = 0;
  // Only the first Opus rtpmap of the section is used; rtpmap_index stays on its line.
  for (std::size_t i = 0; i < section.size() && !payload; ++i) {
    payload = opus_payload_type(section[i].text);
    rtpmap_index = i;
  }
  if (!payload) return;
  // The trailing space keeps payload type 11 from matching the format line of 111.
  const std::string fmtp = "a=fmtp:" + *payload + " ";
  for (auto& line : section) {
    if (starts_with(line.text, fmtp)) {
      line.text = fmtp + stereo_parameters(std::string_view(line.text).substr(fmtp.size()));
      return;
    }
  }
  auto& rtpmap_ending = section[rtpmap_index].ending;
  // An rtpmap line that ended the input without a line break needs one now, or the inserted line
  // would run into it.
  if (rtpmap_ending.empty()) rtpmap_ending = "\r\n";
  const std::string ending = rtpmap_ending;
  section.insert(section.begin() + static_cast<std::ptrdiff_t>(rtpmap_index) + 1,
                 Line{fmtp + stereo_parameters({}), ending});
}

}  // namespace

std::string with_opus_stereo(std::string_view sdp, const std::set<std::string>& mids) {
  const auto lines = split_lines(sdp);
  // The first section holds the lines before any m= line, and is empty when the input starts with
  // one.
  std::vector<std::vector<Line>> sections(1);
  for (const auto& line : lines) {
    if (starts_with(line.text, "m=")) sections.emplace_back();
    sections.back().push_back(line);
  }
  std::string out;
  out.reserve(sdp.size() + 64);
  for (auto& section : sections) {
    const bool audio = !section.empty() && starts_with(section.front().text, "m=audio ");
    bool chosen = false;
    for (const auto& line : section) {
      // A section without a mid line stays unchosen, whatever mids holds.
      if (starts_with(line.text, "a=mid:")) chosen = mids.count(line.text.substr(6)) != 0;
    }
    if (audio && chosen) mark_section(section);
    for (const auto& line : section) out += line.text + line.ending;
  }
  return out;
}

}  // namespace morvo::platform::room::livekit
