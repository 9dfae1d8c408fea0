/*
 * Stands in for a room server in memory: connecting builds a room, scripted answers are consumed
 * or copied as operations run, and calls are recorded for later inspection. Room events travel
 * through a channel whose sender the room holds and whose receiver goes out with the connection,
 * so dropping the sender is what ends the stream. Each object guards its own state with its own
 * mutex, and no coroutine here holds one across a co_await, because the calls that script or
 * release a waiting operation need the same lock. A room may take a track's mutex while holding
 * its own; the local participant asks the room whether it is closed only while not holding its
 * own.
 */
#include "platform/room/fake/fake_room.h"

#include <algorithm>
#include <utility>

#include "async/time.h"

namespace morvo::platform::room {

namespace {

RoomError closed_error() {
  return RoomError{RoomErrorKind::Closed, std::string(FakeRoom::kClosedText)};
}

}  // namespace

// --- FakeAudioSource

FakeAudioSource::FakeAudioSource(AudioSourceOptions options, std::uint32_t sample_rate_hz,
                                 std::uint32_t channels, std::uint32_t queue_size_ms)
    : options_(options),
      sample_rate_hz_(sample_rate_hz),
      channels_(channels),
      queue_size_ms_(queue_size_ms) {}

// Copies the samples out of the view, so the recording does not depend on the caller's buffer
// after the call. A refused frame leaves no trace in frames_.
async::Task<RoomResult<Done>> FakeAudioSource::capture_frame(AudioFrameView frame) {
  std::lock_guard lock(mutex_);
  // The size must match exactly: a source made for 48000 Hz and 2 channels takes 480 samples per
  // channel only with 960 values. Widening to size_t first keeps the product from wrapping at 32
  // bits.
  const bool fits =
      frame.sample_rate_hz == sample_rate_hz_ && frame.channels == channels_ &&
      frame.data.size() == static_cast<std::size_t>(frame.samples_per_channel) * frame.channels;
  if (refusing_ || !fits) co_return RoomError{RoomErrorKind::Internal, std::string(kRefusedText)};
  frames_.emplace_back(frame.data.begin(), frame.data.end());
  co_return Done{};
}

std::vector<std::vector<std::int16_t>> FakeAudioSource::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::size_t FakeAudioSource::frame_count() const {
  std::lock_guard lock(mutex_);
  return frames_.size();
}

// There is no way back: once set, the flag refuses even matching frames for the rest of the
// source's life.
void FakeAudioSource::refuse() {
  std::lock_guard lock(mutex_);
  refusing_ = true;
}

// --- FakeVideoSource

void FakeVideoSource::capture_frame(const I420Frame& frame, VideoRotation /*rotation*/,
                                    std::int64_t timestamp_us) {
  std::lock_guard lock(mutex_);
  // Only the newest picture is kept, while timestamps_ grows by one per capture and so doubles as
  // the frame counter.
  last_ = frame;
  timestamps_.push_back(timestamp_us);
}

std::size_t FakeVideoSource::frame_count() const {
  std::lock_guard lock(mutex_);
  return timestamps_.size();
}

std::optional<I420Frame> FakeVideoSource::last_frame() const {
  std::lock_guard lock(mutex_);
  return last_;
}

std::vector<std::int64_t> FakeVideoSource::timestamps_us() const {
  std::lock_guard lock(mutex_);
  return timestamps_;
}

// --- FakeRemoteTrack

FakeRemoteTrack::FakeRemoteTrack(std::string sid, std::string name, TrackKind kind,
                                 std::string participant_identity)
    : sid_(std::move(sid)),
      name_(std::move(name)),
      kind_(kind),
      identity_(std::move(participant_identity)) {}

// Each successful open gets its own channel, with the sending end kept in streams_. A call on a
// track that is not audio is turned away before it is recorded; one that fails through fail_opens
// is recorded first, so tests can see the format that was asked for.
RoomResult<async::Receiver<AudioFrame>> FakeRemoteTrack::open_audio_stream(
    std::uint32_t sample_rate_hz, std::uint32_t channels) {
  if (kind_ != TrackKind::Audio) return RoomError{RoomErrorKind::Internal, "not an audio track"};
  auto [sender, receiver] = async::unbounded_channel<AudioFrame>();
  std::lock_guard lock(mutex_);
  opened_.emplace_back(sample_rate_hz, channels);
  if (open_failure_) return RoomError{RoomErrorKind::Internal, *open_failure_};
  // On an ended track the sender is not kept and dies with this call, so the caller gets a
  // receiver whose stream is already over rather than one that waits forever.
  if (!ended_) streams_.push_back(std::move(sender));
  return std::move(receiver);
}

void FakeRemoteTrack::fail_opens(std::string text) {
  std::lock_guard lock(mutex_);
  open_failure_ = std::move(text);
}

std::size_t FakeRemoteTrack::push_frame(const AudioFrame& frame) {
  std::lock_guard lock(mutex_);
  std::size_t taken = 0;
  // Sending under the lock gives every stream the frames in the same order. A stream that does not
  // take the frame stays in the list and is just not counted: two streams with one refusing give
  // 1.
  for (auto& stream : streams_) taken += stream.send(frame) ? 1 : 0;
  return taken;
}

void FakeRemoteTrack::end_streams() {
  // The senders are moved here and destroyed after the lock is released, since ending a stream can
  // wake its reader. ended_ changes under the same lock as the swap, so a concurrent open is
  // either ended here or sees the flag. Calling this again finds an empty list and does nothing.
  std::vector<async::Sender<AudioFrame>> ending;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    ending.swap(streams_);
  }
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> FakeRemoteTrack::opened_streams() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

// --- FakeLocalTrackPublication

void FakeLocalTrackPublication::mute() {
  std::lock_guard lock(mutex_);
  muted_ = true;
  // Repeated calls are logged too: muting twice records two entries though the state changes once.
  mute_calls_.push_back(true);
}

void FakeLocalTrackPublication::unmute() {
  std::lock_guard lock(mutex_);
  muted_ = false;
  mute_calls_.push_back(false);
}

bool FakeLocalTrackPublication::is_muted() const {
  std::lock_guard lock(mutex_);
  return muted_;
}

std::vector<bool> FakeLocalTrackPublication::mute_calls() const {
  std::lock_guard lock(mutex_);
  return mute_calls_;
}

// --- FakeLocalParticipant

bool FakeLocalParticipant::is_speaking() const {
  std::lock_guard lock(mutex_);
  return speaking_;
}

Attributes FakeLocalParticipant::attributes() const {
  std::lock_guard lock(mutex_);
  return attributes_;
}

async::Task<RoomResult<std::shared_ptr<LocalTrackPublication>>> FakeLocalParticipant::publish_track(
    LocalTrack track, TrackPublishOptions options) {
  // Asked before taking mutex_, because closed() locks the room. A publish on a closed room also
  // leaves an armed publish failure in place.
  if (room_.closed()) co_return closed_error();
  std::lock_guard lock(mutex_);
  if (publish_failure_) {
    RoomError error = std::move(*publish_failure_);
    // Cleared as it is used, so the following publish succeeds. The failed one adds nothing to
    // published_, and the next success therefore still gets the next number, such as TR_local_1
    // after a failed first try.
    publish_failure_.reset();
    co_return error;
  }
  const TrackKind kind = std::holds_alternative<std::shared_ptr<AudioSource>>(track.source)
                             ? TrackKind::Audio
                             : TrackKind::Video;
  auto publication = std::make_shared<FakeLocalTrackPublication>(
      "TR_local_" + std::to_string(published_.size() + 1), track.name, kind);
  // The record shares the publication object with the caller, so mutes made through the returned
  // handle show up in published(). The track is moved only now because its source and name were
  // needed above.
  published_.push_back(FakePublishedTrack{std::move(track), std::move(options), publication});
  co_return std::shared_ptr<LocalTrackPublication>(publication);
}

// Notes the request and copies the scripted answer in one locked step, then works from the copy.
// Changing the script while an update is waiting does not affect that update, and a request made
// on a closed room is still recorded.
async::Task<RoomResult<Done>> FakeLocalParticipant::set_attributes(Attributes attributes) {
  AttributesAnswer answer;
  std::string refusal;
  {
    std::lock_guard lock(mutex_);
    attribute_requests_.push_back(attributes);
    answer = answer_;
    refusal = refusal_text_;
  }
  if (room_.closed()) co_return closed_error();
  switch (answer) {
    case AttributesAnswer::Accept: {
      std::lock_guard lock(mutex_);
      // The new set replaces the old one as a whole; keys missing from the request are gone
      // afterwards.
      attributes_ = std::move(attributes);
      co_return Done{};
    }
    case AttributesAnswer::Refuse:
      co_return RoomError{RoomErrorKind::Refused, refusal};
    case AttributesAnswer::NoAnswer:
      // Waits without the lock, so other calls go on meanwhile. The result is Timeout even if the
      // room closes during the wait, and attributes_ stays as it was.
      co_await async::sleep_for(std::chrono::milliseconds(kSetAttributesTimeoutMs));
      co_return RoomError{RoomErrorKind::Timeout, std::string(kSetAttributesTimeoutText)};
  }
  co_return RoomError{RoomErrorKind::Internal, "unknown answer"};
}

void FakeLocalParticipant::script_attributes(AttributesAnswer answer, std::string refusal_text) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
  refusal_text_ = std::move(refusal_text);
}

void FakeLocalParticipant::fail_next_publish(RoomError error) {
  std::lock_guard lock(mutex_);
  // Holds a single error: arming it twice before a publish keeps only the later one.
  publish_failure_ = std::move(error);
}

void FakeLocalParticipant::set_speaking(bool speaking) {
  std::lock_guard lock(mutex_);
  speaking_ = speaking;
}

std::vector<FakePublishedTrack> FakeLocalParticipant::published() const {
  std::lock_guard lock(mutex_);
  return published_;
}

std::vector<Attributes> FakeLocalParticipant::attribute_requests() const {
  std::lock_guard lock(mutex_);
  return attribute_requests_;
}

// --- FakeRoom

FakeRoom::FakeRoom(std::string name, std::string local_identity, std::string local_name,
                   async::Sender<RoomEvent> events)
    : name_(std::move(name)),
      local_(*this, std::move(local_identity), std::move(local_name)),
      events_(std::move(events)) {}

std::vector<RemoteParticipantInfo> FakeRoom::remote_participants() const {
  std::lock_guard lock(mutex_);
  return participants_;
}

async::Task<RoomResult<SessionStats>> FakeRoom::get_stats() {
  std::lock_guard lock(mutex_);
  // Counted before the closed check, so refused calls show in stats_calls() too. A closed room
  // does not use up scripted answers: with two queued, the third call on an open room is the first
  // to get the default.
  ++stats_calls_;
  if (closed_) co_return closed_error();
  if (!scripted_stats_.empty()) {
    RoomResult<SessionStats> answer = std::move(scripted_stats_.front());
    scripted_stats_.pop_front();
    co_return answer;
  }
  co_return default_stats_;
}

// Picks its behaviour once at the start, waits unlocked, then marks the room closed and ends its
// streams. The room stays open during the wait, so publishing and events still work until then.
// The room must be owned by a shared_ptr, or shared_from_this() throws.
async::Task<RoomResult<Done>> FakeRoom::close() {
  // Keeps the room alive while this coroutine is suspended, even if the caller lets go of its last
  // reference.
  auto self = shared_from_this();
  CloseBehavior behavior;
  async::Duration delay;
  {
    std::lock_guard lock(mutex_);
    ++close_calls_;
    // A room already closed, also by disconnect(), answers Done at once whatever behaviour is
    // scripted.
    if (closed_) co_return Done{};
    behavior = close_behavior_;
    delay = close_delay_;
  }
  if (behavior == CloseBehavior::Never) {
    // Every held close has its own one-shot channel, so several can wait side by side. The close
    // delay plays no part on this path.
    auto [sender, receiver] = async::oneshot<bool>();
    {
      std::lock_guard lock(mutex_);
      held_closes_.push_back(std::move(sender));
    }
    const auto released = co_await receiver.recv();  // throws operation_aborted when cancelled
    if (!released) co_return closed_error();
  } else if (delay > async::Duration::zero()) {
    co_await async::sleep_for(delay);
  }
  {
    std::lock_guard lock(mutex_);
    // Another close or a disconnect may have got here first during the wait; repeating these steps
    // changes nothing. A held close that is cancelled throws before this point and leaves the room
    // open.
    closed_ = true;
    end_locked();
  }
  // Even a failing close has closed the room by now; only the answer differs.
  if (behavior == CloseBehavior::Fail)
    co_return RoomError{RoomErrorKind::Connection, std::string(kCloseFailedText)};
  co_return Done{};
}

// Clearing events_ makes later emits return false. The tracks' mutexes are taken inside the
// room's, so track code must not call back into the room while holding its own.
void FakeRoom::end_locked() {
  events_.reset();
  for (auto& track : tracks_) track->end_streams();
}

void FakeRoom::set_close_behavior(CloseBehavior behavior, async::Duration delay) {
  std::lock_guard lock(mutex_);
  close_behavior_ = behavior;
  close_delay_ = delay;
}

void FakeRoom::release_closes() {
  std::vector<async::OneshotSender<bool>> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_closes_);
  }
  // Sent after unlocking because each released close goes on to take mutex_ itself. Only closes
  // waiting at this moment are released; a later one is held again while the behaviour is Never.
  for (auto& sender : held) sender.send(true);
}

void FakeRoom::script_stats(RoomResult<SessionStats> answer) {
  std::lock_guard lock(mutex_);
  scripted_stats_.push_back(std::move(answer));
}

void FakeRoom::set_default_stats(SessionStats stats) {
  std::lock_guard lock(mutex_);
  default_stats_ = std::move(stats);
}

bool FakeRoom::emit(RoomEvent event) {
  std::lock_guard lock(mutex_);
  return events_ && events_->send(std::move(event));
}

void FakeRoom::add_participant(RemoteParticipantInfo participant) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(
      participants_.begin(), participants_.end(),
      [&](const RemoteParticipantInfo& p) { return p.identity == participant.identity; });
  if (it != participants_.end()) {
    *it = std::move(participant);
    // No event for a replacement: adding "bob" twice sends one ParticipantConnected, and the
    // second snapshot takes the first one's place.
    return;
  }
  // Copied into the list first, since the event below takes the original by move.
  participants_.push_back(participant);
  if (events_) events_->send(ParticipantConnected{std::move(participant)});
}

void FakeRoom::update_participant(RemoteParticipantInfo participant) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(
      participants_.begin(), participants_.end(),
      [&](const RemoteParticipantInfo& p) { return p.identity == participant.identity; });
  if (it != participants_.end()) {
    *it = std::move(participant);
  } else {
    participants_.push_back(std::move(participant));
  }
}

void FakeRoom::remove_participant(const std::string& identity) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(participants_.begin(), participants_.end(),
                         [&](const RemoteParticipantInfo& p) { return p.identity == identity; });
  // An unknown identity sends no event.
  if (it == participants_.end()) return;
  // Taken out before the erase because the event carries the last snapshot. The participant's
  // audio streams are not ended here; unsubscribe() or the end of the room does that.
  RemoteParticipantInfo gone = std::move(*it);
  participants_.erase(it);
  if (events_) events_->send(ParticipantDisconnected{std::move(gone)});
}

std::shared_ptr<FakeRemoteTrack> FakeRoom::subscribe_audio(const std::string& identity,
                                                           const std::string& sid,
                                                           const std::string& track_name,
                                                           TrackSource source) {
  auto track = std::make_shared<FakeRemoteTrack>(sid, track_name, TrackKind::Audio, identity);
  TrackPublicationInfo publication{sid, track_name, TrackKind::Audio, source, false};
  std::lock_guard lock(mutex_);
  auto it = std::find_if(participants_.begin(), participants_.end(),
                         [&](const RemoteParticipantInfo& p) { return p.identity == identity; });
  if (it == participants_.end()) {
    // An unknown participant is added with its identity as its name and without a
    // ParticipantConnected event.
    participants_.push_back(RemoteParticipantInfo{identity, identity, false, {}, {}});
    // push_back may have moved the elements, so the iterator has to be taken anew.
    it = std::prev(participants_.end());
  }
  it->tracks.push_back(publication);
  // On a closed room the publication is still listed, but the track comes back already ended and
  // no event is sent.
  if (closed_) {
    track->end_streams();
    return track;
  }
  tracks_.push_back(track);
  if (events_) events_->send(TrackSubscribed{track, publication, identity});
  return track;
}

void FakeRoom::unsubscribe(const std::shared_ptr<FakeRemoteTrack>& track) {
  // Ended before the event goes out, so whoever handles TrackUnsubscribed finds the audio already
  // over.
  track->end_streams();
  std::lock_guard lock(mutex_);
  std::optional<TrackPublicationInfo> publication;
  for (auto& participant : participants_) {
    auto it = std::find_if(participant.tracks.begin(), participant.tracks.end(),
                           [&](const TrackPublicationInfo& t) { return t.sid == track->sid(); });
    if (it != participant.tracks.end()) {
      publication = *it;
      participant.tracks.erase(it);
    }
  }
  std::erase(tracks_, track);
  if (events_) {
    // When no participant lists the track any more, for example after remove_participant(), the
    // event is still sent with a publication built from just the sid and name.
    events_->send(TrackUnsubscribed{
        track, publication.value_or(TrackPublicationInfo{track->sid(), track->name()}),
        track->participant_identity()});
  }
}

void FakeRoom::disconnect(DisconnectReason reason) {
  std::lock_guard lock(mutex_);
  // Must come before end_locked(), which drops the sender. A second disconnect finds no sender and
  // sends nothing.
  if (events_) events_->send(Disconnected{reason});
  closed_ = true;
  end_locked();
}

bool FakeRoom::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

int FakeRoom::close_calls() const {
  std::lock_guard lock(mutex_);
  return close_calls_;
}

int FakeRoom::stats_calls() const {
  std::lock_guard lock(mutex_);
  return stats_calls_;
}

// --- FakeRoomClient

async::Task<RoomResult<Connection>> FakeRoomClient::connect(std::string url, std::string token,
                                                            RoomOptions options) {
  // Left at its defaults when nothing is queued, which means joining at once as "local".
  ConnectScript script;
  {
    std::lock_guard lock(mutex_);
    // Recorded before any wait or failure, so connects() lists attempts in the order they started,
    // including those that never join.
    connects_.push_back(ConnectCall{url, token, options});
    if (!scripts_.empty()) {
      script = std::move(scripts_.front());
      scripts_.pop_front();
    }
  }
  if (script.delay > async::Duration::zero()) co_await async::sleep_for(script.delay);
  // A failed connect creates no room and takes no index; its publish_error goes unused.
  if (script.error) co_return *script.error;
  auto [sender, receiver] = async::unbounded_channel<RoomEvent>();
  std::shared_ptr<FakeRoom> room;
  {
    std::lock_guard lock(mutex_);
    // Numbered under the same lock as the push_back below, so names stay unique and match
    // completion order. If one connect waits 200 ms and a second has no delay, the second becomes
    // "room-1" at index 0.
    room = std::make_shared<FakeRoom>("room-" + std::to_string(rooms_.size() + 1),
                                      script.local_identity, script.local_name, std::move(sender));
    if (script.publish_error)
      room->fake_local().fail_next_publish(std::move(*script.publish_error));
    rooms_.push_back(room);
  }
  co_return Connection{room, std::move(receiver)};
}

std::shared_ptr<AudioSource> FakeRoomClient::create_audio_source(AudioSourceOptions options,
                                                                 std::uint32_t sample_rate_hz,
                                                                 std::uint32_t channels,
                                                                 std::uint32_t queue_size_ms) {
  auto source = std::make_shared<FakeAudioSource>(options, sample_rate_hz, channels, queue_size_ms);
  std::lock_guard lock(mutex_);
  // Keeping a shared reference lets tests read the recorded frames after the code under test has
  // dropped the source.
  audio_sources_.push_back(source);
  return source;
}

std::shared_ptr<VideoSource> FakeRoomClient::create_video_source(VideoResolution resolution,
                                                                 bool is_screencast) {
  auto source = std::make_shared<FakeVideoSource>(resolution, is_screencast);
  std::lock_guard lock(mutex_);
  video_sources_.push_back(source);
  return source;
}

void FakeRoomClient::script_connect(ConnectScript script) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(script));
}

std::vector<FakeRoomClient::ConnectCall> FakeRoomClient::connects() const {
  std::lock_guard lock(mutex_);
  return connects_;
}

std::vector<std::shared_ptr<FakeRoom>> FakeRoomClient::rooms() const {
  std::lock_guard lock(mutex_);
  return rooms_;
}

std::shared_ptr<FakeRoom> FakeRoomClient::room(std::size_t index) const {
  std::lock_guard lock(mutex_);
  // An index past the last joined room gives null, so a test can ask for a room before its connect
  // has finished.
  return index < rooms_.size() ? rooms_[index] : nullptr;
}

std::vector<std::shared_ptr<FakeAudioSource>> FakeRoomClient::audio_sources() const {
  std::lock_guard lock(mutex_);
  return audio_sources_;
}

std::vector<std::shared_ptr<FakeVideoSource>> FakeRoomClient::video_sources() const {
  std::lock_guard lock(mutex_);
  return video_sources_;
}

}  // namespace morvo::platform::room
