/*
 * Checks and converts TValue variants for the property accessors that TClassInfoBuilder creates. A
 * ValueAs function first tests which alternative the variant holds, then applies the limits or
 * names it was given; a failure throws Exception, so the class's setter is not called.
 * NamedIntegerValue goes the other way, from an int to a name or plain integer. The functions keep
 * no state between calls.
 */
#include "TypInfo.h"

#include <algorithm>

namespace vcl {

// The case numbers are positions in the TValue variant, so reordering its alternatives would make
// messages wrong without a compile error.
const char* KindOf(const TValue& value) {
  switch (value.index()) {
    case 0: return "nothing";
    case 1: return "an integer";
    case 2: return "a boolean";
    case 3: return "a string";
    case 4: return "an identifier";
    case 5: return "a set";
    default: return "a floating-point number";
  }
}

namespace {
// Must not return: callers dereference their get_if pointer right after the null test.
[[noreturn]] void WrongKind(const TValue& value, const char* expected) {
  throw Exception(std::string("expected ") + expected + ", got " + KindOf(value));
}
}  // namespace

std::int64_t ValueAsInteger(const TValue& value, std::int64_t min, std::int64_t max) {
  const auto* number = std::get_if<std::int64_t>(&value);
  if (!number) WrongKind(value, "an integer");
  if (*number < min || *number > max)
    throw Exception("integer " + std::to_string(*number) + " out of range");
  return *number;
}

bool ValueAsBoolean(const TValue& value) {
  const auto* flag = std::get_if<bool>(&value);
  if (!flag) WrongKind(value, "True or False");
  return *flag;
}

std::string ValueAsString(const TValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  if (!text) WrongKind(value, "a string");
  return *text;
}

std::string ValueAsIdent(const TValue& value, const std::vector<std::string>& allowed) {
  const auto* ident = std::get_if<TIdent>(&value);
  if (!ident) WrongKind(value, "an identifier");
  // The match is exact, including case, and an empty list rejects every identifier.
  if (std::find(allowed.begin(), allowed.end(), ident->Name) == allowed.end())
    throw Exception("unknown identifier " + ident->Name);
  return ident->Name;
}

TSetValue ValueAsSet(const TValue& value, const std::vector<std::string>& allowed) {
  const auto* set = std::get_if<TSetValue>(&value);
  if (!set) WrongKind(value, "a set");
  for (const std::string& element : *set)
    if (std::find(allowed.begin(), allowed.end(), element) == allowed.end())
      throw Exception("unknown set element " + element);
  return *set;
}

// Takes copies so that sorting leaves the callers' order alone. Repeats count: [a, b] equals [b,
// a], but [a, a] differs from [a].
bool SameSet(TSetValue a, TSetValue b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

bool SameValue(const TValue& a, const TValue& b) {
  const auto* setA = std::get_if<TSetValue>(&a);
  const auto* setB = std::get_if<TSetValue>(&b);
  if (setA && setB) return SameSet(*setA, *setB);
  // Values of different kinds are unequal here, so integer 1 does not match True.
  return a == b;
}

int ValueAsNamedInteger(const TValue& value, const TIntegerNames& names, std::int64_t min, std::int64_t max) {
  if (const auto* ident = std::get_if<TIdent>(&value)) {
    // A name yields its listed number directly; min and max apply only to values written as
    // integers.
    for (const auto& [name, number] : names)
      if (name == ident->Name) return number;
    throw Exception("unknown identifier " + ident->Name);
  }
  return static_cast<int>(ValueAsInteger(value, min, max));
}

TValue NamedIntegerValue(int value, const TIntegerNames& names) {
  // The first match wins: with {"A", 5} and {"B", 5}, 5 becomes A, though ValueAsNamedInteger
  // reads both names as 5.
  for (const auto& [name, number] : names)
    if (number == value) return TIdent{name};
  return TValue(std::int64_t{value});
}

}  // namespace vcl
