#include "platform/linux/input/portal/values.h"

#include <memory>

#include <gtest/gtest.h>

namespace {

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

void AppendPair(DBusMessageIter* into, const char* key, int type, int32_t first, int32_t second) {
  DBusMessageIter entry, variant, pair;
  const char signature[] = {DBUS_STRUCT_BEGIN_CHAR, static_cast<char>(type), static_cast<char>(type),
                            DBUS_STRUCT_END_CHAR, 0};
  dbus_message_iter_open_container(into, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
  dbus_message_iter_open_container(&variant, DBUS_TYPE_STRUCT, nullptr, &pair);
  dbus_message_iter_append_basic(&pair, type, &first);
  dbus_message_iter_append_basic(&pair, type, &second);
  dbus_message_iter_close_container(&variant, &pair);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(into, &entry);
}

// Start's results as a portal sends them: options of ours, then streams of
// a(ua{sv}), one with its place and mapping id, one whose size is of the
// wrong type.
Message StartResults() {
  Message message(dbus_message_new_signal("/request", "org.freedesktop.portal.Request", "Response"));
  DBusMessageIter arguments, streams, list, stream, properties, entry, variant;
  dbus_message_iter_init_append(message.get(), &arguments);
  EXPECT_TRUE(AppendOptions(&arguments, {{"devices", uint32_t{3}}, {"multiple", true}, {"restore_token", "t-1"}}));
  dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &streams);
  dbus_message_iter_open_container(&streams, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  const char* key = "streams";
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "a(ua{sv})", &variant);
  dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "(ua{sv})", &list);
  for (uint32_t node : {41u, 42u}) {
    dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &stream);
    dbus_message_iter_append_basic(&stream, DBUS_TYPE_UINT32, &node);
    dbus_message_iter_open_container(&stream, DBUS_TYPE_ARRAY, "{sv}", &properties);
    if (node == 41) {
      AppendPair(&properties, "position", DBUS_TYPE_INT32, -640, 20);
      AppendPair(&properties, "size", DBUS_TYPE_INT32, 800, 600);
    } else {
      AppendPair(&properties, "size", DBUS_TYPE_UINT32, 800, 600);
    }
    dbus_message_iter_close_container(&stream, &properties);
    dbus_message_iter_close_container(&list, &stream);
  }
  dbus_message_iter_close_container(&variant, &list);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(&streams, &entry);
  dbus_message_iter_close_container(&arguments, &streams);
  return message;
}

TEST(PortalValues, OptionsAndNestedResultsReadBackByKeyAndType) {
  const Message message = StartResults();
  DBusMessageIter arguments;
  ASSERT_TRUE(dbus_message_iter_init(message.get(), &arguments));
  const BusValue options = ReadBusValue(&arguments);
  uint32_t devices = 0;
  std::string token;
  ASSERT_TRUE(options.Find("devices"));
  EXPECT_TRUE(options.Find("devices")->Get(devices));
  EXPECT_EQ(3u, devices);
  EXPECT_TRUE(options.Find("restore_token")->Get(token));
  EXPECT_EQ("t-1", token);
  EXPECT_EQ(1, options.Find("multiple")->integer);
  // A value of another type is not taken for the one asked for.
  EXPECT_FALSE(options.Find("restore_token")->Get(devices));
  EXPECT_FALSE(options.Find("devices")->Get(token));
  EXPECT_EQ(nullptr, options.Find("streams"));

  ASSERT_TRUE(dbus_message_iter_next(&arguments));
  const BusValue results = ReadBusValue(&arguments);
  const BusValue* streams = results.Find("streams");
  ASSERT_TRUE(streams);
  ASSERT_EQ(2u, streams->items.size());
  const BusValue& placed = streams->items[0];
  ASSERT_EQ(2u, placed.items.size());
  uint32_t node = 0;
  EXPECT_TRUE(placed.items[0].Get(node));
  EXPECT_EQ(41u, node);
  int32_t x = 0, y = 0, width = 0, height = 0;
  EXPECT_TRUE(placed.items[1].Find("position")->GetPair(x, y));
  EXPECT_TRUE(placed.items[1].Find("size")->GetPair(width, height));
  EXPECT_EQ((std::vector<int32_t>{-640, 20, 800, 600}), (std::vector<int32_t>{x, y, width, height}));
  // (uu) is no (ii), and a list is no dictionary.
  EXPECT_FALSE(streams->items[1].items[1].Find("size")->GetPair(width, height));
  EXPECT_EQ(nullptr, streams->Find("size"));
}

}  // namespace
