#include "platform/linux/input/portal/values.h"

namespace {

bool AppendEntry(DBusMessageIter* dictionary, const std::string& key, const OptionValue& value) {
  DBusMessageIter entry, variant;
  const char* name = key.c_str();
  if (!dbus_message_iter_open_container(dictionary, DBUS_TYPE_DICT_ENTRY, nullptr, &entry)) return false;
  bool appended = dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
  if (const auto* number = std::get_if<uint32_t>(&value)) {
    appended = appended && dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "u", &variant) &&
               dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, number);
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    const dbus_bool_t truth = *flag;
    appended = appended && dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &variant) &&
               dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &truth);
  } else {
    const char* text = std::get<std::string>(value).c_str();
    appended = appended && dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant) &&
               dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &text);
  }
  return appended && dbus_message_iter_close_container(&entry, &variant) &&
         dbus_message_iter_close_container(dictionary, &entry);
}

}  // namespace

bool AppendOptions(DBusMessageIter* arguments, const Options& options) {
  DBusMessageIter dictionary;
  if (!dbus_message_iter_open_container(arguments, DBUS_TYPE_ARRAY, "{sv}", &dictionary)) return false;
  for (const auto& [key, value] : options) {
    if (!AppendEntry(&dictionary, key, value)) {
      dbus_message_iter_abandon_container(arguments, &dictionary);
      return false;
    }
  }
  return dbus_message_iter_close_container(arguments, &dictionary);
}

BusValue ReadBusValue(DBusMessageIter* iterator) {
  BusValue value;
  value.type = dbus_message_iter_get_arg_type(iterator);
  if (dbus_type_is_container(value.type)) {
    DBusMessageIter inner;
    dbus_message_iter_recurse(iterator, &inner);
    for (; dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID; dbus_message_iter_next(&inner)) {
      value.items.push_back(ReadBusValue(&inner));
    }
    return value;
  }
  // Descriptors are not read this way: reading one would take a copy nobody
  // closes.
  if (!dbus_type_is_basic(value.type) || value.type == DBUS_TYPE_UNIX_FD) return value;
  DBusBasicValue basic{};
  dbus_message_iter_get_basic(iterator, &basic);
  switch (value.type) {
    case DBUS_TYPE_BYTE: value.integer = basic.byt; break;
    case DBUS_TYPE_BOOLEAN: value.integer = basic.bool_val; break;
    case DBUS_TYPE_INT16: value.integer = basic.i16; break;
    case DBUS_TYPE_UINT16: value.integer = basic.u16; break;
    case DBUS_TYPE_INT32: value.integer = basic.i32; break;
    case DBUS_TYPE_UINT32: value.integer = basic.u32; break;
    case DBUS_TYPE_INT64: value.integer = basic.i64; break;
    case DBUS_TYPE_UINT64: value.integer = static_cast<int64_t>(basic.u64); break;
    case DBUS_TYPE_DOUBLE: value.real = basic.dbl; break;
    default: value.text = basic.str; break;  // strings, object paths, signatures
  }
  return value;
}

const BusValue* BusValue::Find(const std::string& key) const {
  if (type != DBUS_TYPE_ARRAY) return nullptr;
  for (const BusValue& entry : items) {
    if (entry.type != DBUS_TYPE_DICT_ENTRY || entry.items.size() != 2) return nullptr;
    const BusValue& name = entry.items[0];
    const BusValue& held = entry.items[1];
    if (name.type != DBUS_TYPE_STRING || held.type != DBUS_TYPE_VARIANT || held.items.size() != 1) return nullptr;
    if (name.text == key) return &held.items[0];
  }
  return nullptr;
}

bool BusValue::Get(uint32_t& out) const {
  if (type != DBUS_TYPE_UINT32) return false;
  out = static_cast<uint32_t>(integer);
  return true;
}

bool BusValue::Get(std::string& out) const {
  if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) return false;
  out = text;
  return true;
}

bool BusValue::GetPair(int32_t& first, int32_t& second) const {
  if (type != DBUS_TYPE_STRUCT || items.size() != 2 || items[0].type != DBUS_TYPE_INT32 ||
      items[1].type != DBUS_TYPE_INT32) {
    return false;
  }
  first = static_cast<int32_t>(items[0].integer);
  second = static_cast<int32_t>(items[1].integer);
  return true;
}
