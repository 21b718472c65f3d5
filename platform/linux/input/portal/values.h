// The values the portal's calls take and its answers carry, in libdbus's
// messages: options as a{sv} going out, and any value coming back read into a
// tree that can be looked through (a{sv} results whose values hold
// structures and arrays).
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// One value read from a message.
struct BusValue {
  int type = DBUS_TYPE_INVALID;
  // Integers of every width, and booleans.
  int64_t integer = 0;
  double real = 0;
  // Strings, object paths and signatures.
  std::string text;
  // An array's elements, a structure's or dictionary entry's fields (key,
  // then value), a variant's one value.
  std::vector<BusValue> items;

  // In a dictionary of variants (a{sv}), the value under key, out of its
  // variant; null where the key is missing or this is no such dictionary.
  const BusValue* Find(const std::string& key) const;
  // An unsigned 32-bit value, or a string or object path; false (and out
  // unchanged) where the value is of another type.
  bool Get(uint32_t& out) const;
  bool Get(std::string& out) const;
  // A structure of two 32-bit integers, (ii).
  bool GetPair(int32_t& first, int32_t& second) const;
};

// Reads the value at the iterator (without moving it).
BusValue ReadBusValue(DBusMessageIter* iterator);

using OptionValue = std::variant<uint32_t, bool, std::string>;
using Options = std::vector<std::pair<std::string, OptionValue>>;

// Appends options as one a{sv}; false where libdbus ran out of memory.
bool AppendOptions(DBusMessageIter* arguments, const Options& options);
