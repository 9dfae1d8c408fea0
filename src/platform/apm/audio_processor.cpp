/*
 * Turns an audio processing error into one line of text, pairing a phrase for the failed step with
 * the numeric code.
 */
#include "platform/apm/audio_processor.h"

namespace morvo::platform::apm {

namespace {

const char* what_failed(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kCreate:
      return "creating the module";
    case ErrorKind::kProcessCapture:
      return "processing a microphone frame";
    case ErrorKind::kProcessRender:
      return "analysing a far-end frame";
    case ErrorKind::kStreamDelay:
      return "setting the stream delay";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "an unknown call";
}

}  // namespace

std::string describe(const Error& error) {
  return std::string("audio processing: ") + what_failed(error.kind) + " failed (code " +
         std::to_string(error.code) + ")";
}

}  // namespace morvo::platform::apm
