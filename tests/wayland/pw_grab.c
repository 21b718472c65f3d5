/* Takes one frame of a screen cast from the media server and writes it as
 * a PPM picture: the GNOME lane's screenshots (a headless mutter without a
 * shell has no other way to show what is on its monitors).
 *
 *   pw_grab NODE FILE
 *
 * Exits 0 once FILE is written; 1 with a sentence on failure or when no
 * frame came within ten seconds. */
#include <errno.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <pipewire/pipewire.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct grab {
  struct pw_main_loop *loop;
  struct pw_stream *stream;
  struct spa_hook listener;
  struct spa_video_info_raw format;
  const char *path;
  int done, failed;
};

static void Quit(struct grab *grab, int failed, const char *why) {
  if (why) fprintf(stderr, "pw_grab: %s\n", why);
  grab->failed = failed;
  grab->done = 1;
  pw_main_loop_quit(grab->loop);
}

static void ParamChanged(void *data, uint32_t id, const struct spa_pod *param) {
  struct grab *grab = data;
  if (!param || id != SPA_PARAM_Format) return;
  if (spa_format_video_raw_parse(param, &grab->format) < 0) Quit(grab, 1, "the stream's format cannot be read");
}

/* Byte offsets of red, green and blue in one 4-byte pixel. */
static int Channels(uint32_t format, int rgb[3]) {
  switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA: rgb[0] = 2, rgb[1] = 1, rgb[2] = 0; return 1;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA: rgb[0] = 0, rgb[1] = 1, rgb[2] = 2; return 1;
    case SPA_VIDEO_FORMAT_xRGB:
    case SPA_VIDEO_FORMAT_ARGB: rgb[0] = 1, rgb[1] = 2, rgb[2] = 3; return 1;
    case SPA_VIDEO_FORMAT_xBGR:
    case SPA_VIDEO_FORMAT_ABGR: rgb[0] = 3, rgb[1] = 2, rgb[2] = 1; return 1;
    default: return 0;
  }
}

static void Process(void *data) {
  struct grab *grab = data;
  if (grab->done) return;
  struct pw_buffer *buffer = pw_stream_dequeue_buffer(grab->stream);
  if (!buffer) return;
  struct spa_data *plane = &buffer->buffer->datas[0];
  const uint32_t width = grab->format.size.width, height = grab->format.size.height;
  int rgb[3];
  if (plane->data && plane->chunk->size > 0 && width > 0 && Channels(grab->format.format, rgb)) {
    const int32_t stride = plane->chunk->stride ? plane->chunk->stride : (int32_t)width * 4;
    const uint8_t *pixels = (const uint8_t *)plane->data + plane->chunk->offset;
    FILE *out = fopen(grab->path, "wb");
    if (!out) {
      Quit(grab, 1, strerror(errno));
    } else {
      fprintf(out, "P6\n%u %u\n255\n", width, height);
      for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *row = pixels + (size_t)y * (size_t)stride;
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t pixel[3] = {row[x * 4 + rgb[0]], row[x * 4 + rgb[1]], row[x * 4 + rgb[2]]};
          fwrite(pixel, 1, 3, out);
        }
      }
      const int failed = ferror(out) != 0;
      if (fclose(out) != 0 || failed) Quit(grab, 1, "the picture could not be written");
      else Quit(grab, 0, NULL);
    }
  }
  pw_stream_queue_buffer(grab->stream, buffer);
}

static void StateChanged(void *data, enum pw_stream_state old, enum pw_stream_state state, const char *error) {
  (void)old;
  struct grab *grab = data;
  if (state == PW_STREAM_STATE_ERROR) Quit(grab, 1, error ? error : "the stream failed");
  if (state == PW_STREAM_STATE_UNCONNECTED && !grab->done) Quit(grab, 1, "the stream went away");
}

static const struct pw_stream_events streamEvents = {
    PW_VERSION_STREAM_EVENTS, .state_changed = StateChanged, .param_changed = ParamChanged, .process = Process};

static void TimedOut(void *data, uint64_t expirations) {
  (void)expirations;
  Quit(data, 1, "no frame came");
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fputs("usage: pw_grab NODE FILE\n", stderr);
    return 2;
  }
  char *end;
  const unsigned long node = strtoul(argv[1], &end, 10);
  if (*end || end == argv[1]) {
    fputs("pw_grab: NODE is a number\n", stderr);
    return 2;
  }
  pw_init(&argc, &argv);
  struct grab grab = {.path = argv[2]};
  grab.loop = pw_main_loop_new(NULL);
  if (!grab.loop) {
    fputs("pw_grab: no main loop\n", stderr);
    return 1;
  }
  grab.stream = pw_stream_new_simple(pw_main_loop_get_loop(grab.loop), "pw_grab",
                                     pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                       PW_KEY_MEDIA_ROLE, "Screen", NULL),
                                     &streamEvents, &grab);
  if (!grab.stream) {
    fputs("pw_grab: cannot make a stream (is the media server running?)\n", stderr);
    return 1;
  }
  uint8_t scratch[1024];
  struct spa_pod_builder builder = SPA_POD_BUILDER_INIT(scratch, sizeof scratch);
  const struct spa_pod *params[1];
  params[0] = spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size,
      SPA_POD_CHOICE_RANGE_Rectangle(&SPA_RECTANGLE(1280, 720), &SPA_RECTANGLE(1, 1), &SPA_RECTANGLE(8192, 8192)),
      SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&SPA_FRACTION(30, 1), &SPA_FRACTION(0, 1), &SPA_FRACTION(1000, 1)));
  if (pw_stream_connect(grab.stream, PW_DIRECTION_INPUT, (uint32_t)node,
                        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS, params, 1) < 0) {
    fputs("pw_grab: cannot connect to the node\n", stderr);
    return 1;
  }
  struct spa_source *timer = pw_loop_add_timer(pw_main_loop_get_loop(grab.loop), TimedOut, &grab);
  struct timespec ten = {10, 0};
  pw_loop_update_timer(pw_main_loop_get_loop(grab.loop), timer, &ten, NULL, false);
  pw_main_loop_run(grab.loop);
  pw_stream_destroy(grab.stream);
  pw_main_loop_destroy(grab.loop);
  pw_deinit();
  return grab.failed ? 1 : 0;
}
