// Components: ownership, names, component state, and the class registry the
// form reader uses to create components by class name.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "System.h"

namespace vcl {

class TPersistent : public TObject {
  VCL_CLASS_INFO()
};

enum TComponentStateFlag : unsigned {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csWriting = 1u << 2,
  csDestroying = 1u << 3,
  csDesigning = 1u << 4,
};

class TComponent : public TPersistent {
  VCL_CLASS_INFO()

 public:
  explicit TComponent(TComponent* owner);
  // Frees the components it owns (DestroyComponents).
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::vector<TComponent*>& Components() const { return components_; }
  // The first-made owned component of that name; constant time for names
  // given (an owner indexes its named components), so that loading a form
  // stays linear in the number of components.
  TComponent* FindComponent(const std::string& name) const;

  std::string GetName() const { return name_; }
  virtual void SetName(const std::string& name);
  int GetTag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  unsigned ComponentState() const { return state_; }
  bool HasState(TComponentStateFlag flag) const { return (state_ & flag) != 0; }
  // Puts this component and the ones it owns into design state (a form designer).
  void SetDesigning(bool designing);

  // Runs before the component is freed by its owner, while it is still
  // whole (its derived classes too); a form's OnDestroy runs here.
  virtual void BeforeDestruction() {}

  // Loading from a form stream: the reader sets csLoading before it applies
  // properties and calls Loaded() when the whole form is read.
  void BeginLoading() { state_ |= csLoading | csReading; }
  virtual void Loaded() { state_ &= ~(csLoading | csReading); }

  // The tree a form stream stores, which need not be the ownership tree: a
  // control sits under its parent control, everything else under the root.
  //
  // True for a component that sits under a parent of its own (a control).
  virtual bool HasParent() const { return false; }
  // Puts this component under the stream object it was read inside; raises
  // Exception when it cannot sit there. A component without a parent of its
  // own stays with its owner wherever the stream puts it.
  virtual void SetParentComponent(TComponent* parent);
  // Calls proc for each component stored inside this one, in stream order.
  // The root stores the components it owns that have no parent of their own.
  using TGetChildProc = std::function<void(TComponent* child)>;
  virtual void GetChildren(const TGetChildProc& proc, TComponent* root);

 protected:
  // Frees the components it owns, last created first, each after its
  // BeforeDestruction; the destructor does it if nothing did before.
  void DestroyComponents();
  void SetState(unsigned flags, bool on) { state_ = on ? (state_ | flags) : (state_ & ~flags); }

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  void IndexName(TComponent* component);
  void UnindexName(TComponent* component);

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::unordered_multimap<std::string, TComponent*> componentsByName_;  // the named ones
  std::string name_;
  int tag_ = 0;
  unsigned state_ = 0;
};

// The class registry: classes a form stream may name.
void RegisterClass(const TClassInfo& info);
const TClassInfo* FindClass(const std::string& name);

// The designer's component palette: pages in the order they were first
// named, each with its classes in registration order. Registering a class
// here also registers it by name for the form reader.
struct TPalettePage {
  std::string Name;
  std::vector<const TClassInfo*> Classes;
};
void RegisterComponents(const std::string& page, std::initializer_list<const TClassInfo*> classes);
const std::vector<TPalettePage>& ComponentPalette();

}  // namespace vcl
