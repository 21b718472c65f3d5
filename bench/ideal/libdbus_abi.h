/* The part of libdbus's interface the portal ideal clicker calls, declared
 * here for a system that has the library (libdbus-1.so.3, which every D-Bus
 * daemon there links) but not its development headers, as the Debian 13 root
 * has it. Only stable parts of the library's ABI are named: the functions
 * below, the type codes (ASCII letters of the D-Bus signature) and DBusError
 * as the library lays it out. DBusMessageIter is opaque to its users and only
 * ever filled by the library; it is given more room than the library's own
 * (72 bytes on 64-bit systems) so that nothing it writes falls outside.
 * Where <dbus/dbus.h> is found, it is used instead (bench/CMakeLists.txt). */
#ifndef BENCH_IDEAL_LIBDBUS_ABI_H
#define BENCH_IDEAL_LIBDBUS_ABI_H

#include <stdint.h>

typedef uint32_t dbus_uint32_t;
typedef uint32_t dbus_bool_t;
typedef struct DBusConnection DBusConnection;
typedef struct DBusMessage DBusMessage;

typedef struct {
  const char *name;
  const char *message;
  unsigned int dummy1 : 1, dummy2 : 1, dummy3 : 1, dummy4 : 1, dummy5 : 1;
  void *padding1;
} DBusError;

typedef struct {
  void *opaque[16];
} DBusMessageIter;

typedef enum { DBUS_BUS_SESSION, DBUS_BUS_SYSTEM, DBUS_BUS_STARTER } DBusBusType;

#define DBUS_TYPE_INVALID ((int)'\0')
#define DBUS_TYPE_BOOLEAN ((int)'b')
#define DBUS_TYPE_INT32 ((int)'i')
#define DBUS_TYPE_UINT32 ((int)'u')
#define DBUS_TYPE_DOUBLE ((int)'d')
#define DBUS_TYPE_STRING ((int)'s')
#define DBUS_TYPE_OBJECT_PATH ((int)'o')
#define DBUS_TYPE_ARRAY ((int)'a')
#define DBUS_TYPE_VARIANT ((int)'v')
#define DBUS_TYPE_STRUCT ((int)'r')
#define DBUS_TYPE_DICT_ENTRY ((int)'e')

void dbus_error_init(DBusError *error);
dbus_bool_t dbus_error_is_set(const DBusError *error);

DBusConnection *dbus_bus_get(DBusBusType type, DBusError *error);
const char *dbus_bus_get_unique_name(DBusConnection *connection);
void dbus_bus_add_match(DBusConnection *connection, const char *rule, DBusError *error);
void dbus_bus_remove_match(DBusConnection *connection, const char *rule, DBusError *error);

DBusMessage *dbus_connection_send_with_reply_and_block(DBusConnection *connection, DBusMessage *message,
                                                       int timeout_milliseconds, DBusError *error);
DBusMessage *dbus_connection_pop_message(DBusConnection *connection);
dbus_bool_t dbus_connection_read_write(DBusConnection *connection, int timeout_milliseconds);

DBusMessage *dbus_message_new_method_call(const char *destination, const char *path, const char *iface,
                                          const char *method);
void dbus_message_unref(DBusMessage *message);
const char *dbus_message_get_member(DBusMessage *message);
const char *dbus_message_get_path(DBusMessage *message);
dbus_bool_t dbus_message_is_signal(DBusMessage *message, const char *iface, const char *signal_name);
dbus_bool_t dbus_message_append_args(DBusMessage *message, int first_arg_type, ...);

dbus_bool_t dbus_message_iter_init(DBusMessage *message, DBusMessageIter *iter);
void dbus_message_iter_init_append(DBusMessage *message, DBusMessageIter *iter);
dbus_bool_t dbus_message_iter_append_basic(DBusMessageIter *iter, int type, const void *value);
dbus_bool_t dbus_message_iter_open_container(DBusMessageIter *iter, int type, const char *contained_signature,
                                             DBusMessageIter *sub);
dbus_bool_t dbus_message_iter_close_container(DBusMessageIter *iter, DBusMessageIter *sub);
int dbus_message_iter_get_arg_type(DBusMessageIter *iter);
void dbus_message_iter_get_basic(DBusMessageIter *iter, void *value);
dbus_bool_t dbus_message_iter_next(DBusMessageIter *iter);
void dbus_message_iter_recurse(DBusMessageIter *iter, DBusMessageIter *sub);

#endif
