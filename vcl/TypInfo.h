// TClassInfoBuilder: how a class writes down its published surface, in one
// place next to its definition:
//
//   const TClassInfo& TGLPanel::StaticClassInfo() {
//     static const TClassInfo info = TClassInfoBuilder<TGLPanel>("TGLPanel", TCustomPanel::StaticClassInfo())
//         .Creatable()
//         .Boolean(30, "glDoubleBuffer", &TGLPanel::GetglDoubleBuffer, &TGLPanel::SetglDoubleBuffer, true)
//         .Build();
//     return info;
//   }
//
// A class starts from its parent's published surface; an entry with an index
// already present replaces it (a class re-publishing an inherited property).
#pragma once

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "System.h"

namespace vcl {

// What kind of value this is, for messages: "an integer", "a string", ...
const char* KindOf(const TValue& value);

// Converts a stream value for a property; throws Exception naming what was expected.
std::int64_t ValueAsInteger(const TValue& value, std::int64_t min, std::int64_t max);
bool ValueAsBoolean(const TValue& value);
std::string ValueAsString(const TValue& value);
std::string ValueAsIdent(const TValue& value, const std::vector<std::string>& allowed);
TSetValue ValueAsSet(const TValue& value, const std::vector<std::string>& allowed);

// Sets are the same when they hold the same elements, whatever the order they were written in.
bool SameSet(TSetValue a, TSetValue b);
// Two property values are the same: equal, or for sets the same set.
bool SameValue(const TValue& a, const TValue& b);

// The names an integer property may also be written as (colours, charsets, cursors).
using TIntegerNames = std::vector<std::pair<std::string, int>>;
// One of the names, or an integer in [min, max].
int ValueAsNamedInteger(const TValue& value, const TIntegerNames& names, std::int64_t min, std::int64_t max);
// The value as a stream writes it: by its name when it has one.
TValue NamedIntegerValue(int value, const TIntegerNames& names);

template <class C>
class TClassInfoBuilder {
 public:
  TClassInfoBuilder(std::string name, const TClassInfo& parent) {
    info_.Name = std::move(name);
    info_.Parent = &parent;
    info_.Properties = parent.Properties;
  }

  TClassInfoBuilder& Creatable() {
    info_.Create = [](TComponent* owner) -> TComponent* { return new C(owner); };
    return *this;
  }

  TClassInfoBuilder& Integer(int index, std::string name, int (C::*get)() const,
                             void (C::*set)(int), std::optional<int> fallback = std::nullopt) {
    TPropInfo p = Entry(index, std::move(name), TPropKind::Integer, "int");
    p.Get = [get](const TObject& o) { return TValue(std::int64_t{(Self(o).*get)()}); };
    p.Set = [set](TObject& o, const TValue& v) {
      (Self(o).*set)(static_cast<int>(ValueAsInteger(v, INT32_MIN, INT32_MAX)));
    };
    if (fallback) p.Default = TValue(std::int64_t{*fallback});
    return Add(std::move(p));
  }

  TClassInfoBuilder& Boolean(int index, std::string name, bool (C::*get)() const,
                             void (C::*set)(bool), std::optional<bool> fallback = std::nullopt) {
    TPropInfo p = Entry(index, std::move(name), TPropKind::Boolean, "bool");
    p.Get = [get](const TObject& o) { return TValue((Self(o).*get)()); };
    p.Set = [set](TObject& o, const TValue& v) { (Self(o).*set)(ValueAsBoolean(v)); };
    if (fallback) p.Default = TValue(*fallback);
    return Add(std::move(p));
  }

  TClassInfoBuilder& String(int index, std::string name, std::string (C::*get)() const,
                            void (C::*set)(const std::string&)) {
    TPropInfo p = Entry(index, std::move(name), TPropKind::String, "string");
    p.Get = [get](const TObject& o) { return TValue((Self(o).*get)()); };
    p.Set = [set](TObject& o, const TValue& v) { (Self(o).*set)(ValueAsString(v)); };
    p.Default = TValue(std::string());
    return Add(std::move(p));
  }

  // An integer that may also be written as one of the names.
  TClassInfoBuilder& NamedInteger(int index, std::string name, TPropKind kind, std::string kindName,
                                  int (C::*get)() const, void (C::*set)(int), TIntegerNames names,
                                  std::optional<int> fallback = std::nullopt, std::int64_t min = INT32_MIN,
                                  std::int64_t max = INT32_MAX) {
    TPropInfo p = Entry(index, std::move(name), kind, std::move(kindName));
    p.Get = [get, names](const TObject& o) { return NamedIntegerValue((Self(o).*get)(), names); };
    p.Set = [set, names, min, max](TObject& o, const TValue& v) {
      (Self(o).*set)(ValueAsNamedInteger(v, names, min, max));
    };
    for (const auto& entry : names) p.Identifiers.push_back(entry.first);
    if (fallback) p.Default = NamedIntegerValue(*fallback, names);
    return Add(std::move(p));
  }

  TClassInfoBuilder& Enumeration(int index, std::string name, std::string kindName,
                                 std::string (C::*get)() const, void (C::*set)(const std::string&),
                                 std::vector<std::string> identifiers, std::string fallback) {
    TPropInfo p = Entry(index, std::move(name), TPropKind::Enumeration, std::move(kindName));
    p.Get = [get](const TObject& o) { return TValue(TIdent{(Self(o).*get)()}); };
    p.Set = [set, identifiers](TObject& o, const TValue& v) { (Self(o).*set)(ValueAsIdent(v, identifiers)); };
    p.Identifiers = std::move(identifiers);
    p.Default = TValue(TIdent{std::move(fallback)});
    return Add(std::move(p));
  }

  TClassInfoBuilder& SetOf(int index, std::string name, std::string kindName, TSetValue (C::*get)() const,
                           void (C::*set)(const TSetValue&), std::vector<std::string> identifiers,
                           std::optional<TSetValue> fallback) {
    TPropInfo p = Entry(index, std::move(name), TPropKind::Set, std::move(kindName));
    p.Get = [get](const TObject& o) { return TValue((Self(o).*get)()); };
    p.Set = [set, identifiers](TObject& o, const TValue& v) { (Self(o).*set)(ValueAsSet(v, identifiers)); };
    p.Identifiers = std::move(identifiers);
    if (fallback) p.Default = TValue(std::move(*fallback));
    return Add(std::move(p));
  }

  // An object whose own properties are stored as "Name.Sub".
  template <class O, class Base>
  TClassInfoBuilder& Object(int index, std::string name, std::string kindName, O& (Base::*get)()) {
    static_assert(std::is_base_of_v<Base, C>);
    TPropInfo p = Entry(index, std::move(name), TPropKind::Class, std::move(kindName));
    p.GetObject = [get](TObject& o) -> TObject* { return &(Self(o).*get)(); };
    return Add(std::move(p));
  }

  // Another component, by name; empty means none (nil in a stream).
  TClassInfoBuilder& Reference(int index, std::string name, std::string kindName,
                               std::string (C::*get)() const, void (C::*set)(const std::string&)) {
    TPropInfo p = Entry(index, std::move(name), TPropKind::Reference, std::move(kindName));
    p.Get = [get](const TObject& o) {
      const std::string target = (Self(o).*get)();
      return target.empty() ? TValue() : TValue(TIdent{target});
    };
    p.Set = [set](TObject& o, const TValue& v) {
      if (std::holds_alternative<std::monostate>(v)) return (Self(o).*set)(std::string());
      const auto* target = std::get_if<TIdent>(&v);
      if (!target) throw Exception("expected a component name or nil");
      (Self(o).*set)(target->Name);
    };
    p.Default = TValue();
    return Add(std::move(p));
  }

  // A storage rule for the entry added last.
  TClassInfoBuilder& StoredWhen(bool (C::*stored)() const, std::string rule) {
    auto& p = Last();
    p.Stored = [stored](const TObject& o) { return (Self(o).*stored)(); };
    p.StorageRule = std::move(rule);
    return *this;
  }
  TClassInfoBuilder& NeverStored() {
    auto& p = Last();
    p.Stored = [](const TObject&) { return false; };
    p.StorageRule = "never stored";
    return *this;
  }
  // An integer property that refuses values outside min..max, naming the range.
  TClassInfoBuilder& Within(std::int64_t min, std::int64_t max) {
    auto& p = Last();
    p.Set = [set = std::move(p.Set), min, max](TObject& o, const TValue& v) {
      const auto* number = std::get_if<std::int64_t>(&v);
      if (number && (*number < min || *number > max))
        throw Exception("integer " + std::to_string(*number) + " out of range (" + std::to_string(min) + " to " +
                        std::to_string(max) + ")");
      set(o, v);
    };
    return *this;
  }
  // A rule in words only: nothing in this library triggers it (actions).
  TClassInfoBuilder& Rule(std::string rule) {
    Last().StorageRule = std::move(rule);
    return *this;
  }

  // An event: a notification event, or one of another type (kind
  // OtherEvent, "event"); both are stored as the bound method's name.
  template <class E, class Base>
  TClassInfoBuilder& Event(int index, std::string name, E Base::*field) {
    static_assert(std::is_base_of_v<Base, C>);
    const bool notify = std::is_same_v<E, TNotifyEvent>;
    TPropInfo p = Entry(index, std::move(name), notify ? TPropKind::Event : TPropKind::OtherEvent,
                        notify ? "notification event" : "event");
    p.EventType = &typeid(E);
    p.GetEvent = [field](const TObject& o) { return TMethod::From(Self(o).*field); };
    p.SetEvent = [field](TObject& o, TMethod m) { Self(o).*field = m.template As<E>(); };
    return Add(std::move(p));
  }

  // Any other entry, with its accessors written out by the class.
  TClassInfoBuilder& Custom(TPropInfo p) {
    p.DeclaredBy = info_.Name;
    return Add(std::move(p));
  }

  template <auto MemberFunction>
  TClassInfoBuilder& Method(std::string name) {
    using Thunk = MethodThunk<MemberFunction>;
    info_.Methods.push_back({std::move(name), reinterpret_cast<TMethod::AnyCode>(&Thunk::Call),
                             &typeid(typename Thunk::Event), &typeid(decltype(MemberFunction))});
    return *this;
  }

  template <class F>
  TClassInfoBuilder& Field(std::string name, F* C::*member) {
    info_.Fields.push_back({std::move(name), &F::StaticClassInfo, [member](TObject& o, TComponent* c) {
                              Self(o).*member = static_cast<F*>(c);
                            }});
    return *this;
  }

  TClassInfo Build() { return std::move(info_); }

 private:
  static C& Self(TObject& o) { return static_cast<C&>(o); }
  static const C& Self(const TObject& o) { return static_cast<const C&>(o); }

  TPropInfo Entry(int index, std::string name, TPropKind kind, std::string kindName) const {
    TPropInfo p;
    p.Index = index;
    p.Name = std::move(name);
    p.Kind = kind;
    p.KindName = std::move(kindName);
    p.DeclaredBy = info_.Name;
    return p;
  }

  TPropInfo& Last() { return *lastAdded_; }

  TClassInfoBuilder& Add(TPropInfo p) {
    lastAdded_ = nullptr;
    auto& props = info_.Properties;
    auto at = std::find_if(props.begin(), props.end(),
                           [&](const TPropInfo& q) { return q.Index >= p.Index; });
    if (at != props.end() && at->Index == p.Index) {
      *at = std::move(p);
      lastAdded_ = &*at;
    } else {
      lastAdded_ = &*props.insert(at, std::move(p));
    }
    return *this;
  }

  TClassInfo info_;
  TPropInfo* lastAdded_ = nullptr;
};

}  // namespace vcl
