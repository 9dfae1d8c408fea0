// Stereo marking of chosen Opus sections in a description we apply.

#include "platform/room/livekit/sdp_stereo.h"

#include <gtest/gtest.h>

namespace morvo::platform::room::livekit {
namespace {

// Checks the text that with_opus_stereo returns for a description and a set of chosen mids. Every
// case carries its input and the exact output, compared as whole strings, so a changed byte in an
// unchosen section, a moved line or a lost line ending fails as well.
struct StereoCase {
  const char* name;
  std::string sdp;
  std::set<std::string> mids;
  std::string expected;
};

const std::string kHead = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
const std::string kVideo = "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:2\r\na=rtpmap:96 VP8/90000\r\n";

// The fmtp text goes in last, so it must bring its own line ending or be empty. Payload 63 has a
// format line of its own ahead of the Opus one, so code that marked the first fmtp line of the
// section would fail.
std::string audio(const std::string& mid, const std::string& fmtp) {
  return "m=audio 9 UDP/TLS/RTP/SAVPF 111 63\r\na=mid:" + mid +
         "\r\na=rtpmap:63 red/48000/2\r\na=fmtp:63 111/111\r\na=rtpmap:111 opus/48000/2\r\n" + fmtp;
}

class WithOpusStereo : public testing::TestWithParam<StereoCase> {};

TEST_P(WithOpusStereo, MarksOnlyTheChosenOpusSections) {
  EXPECT_EQ(with_opus_stereo(GetParam().sdp, GetParam().mids), GetParam().expected);
}

// In the first case mid 2 is chosen too, but it is the video section and has no Opus, so it stays
// as it is. An old stereo=0 is taken out where it stood and the new values go at the end, after
// minptime=10.
INSTANTIATE_TEST_SUITE_P(
    Sections, WithOpusStereo,
    testing::Values(
        StereoCase{
            "ChosenSectionGetsStereoOnItsOpusLineOnly",
            kHead + audio("0", "a=fmtp:111 minptime=10;useinbandfec=1\r\n") +
                audio("1", "a=fmtp:111 minptime=10;useinbandfec=1\r\n") + kVideo,
            {"1", "2"},
            kHead + audio("0", "a=fmtp:111 minptime=10;useinbandfec=1\r\n") +
                audio("1", "a=fmtp:111 minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1\r\n") +
                kVideo},
        StereoCase{"AnEarlierMonoSettingIsReplaced",
                   kHead + audio("0", "a=fmtp:111 stereo=0;minptime=10;sprop-stereo=0\r\n"),
                   {"0"},
                   kHead + audio("0", "a=fmtp:111 minptime=10;stereo=1;sprop-stereo=1\r\n")},
        StereoCase{"ASectionWithoutFormatLineGetsOneAfterTheCodec",
                   kHead + audio("0", ""),
                   {"0"},
                   kHead + audio("0", "a=fmtp:111 stereo=1;sprop-stereo=1\r\n")},
        StereoCase{"BareLineEndingsStayBare",
                   "v=0\nm=audio 9 RTP/AVP 111\na=mid:a\na=rtpmap:111 OPUS/48000/2\na=sendonly\n",
                   {"a"},
                   "v=0\nm=audio 9 RTP/AVP 111\na=mid:a\na=rtpmap:111 OPUS/48000/2\n"
                   "a=fmtp:111 stereo=1;sprop-stereo=1\na=sendonly\n"},
        StereoCase{"NoChosenMidLeavesTheTextAsItWas",
                   kHead + audio("0", "a=fmtp:111 minptime=10\r\n"),
                   {},
                   kHead + audio("0", "a=fmtp:111 minptime=10\r\n")}),
    [](const testing::TestParamInfo<StereoCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace morvo::platform::room::livekit
