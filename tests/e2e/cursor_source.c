// A PipeWire video source standing in for one monitor's screen cast: its
// buffers carry no picture worth looking at, only the pointer in their cursor
// metadata, as a compositor reports it.
//
//   cursor_source NAME WIDTH HEIGHT
//
// Prints the node's id on a line once the node exists. Each line "X Y" read
// on stdin puts the pointer there, in the stream's pixels; the latest place
// goes out again every 50 ms. Ends at the end of stdin or with PipeWire.
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define CURSOR_META_SIZE(w, h) ((int)(sizeof(struct spa_meta_cursor) + sizeof(struct spa_meta_bitmap) + (w) * (h)*4))

struct source {
  struct pw_main_loop* loop;
  struct pw_stream* stream;
  struct spa_hook listener;
  int width, height;
  int x, y;
  int announced;
  char line[128];
  size_t used;
};

static void on_state(void* data, enum pw_stream_state old, enum pw_stream_state state, const char* error) {
  struct source* s = data;
  (void)old;
  if (state == PW_STREAM_STATE_ERROR) {
    fprintf(stderr, "stream error: %s\n", error ? error : "?");
    pw_main_loop_quit(s->loop);
  }
  if (!s->announced && state >= PW_STREAM_STATE_PAUSED) {
    s->announced = 1;
    printf("%u\n", pw_stream_get_node_id(s->stream));
    fflush(stdout);
  }
}

static void on_param(void* data, uint32_t id, const struct spa_pod* param) {
  struct source* s = data;
  if (!param || id != SPA_PARAM_Format) return;
  uint8_t buffer[1024];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const struct spa_pod* params[2];
  params[0] = spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
      SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size, SPA_POD_Int(s->width * s->height * 4),
      SPA_PARAM_BUFFERS_stride, SPA_POD_Int(s->width * 4), SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)));
  // Like mutter: room for a large cursor picture is required.
  params[1] = spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
      SPA_PARAM_META_size,
      SPA_POD_CHOICE_RANGE_Int(CURSOR_META_SIZE(384, 384), CURSOR_META_SIZE(384, 384), CURSOR_META_SIZE(384, 384)));
  pw_stream_update_params(s->stream, params, 2);
}

static void on_process(void* data) {
  struct source* s = data;
  struct pw_buffer* b = pw_stream_dequeue_buffer(s->stream);
  if (!b) return;
  struct spa_meta_cursor* cursor = spa_buffer_find_meta_data(b->buffer, SPA_META_Cursor, sizeof *cursor);
  if (cursor) {
    cursor->id = 1;
    cursor->flags = 0;
    cursor->position.x = s->x;
    cursor->position.y = s->y;
    cursor->hotspot.x = cursor->hotspot.y = 0;
    cursor->bitmap_offset = 0;
  }
  struct spa_data* d = &b->buffer->datas[0];
  if (d->chunk) {
    d->chunk->offset = 0;
    d->chunk->size = 0;
    d->chunk->stride = s->width * 4;
    d->chunk->flags = SPA_CHUNK_FLAG_CORRUPTED;
  }
  pw_stream_queue_buffer(s->stream, b);
}

static const struct pw_stream_events events = {
    PW_VERSION_STREAM_EVENTS, .state_changed = on_state, .param_changed = on_param, .process = on_process};

static void on_input(void* data, int fd, uint32_t mask) {
  struct source* s = data;
  (void)mask;
  ssize_t n = read(fd, s->line + s->used, sizeof s->line - 1 - s->used);
  if (n <= 0) {
    pw_main_loop_quit(s->loop);
    return;
  }
  s->used += (size_t)n;
  s->line[s->used] = '\0';
  char* end;
  while ((end = strchr(s->line, '\n'))) {
    *end = '\0';
    sscanf(s->line, "%d %d", &s->x, &s->y);
    memmove(s->line, end + 1, s->used - (size_t)(end + 1 - s->line) + 1);
    s->used -= (size_t)(end + 1 - s->line);
  }
  if (s->used == sizeof s->line - 1) s->used = 0;
  pw_stream_trigger_process(s->stream);
}

static void on_tick(void* data, uint64_t expirations) {
  struct source* s = data;
  (void)expirations;
  pw_stream_trigger_process(s->stream);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: cursor_source NAME WIDTH HEIGHT\n");
    return 2;
  }
  struct source s = {0};
  s.width = atoi(argv[2]);
  s.height = atoi(argv[3]);
  s.x = s.y = -1;
  pw_init(&argc, &argv);
  s.loop = pw_main_loop_new(NULL);
  struct pw_loop* loop = pw_main_loop_get_loop(s.loop);
  struct pw_context* context = pw_context_new(loop, NULL, 0);
  struct pw_core* core = context ? pw_context_connect(context, NULL, 0) : NULL;
  if (!core) {
    fprintf(stderr, "cannot reach PipeWire\n");
    return 1;
  }
  s.stream = pw_stream_new(core, argv[1],
                           pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Source",
                                             PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, argv[1], NULL));
  pw_stream_add_listener(s.stream, &s.listener, &events, &s);
  uint8_t buffer[1024];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  struct spa_rectangle size = {(uint32_t)s.width, (uint32_t)s.height};
  struct spa_fraction rate = {30, 1};
  const struct spa_pod* params[1] = {spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_Fraction(&rate))};
  if (pw_stream_connect(s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                        PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_ALLOC_BUFFERS, params,
                        1) != 0) {
    fprintf(stderr, "cannot make the stream\n");
    return 1;
  }
  pw_loop_add_io(loop, 0, SPA_IO_IN | SPA_IO_HUP, false, on_input, &s);
  struct spa_source* tick = pw_loop_add_timer(loop, on_tick, &s);
  struct timespec interval = {0, 50 * 1000 * 1000};
  pw_loop_update_timer(loop, tick, &interval, &interval, false);
  pw_main_loop_run(s.loop);
  pw_stream_destroy(s.stream);
  pw_core_disconnect(core);
  pw_context_destroy(context);
  pw_main_loop_destroy(s.loop);
  return 0;
}
