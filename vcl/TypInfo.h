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
#include <utility>

#include "System.h"

namespace vcl {

// Converts a stream value for a property; throws Exception naming what was expected.
std::int64_t ValueAsInteger(const TValue& value, std::int64_t min, std::int64_t max);
bool ValueAsBoolean(const TValue& value);
std::string ValueAsString(const TValue& value);
std::string ValueAsIdent(const TValue& value, const std::vector<std::string>& allowed);
TSetValue ValueAsSet(const TValue& value, const std::vector<std::string>& allowed);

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
    TPropInfo p = Entry(index, std::move(name), TPropKind::Integer);
    p.Get = [get](const TObject& o) { return TValue(std::int64_t{(Self(o).*get)()}); };
    p.Set = [set](TObject& o, const TValue& v) {
      (Self(o).*set)(static_cast<int>(ValueAsInteger(v, INT32_MIN, INT32_MAX)));
    };
    if (fallback) p.Default = TValue(std::int64_t{*fallback});
    return Add(std::move(p));
  }

  TClassInfoBuilder& Boolean(int index, std::string name, bool (C::*get)() const,
                             void (C::*set)(bool), std::optional<bool> fallback = std::nullopt) {
    TPropInfo p = Entry(index, std::move(name), TPropKind::Boolean);
    p.Get = [get](const TObject& o) { return TValue((Self(o).*get)()); };
    p.Set = [set](TObject& o, const TValue& v) { (Self(o).*set)(ValueAsBoolean(v)); };
    if (fallback) p.Default = TValue(*fallback);
    return Add(std::move(p));
  }

  TClassInfoBuilder& String(int index, std::string name, std::string (C::*get)() const,
                            void (C::*set)(const std::string&)) {
    TPropInfo p = Entry(index, std::move(name), TPropKind::String);
    p.Get = [get](const TObject& o) { return TValue((Self(o).*get)()); };
    p.Set = [set](TObject& o, const TValue& v) { (Self(o).*set)(ValueAsString(v)); };
    p.Default = TValue(std::string());
    return Add(std::move(p));
  }

  TClassInfoBuilder& Event(int index, std::string name, TNotifyEvent C::*field) {
    TPropInfo p = Entry(index, std::move(name), TPropKind::Event);
    p.GetEvent = [field](const TObject& o) { return Self(o).*field; };
    p.SetEvent = [field](TObject& o, TNotifyEvent e) { Self(o).*field = e; };
    return Add(std::move(p));
  }

  // Any other entry, with its accessors written out by the class.
  TClassInfoBuilder& Custom(TPropInfo p) {
    p.DeclaredBy = info_.Name;
    return Add(std::move(p));
  }

  template <auto MemberFunction>
  TClassInfoBuilder& Method(std::string name) {
    info_.Methods.push_back({std::move(name), &MethodThunk<MemberFunction>::Call});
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

  TPropInfo Entry(int index, std::string name, TPropKind kind) const {
    TPropInfo p;
    p.Index = index;
    p.Name = std::move(name);
    p.Kind = kind;
    p.DeclaredBy = info_.Name;
    return p;
  }

  TClassInfoBuilder& Add(TPropInfo p) {
    auto& props = info_.Properties;
    auto at = std::find_if(props.begin(), props.end(),
                           [&](const TPropInfo& q) { return q.Index >= p.Index; });
    if (at != props.end() && at->Index == p.Index)
      *at = std::move(p);
    else
      props.insert(at, std::move(p));
    return *this;
  }

  TClassInfo info_;
};

}  // namespace vcl
