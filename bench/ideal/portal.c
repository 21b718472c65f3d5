/* The least a click at a moment takes through the desktop portal's remote
 * desktop: one session (pointer and every monitor), approved once, then at
 * the moment the motion and the press, each answered before the next goes
 * (the portal may pass a call on before one sent just ahead of it), then the
 * release. The calls are made before the moment; the bus is read on this
 * thread alone.
 *
 *   ideal_portal     serves the lines of moment.h on the session bus; X Y are
 *                    desktop pixels, sent to the stream that shows them
 *   ideal_portal --whole-desktop
 *                    asks for one stream over the whole desktop, as KDE
 *                    Plasma 5.27 needs: its streams carry no place and it
 *                    adds the last started stream's place to every motion
 *
 * "session STREAMS" comes before "ready": one "NODE X Y W H" per stream. */
#include "moment.h"

#include <dbus/dbus.h>

#define PORTAL "org.freedesktop.portal.Desktop"
#define PORTAL_PATH "/org/freedesktop/portal/desktop"
#define REMOTE "org.freedesktop.portal.RemoteDesktop"
#define CAST "org.freedesktop.portal.ScreenCast"
#define REQUEST "org.freedesktop.portal.Request"
enum { kCallTimeoutMs = 5000, kApprovalTimeoutMs = 120000, kMaxStreams = 8, kLeftButton = 0x110 };

struct stream {
  uint32_t node;
  int x, y, width, height;
};

struct lane {
  DBusConnection *bus;
  char session[256];
  struct stream streams[kMaxStreams];
  int streamCount;
  uint32_t devices;
  DBusMessage *motion, *press, *release;
};

static void AppendEntry(DBusMessageIter *dict, const char *key, int type, const void *value) {
  DBusMessageIter entry, variant;
  const char signature[2] = {(char)type, 0};
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, NULL, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
  dbus_message_iter_append_basic(&variant, type, value);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(dict, &entry);
}

/* The options of a request: its token and up to two numbers more. */
struct options {
  const char *token;
  const char *sessionToken;
  const char *uKey;
  uint32_t u;
  const char *bKey;
  dbus_bool_t b;
};

static void AppendOptions(DBusMessageIter *args, const struct options *o) {
  DBusMessageIter dict;
  dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "{sv}", &dict);
  if (o) {
    AppendEntry(&dict, "handle_token", DBUS_TYPE_STRING, &o->token);
    if (o->sessionToken) AppendEntry(&dict, "session_handle_token", DBUS_TYPE_STRING, &o->sessionToken);
    if (o->uKey) AppendEntry(&dict, o->uKey, DBUS_TYPE_UINT32, &o->u);
    if (o->bKey) AppendEntry(&dict, o->bKey, DBUS_TYPE_BOOLEAN, &o->b);
  }
  dbus_message_iter_close_container(args, &dict);
}

static DBusMessage *Call(struct lane *lane, DBusMessage *call) {
  DBusError error;
  dbus_error_init(&error);
  DBusMessage *reply = dbus_connection_send_with_reply_and_block(lane->bus, call, kCallTimeoutMs, &error);
  if (!reply) IdealFail("%s %s", dbus_message_get_member(call), error.message ? error.message : "");
  dbus_message_unref(call);
  return reply;
}

/* Reads one stream's properties: position and size. */
static void ReadStream(DBusMessageIter *structure, struct stream *stream) {
  dbus_message_iter_get_basic(structure, &stream->node);
  dbus_message_iter_next(structure);
  DBusMessageIter props;
  dbus_message_iter_recurse(structure, &props);
  for (; dbus_message_iter_get_arg_type(&props) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&props)) {
    DBusMessageIter entry, variant, pair;
    const char *key;
    dbus_message_iter_recurse(&props, &entry);
    dbus_message_iter_get_basic(&entry, &key);
    dbus_message_iter_next(&entry);
    dbus_message_iter_recurse(&entry, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRUCT) continue;
    dbus_message_iter_recurse(&variant, &pair);
    int a, b;
    dbus_message_iter_get_basic(&pair, &a);
    dbus_message_iter_next(&pair);
    dbus_message_iter_get_basic(&pair, &b);
    if (strcmp(key, "position") == 0) stream->x = a, stream->y = b;
    if (strcmp(key, "size") == 0) stream->width = a, stream->height = b;
  }
}

static void ReadResults(struct lane *lane, DBusMessageIter *results) {
  for (; dbus_message_iter_get_arg_type(results) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(results)) {
    DBusMessageIter entry, variant;
    const char *key;
    dbus_message_iter_recurse(results, &entry);
    dbus_message_iter_get_basic(&entry, &key);
    dbus_message_iter_next(&entry);
    dbus_message_iter_recurse(&entry, &variant);
    const int type = dbus_message_iter_get_arg_type(&variant);
    if (strcmp(key, "session_handle") == 0 && (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH)) {
      const char *handle;
      dbus_message_iter_get_basic(&variant, &handle);
      snprintf(lane->session, sizeof lane->session, "%s", handle);
    } else if (strcmp(key, "devices") == 0 && type == DBUS_TYPE_UINT32) {
      dbus_message_iter_get_basic(&variant, &lane->devices);
    } else if (strcmp(key, "streams") == 0 && type == DBUS_TYPE_ARRAY) {
      DBusMessageIter list;
      dbus_message_iter_recurse(&variant, &list);
      for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT && lane->streamCount < kMaxStreams;
           dbus_message_iter_next(&list)) {
        DBusMessageIter structure;
        dbus_message_iter_recurse(&list, &structure);
        ReadStream(&structure, &lane->streams[lane->streamCount++]);
      }
    }
  }
}

/* One portal request: the call, then its Response signal, whose results are
 * read into the lane. Fails the program on anything but response 0. */
static void Request(struct lane *lane, const char *interface, const char *method, int withSession,
                    struct options *options) {
  char sender[128], handle[300], rule[400];
  snprintf(sender, sizeof sender, "%s", dbus_bus_get_unique_name(lane->bus) + 1);
  for (char *c = sender; *c; ++c) {
    if (*c == '.') *c = '_';
  }
  snprintf(handle, sizeof handle, PORTAL_PATH "/request/%s/%s", sender, options->token);
  snprintf(rule, sizeof rule, "type='signal',interface='" REQUEST "',member='Response',path='%s'", handle);
  DBusError error;
  dbus_error_init(&error);
  dbus_bus_add_match(lane->bus, rule, &error);
  if (dbus_error_is_set(&error)) IdealFail("AddMatch %s", error.message);

  DBusMessage *call = dbus_message_new_method_call(PORTAL, PORTAL_PATH, interface, method);
  DBusMessageIter args;
  dbus_message_iter_init_append(call, &args);
  if (withSession) {
    const char *session = lane->session;
    dbus_message_iter_append_basic(&args, DBUS_TYPE_OBJECT_PATH, &session);
  }
  if (strcmp(method, "Start") == 0) {
    const char *parent = "";
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
  }
  AppendOptions(&args, options);
  dbus_message_unref(Call(lane, call));

  const long long deadline = IdealNowUs() + kApprovalTimeoutMs * 1000LL;
  for (;;) {
    DBusMessage *message;
    while ((message = dbus_connection_pop_message(lane->bus))) {
      if (dbus_message_is_signal(message, REQUEST, "Response") && strcmp(dbus_message_get_path(message), handle) == 0) {
        DBusMessageIter in, results;
        uint32_t response = 99;
        if (dbus_message_iter_init(message, &in) && dbus_message_iter_get_arg_type(&in) == DBUS_TYPE_UINT32) {
          dbus_message_iter_get_basic(&in, &response);
          dbus_message_iter_next(&in);
          dbus_message_iter_recurse(&in, &results);
          if (response == 0) ReadResults(lane, &results);
        }
        dbus_message_unref(message);
        if (response != 0) IdealFail("%s answered %u", method, response);
        dbus_bus_remove_match(lane->bus, rule, NULL);
        return;
      }
      dbus_message_unref(message);
    }
    if (IdealNowUs() > deadline) IdealFail("%s: no answer", method);
    if (!dbus_connection_read_write(lane->bus, 1000)) IdealFail("lost the bus");
  }
}

static DBusMessage *Notify(struct lane *lane, const char *method) {
  DBusMessage *call = dbus_message_new_method_call(PORTAL, PORTAL_PATH, REMOTE, method);
  DBusMessageIter args;
  const char *session = lane->session;
  dbus_message_iter_init_append(call, &args);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_OBJECT_PATH, &session);
  AppendOptions(&args, NULL);
  return call;
}

static DBusMessage *Button(struct lane *lane, uint32_t state) {
  DBusMessage *call = Notify(lane, "NotifyPointerButton");
  const int32_t button = kLeftButton;
  dbus_message_append_args(call, DBUS_TYPE_INT32, &button, DBUS_TYPE_UINT32, &state, DBUS_TYPE_INVALID);
  return call;
}

static void Prepare(int x, int y, void *context) {
  struct lane *lane = context;
  const struct stream *on = NULL;
  for (int i = 0; i < lane->streamCount && !on; ++i) {
    const struct stream *s = &lane->streams[i];
    if (x >= s->x && x < s->x + s->width && y >= s->y && y < s->y + s->height) on = s;
  }
  if (!on) IdealFail("(%d, %d) is on no stream", x, y);
  lane->motion = Notify(lane, "NotifyPointerMotionAbsolute");
  const double localX = x - on->x, localY = y - on->y;
  dbus_message_append_args(lane->motion, DBUS_TYPE_UINT32, &on->node, DBUS_TYPE_DOUBLE, &localX, DBUS_TYPE_DOUBLE,
                           &localY, DBUS_TYPE_INVALID);
  lane->press = Button(lane, 1);
  lane->release = Button(lane, 0);
}

static void Click(int x, int y, void *context) {
  (void)x, (void)y;
  struct lane *lane = context;
  dbus_message_unref(Call(lane, lane->motion));
  dbus_message_unref(Call(lane, lane->press));
  dbus_message_unref(Call(lane, lane->release));
}

int main(int argc, char **argv) {
  static struct lane lane;
  const int wholeDesktop = argc > 1 && strcmp(argv[1], "--whole-desktop") == 0;
  DBusError error;
  dbus_error_init(&error);
  lane.bus = dbus_bus_get(DBUS_BUS_SESSION, &error);
  if (!lane.bus) IdealFail("no session bus: %s", error.message);
  struct options create = {.token = "ideal0", .sessionToken = "ideal"};
  Request(&lane, REMOTE, "CreateSession", 0, &create);
  if (!lane.session[0]) IdealFail("CreateSession gave no session");
  struct options devices = {.token = "ideal1", .uKey = "types", .u = 2};
  Request(&lane, REMOTE, "SelectDevices", 1, &devices);
  struct options sources = {.token = "ideal2", .uKey = "types", .u = 1, .bKey = "multiple", .b = !wholeDesktop};
  Request(&lane, CAST, "SelectSources", 1, &sources);
  struct options start = {.token = "ideal3"};
  Request(&lane, REMOTE, "Start", 1, &start);
  if (!(lane.devices & 2)) IdealFail("the portal did not grant the pointer");
  printf("session");
  for (int i = 0; i < lane.streamCount; ++i) {
    const struct stream *s = &lane.streams[i];
    printf(" %u %d %d %d %d", s->node, s->x, s->y, s->width, s->height);
  }
  putchar('\n');
  char priority[64];
  IdealRaise(priority, sizeof priority);
  return IdealServe(priority, Prepare, Click, &lane);
}
