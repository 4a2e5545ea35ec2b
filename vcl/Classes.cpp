/*
 * Describes classes at run time and keeps the ownership tree of components. A component enters its
 * owner's list in its constructor and leaves it in its destructor, and the owner's name index has
 * to change together with that list and with each rename. Class descriptions point to their
 * parents, so a lookup can climb from a class to its ancestors. The class registry and the palette
 * sit in function-local statics built at first use, so registration can run from another static
 * initialiser; a palette registration also feeds the registry that FindClass reads.
 */
#include "Classes.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include "TypInfo.h"

namespace vcl {

// Compares addresses, not names, so it relies on one TClassInfo per class, which the static locals
// in StaticClassInfo give. A class counts as inheriting from itself.
bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    if (c == &other) return true;
  return false;
}

// Searches this description's own Properties and does not follow Parent, unlike the method and
// field lookups below.
const TPropInfo* TClassInfo::FindProperty(const std::string& name) const {
  for (const TPropInfo& p : Properties)
    if (p.Name == name) return &p;
  return nullptr;
}

// Starts at the class itself and then climbs, so a name declared again in a derived class hides
// the ancestor's entry.
const TMethodInfo* TClassInfo::FindMethod(const std::string& name) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const TMethodInfo& m : c->Methods)
      if (m.Name == name) return &m;
  return nullptr;
}

const TMethodInfo* TClassInfo::FindMethodByCode(TMethod::AnyCode code) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const TMethodInfo& m : c->Methods)
      if (m.Code == code) return &m;
  return nullptr;
}

const TFieldInfo* TClassInfo::FindField(const std::string& name) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const TFieldInfo& f : c->Fields)
      if (f.Name == name) return &f;
  return nullptr;
}

const TClassInfo& TObject::StaticClassInfo() {
  // Filled in by hand because the root has no parent description to give to a TClassInfoBuilder.
  static const TClassInfo info = [] {
    TClassInfo i;
    i.Name = "TObject";
    return i;
  }();
  return info;
}

const TClassInfo& TPersistent::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TPersistent>("TPersistent", TObject::StaticClassInfo()).Build();
  return info;
}

const TClassInfo& TComponent::StaticClassInfo() {
  static const TClassInfo info = [] {
    TClassInfoBuilder<TComponent> b("TComponent", TPersistent::StaticClassInfo());
    // The name is the object's name in a form stream, never a property there.
    TPropInfo name;
    name.Index = 0;
    name.Name = "Name";
    name.Kind = TPropKind::String;
    name.Get = [](const TObject& o) { return TValue(static_cast<const TComponent&>(o).GetName()); };
    // Goes through SetName, so the owner's name index follows a name set by way of the property.
    name.Set = [](TObject& o, const TValue& v) { static_cast<TComponent&>(o).SetName(ValueAsString(v)); };
    name.KindName = "string";
    name.Stored = [](const TObject&) { return false; };
    name.StorageRule = "never written as a property; it is the object's name";
    b.Custom(std::move(name));
    b.Integer(1, "Tag", &TComponent::GetTag, &TComponent::SetTag, 0);
    return b.Build();
  }();
  return info;
}

void TComponent::SetParentComponent(TComponent*) {}

// Only the root reports anything here, so a component is not passed on a second time by its other
// holders. The list is walked in place: proc must not create or free components of this owner.
void TComponent::GetChildren(const TGetChildProc& proc, TComponent* root) {
  if (this != root) return;
  for (TComponent* owned : components_)
    if (!owned->HasParent()) proc(owned);
}

// The name is still empty here, so the component joins the owner's list but not its name index;
// SetName adds it there later. Design state is taken from the owner at this moment.
TComponent::TComponent(TComponent* owner) {
  if (owner) {
    owner->InsertComponent(this);
    if (owner->HasState(csDesigning)) state_ |= csDesigning;
  }
}

TComponent::~TComponent() {
  state_ |= csDestroying;
  // The owned components go while this one is still linked to its owner; only then does it leave
  // the owner's list.
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
  // The list is read afresh on each pass because BeforeDestruction may change it. The delete
  // shortens it, since the destructor calls RemoveComponent, and that is what ends the loop.
  while (!components_.empty()) {
    TComponent* last = components_.back();
    last->BeforeDestruction();
    // A handler run there may have freed it already (each removes itself).
    if (!components_.empty() && components_.back() == last) delete last;
  }
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  if (!name.empty()) {
    // One match is returned straight from the index. With two components called "A" the index
    // cannot tell which was made first, so the scan of components_ below decides.
    const auto [first, last] = componentsByName_.equal_range(name);
    if (first == last) return nullptr;
    if (std::next(first) == last) return first->second;
  }
  // Unnamed components, and a name given to more than one: creation order decides.
  for (TComponent* c : components_)
    if (c->GetName() == name) return c;
  return nullptr;
}

// The old entry must go before name_ changes, because UnindexName finds it by the current name.
// Duplicate names are accepted, and an empty name leaves the component out of the index.
void TComponent::SetName(const std::string& name) {
  if (owner_) owner_->UnindexName(this);
  name_ = name;
  if (owner_) owner_->IndexName(this);
}

void TComponent::SetDesigning(bool designing) {
  SetState(csDesigning, designing);
  for (TComponent* c : components_) c->SetDesigning(designing);
}

void TComponent::InsertComponent(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
  IndexName(component);
}

// Must run while the component's name_ is still intact, as the index entry is looked up by it; the
// destructor body meets this.
void TComponent::RemoveComponent(TComponent* component) {
  UnindexName(component);
  // From the back: components are destroyed last made first.
  const auto found = std::find(components_.rbegin(), components_.rend(), component);
  // A reverse iterator's base() lies one element further on, hence the next(). With a, b, c and c
  // to remove, found.base() is the end, while next(found).base() is c.
  if (found != components_.rend()) components_.erase(std::next(found).base());
  component->owner_ = nullptr;
}

void TComponent::IndexName(TComponent* component) {
  if (!component->name_.empty()) componentsByName_.emplace(component->name_, component);
}

void TComponent::UnindexName(TComponent* component) {
  if (component->name_.empty()) return;
  const auto [first, last] = componentsByName_.equal_range(component->name_);
  // Several components may share the name, so the entry is picked by pointer and the others stay.
  for (auto it = first; it != last; ++it) {
    if (it->second == component) {
      componentsByName_.erase(it);
      return;
    }
  }
}

namespace {
std::map<std::string, const TClassInfo*>& Registry() {
  static std::map<std::string, const TClassInfo*> classes;
  return classes;
}
}  // namespace

// Keeps a pointer, so info must outlive its use through the registry. A second class of the same
// name replaces the first.
void RegisterClass(const TClassInfo& info) { Registry()[info.Name] = &info; }

const TClassInfo* FindClass(const std::string& name) {
  auto it = Registry().find(name);
  return it == Registry().end() ? nullptr : it->second;
}

namespace {
std::vector<TPalettePage>& Palette() {
  static std::vector<TPalettePage> pages;
  return pages;
}
}  // namespace

void RegisterComponents(const std::string& page, std::initializer_list<const TClassInfo*> classes) {
  auto& pages = Palette();
  auto it = std::find_if(pages.begin(), pages.end(), [&](const TPalettePage& p) { return p.Name == page; });
  if (it == pages.end()) it = pages.insert(pages.end(), TPalettePage{page, {}});
  for (const TClassInfo* info : classes) {
    RegisterClass(*info);
    // Registering a class twice on one page lists it once; the same class may still appear on
    // several pages.
    if (std::find(it->Classes.begin(), it->Classes.end(), info) == it->Classes.end())
      it->Classes.push_back(info);
  }
}

// Refers to the live list, so later registrations show through it and may invalidate iterators
// held by the caller.
const std::vector<TPalettePage>& ComponentPalette() { return Palette(); }

}  // namespace vcl

namespace vcl {

std::string EventTypeDescription(const std::type_info& type) {
  struct Known {
    const std::type_info& Type;
    const char* Description;
  };
  static const Known known[] = {
      {typeid(TNotifyEvent), "TNotifyEvent (Sender)"},
      {typeid(TMouseEvent), "TMouseEvent (Sender, Button, Shift, X, Y)"},
      {typeid(TMouseMoveEvent), "TMouseMoveEvent (Sender, Shift, X, Y)"},
      {typeid(TKeyEvent), "TKeyEvent (Sender, Key, Shift)"},
      {typeid(TKeyPressEvent), "TKeyPressEvent (Sender, Key)"},
      {typeid(TMouseWheelEvent), "TMouseWheelEvent (Sender, Shift, WheelDelta, MousePos, Handled)"},
      {typeid(TContextPopupEvent), "TContextPopupEvent (Sender, MousePos, Handled)"},
      {typeid(TCanResizeEvent), "TCanResizeEvent (Sender, NewWidth, NewHeight, Resize)"},
      {typeid(TConstrainedResizeEvent),
       "TConstrainedResizeEvent (Sender, MinWidth, MinHeight, MaxWidth, MaxHeight)"},
      // TCloseQueryEvent has the same parameters.
      {typeid(TIdleEvent), "TIdleEvent (Sender, Done) or TCloseQueryEvent (Sender, CanClose)"},
      {typeid(TCloseEvent), "TCloseEvent (Sender, Action)"},
  };
  // Event types with the same parameters are one and the same type here, so an entry answers for
  // all its aliases. A type not in the table gets its C++ spelling.
  for (const Known& each : known)
    if (each.Type == type) return each.Description;
  return TypeSpelling(type);
}

std::string TypeSpelling(const std::type_info& type) {
#if defined(__GNUC__)
  int status = 0;
  // The demangler returns a buffer from malloc, so it is released with free and not delete.
  std::unique_ptr<char, void (*)(void*)> spelled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                 std::free);
  if (status == 0 && spelled) return spelled.get();
#endif
  return type.name();
}

}  // namespace vcl
