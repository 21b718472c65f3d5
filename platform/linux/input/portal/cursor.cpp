#include "platform/linux/input/portal/cursor.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

// Room for the cursor's picture too, which the metadata carries whether it is
// wanted or not: mutter offers no metadata at all to a consumer that allows
// less than its largest cursor (256x256 was too little, 1024x1024 enough).
constexpr int32_t CursorMetaSize(int32_t width, int32_t height) {
  return static_cast<int32_t>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + width * height * 4;
}

class PipeWireCursor;

// One monitor's stream and where it lies on the desktop.
struct CursorStream {
  PipeWireCursor* owner = nullptr;
  PortalStream place;
  pw_stream* stream = nullptr;
  spa_hook listener{};
};

class PipeWireCursor final : public ReportedPointer {
 public:
  ~PipeWireCursor() override {
    if (loop_) pw_thread_loop_stop(loop_);
    for (auto& entry : streams_) {
      if (entry->stream) pw_stream_destroy(entry->stream);
    }
    if (core_) pw_core_disconnect(core_);
    if (context_) pw_context_destroy(context_);
    if (loop_) pw_thread_loop_destroy(loop_);
  }

  bool Open(int fd, const std::vector<PortalStream>& streams, std::string& whyNot) {
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("clickreplay-cursor", nullptr);
    context_ = loop_ ? pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0) : nullptr;
    if (!context_ || pw_thread_loop_start(loop_) != 0) {
      close(fd);
      whyNot = "PipeWire could not be started in this process";
      return false;
    }
    pw_thread_loop_lock(loop_);
    const bool opened = Connect(fd, streams, whyNot);
    pw_thread_loop_unlock(loop_);
    return opened;
  }

  uint64_t Count() const override { return count_.load(); }

  bool Readable() const override { return flowing_.load() > 0 && have_.load(); }

  bool Read(int32_t& x, int32_t& y) const override {
    if (!Readable()) return false;
    const uint64_t packed = place_.load();
    x = static_cast<int32_t>(static_cast<uint32_t>(packed >> 32));
    y = static_cast<int32_t>(static_cast<uint32_t>(packed));
    return true;
  }

 private:
  bool Connect(int fd, const std::vector<PortalStream>& streams, std::string& whyNot) {
    core_ = pw_context_connect_fd(context_, fd, nullptr, 0);
    if (!core_) {
      whyNot = "the desktop's PipeWire remote cannot be reached";
      return false;
    }
    for (const PortalStream& place : streams) {
      auto entry = std::make_unique<CursorStream>();
      entry->owner = this;
      entry->place = place;
      entry->stream = pw_stream_new(core_, "clickreplay pointer",
                                    pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                      PW_KEY_MEDIA_ROLE, "Screen", nullptr));
      if (!entry->stream) {
        whyNot = "a PipeWire stream cannot be made";
        return false;
      }
      pw_stream_add_listener(entry->stream, &entry->listener, &kEvents, entry.get());
      uint8_t buffer[1024];
      spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
      const spa_rectangle size{1280, 720}, minSize{1, 1}, maxSize{16384, 16384};
      const spa_fraction rate{30, 1}, minRate{0, 1}, maxRate{144, 1};
      const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
          &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
          SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
          SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                 SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
          SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize),
          SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate)))};
      if (pw_stream_connect(entry->stream, PW_DIRECTION_INPUT, place.node, PW_STREAM_FLAG_AUTOCONNECT, params, 1) !=
          0) {
        whyNot = "the screen cast of a monitor cannot be followed";
        return false;
      }
      streams_.push_back(std::move(entry));
    }
    return true;
  }

  // Once the format is agreed: ask for the cursor metadata, large enough.
  static void ParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* entry = static_cast<CursorStream*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[] = {
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(CursorMetaSize(64, 64), CursorMetaSize(1, 1), CursorMetaSize(1024, 1024)))),
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)))),
    };
    pw_stream_update_params(entry->stream, params, 2);
  }

  static void StateChanged(void* data, pw_stream_state old, pw_stream_state state, const char*) {
    auto* entry = static_cast<CursorStream*>(data);
    const bool was = old == PW_STREAM_STATE_STREAMING, is = state == PW_STREAM_STATE_STREAMING;
    if (is && !was) ++entry->owner->flowing_;
    if (was && !is) --entry->owner->flowing_;
  }

  // Takes each buffer's cursor in turn (updates of the pointer alone come as
  // buffers without a picture); a stream reports the pointer only while it
  // is over that stream's monitor.
  static void Process(void* data) {
    auto* entry = static_cast<CursorStream*>(data);
    while (pw_buffer* next = pw_stream_dequeue_buffer(entry->stream)) {
      const auto* cursor = static_cast<const spa_meta_cursor*>(
          spa_buffer_find_meta_data(next->buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
      if (cursor && spa_meta_cursor_is_valid(cursor)) entry->owner->Take(entry->place, cursor->position);
      pw_stream_queue_buffer(entry->stream, next);
    }
  }

  void Take(const PortalStream& place, const spa_point& position) {
    const int32_t x = position.x, y = position.y;
    if (x < 0 || y < 0 || x >= place.width || y >= place.height) return;
    place_.store(uint64_t{static_cast<uint32_t>(place.x + x)} << 32 | static_cast<uint32_t>(place.y + y));
    have_.store(true);
    ++count_;
  }

  static constexpr pw_stream_events kEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = StateChanged;
    events.param_changed = ParamChanged;
    events.process = Process;
    return events;
  }();

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  std::vector<std::unique_ptr<CursorStream>> streams_;
  std::atomic<int> flowing_{0};
  std::atomic<bool> have_{false};
  std::atomic<uint64_t> place_{0};
  std::atomic<uint64_t> count_{0};
};

}  // namespace

std::unique_ptr<ReportedPointer> FollowPortalCursor(int fd, const std::vector<PortalStream>& streams,
                                                 std::string& whyNot) {
  auto cursor = std::make_unique<PipeWireCursor>();
  if (!cursor->Open(fd, streams, whyNot)) return nullptr;
  return cursor;
}
