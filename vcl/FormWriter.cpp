/*
 * Walks a component tree by way of each class's property table and builds a stream object for
 * every component it reaches, properties first and then children. Values are read through the
 * table's getters and turned into stream values, while events are traced back to method names in
 * the root's class. The root therefore stays at hand through the whole recursion, and an event
 * that cannot be named ends the write with an exception.
 */
#include "FormWriter.h"

#include "TypInfo.h"

namespace vcl {

namespace {

TStreamValue ToStreamValue(const TValue& value) {
  struct Visitor {
    TStreamValue operator()(std::monostate) const { return TStreamValue(TValueType::Nil); }
    TStreamValue operator()(std::int64_t n) const { return TStreamValue::OfInteger(n); }
    TStreamValue operator()(bool b) const { return TStreamValue::OfBoolean(b); }
    TStreamValue operator()(const std::string& s) const { return TStreamValue::OfString(s); }
    TStreamValue operator()(const TIdent& i) const { return TStreamValue::OfIdent(i.Name); }
    TStreamValue operator()(const TSetValue& s) const { return TStreamValue::OfSet(s); }
    TStreamValue operator()(double d) const { return TStreamValue::OfDouble(d); }
  };
  return std::visit(Visitor{}, value);
}

class FormWriter {
 public:
  explicit FormWriter(TComponent& root) : root_(root) {}

  TStreamObject Object(TComponent& component) {
    TStreamObject o;
    o.ClassName = component.ClassName();
    o.Name = component.GetName();
    Properties(component, component.GetName(), "", o.Properties);
    // The root goes along with every call, not the direct parent.
    component.GetChildren([&](TComponent* child) { o.Children.push_back(Object(*child)); }, &root_);
    return o;
  }

 private:

  void Properties(TObject& object, const std::string& objectName, const std::string& prefix,
                  std::vector<TStreamProperty>& out) {
    for (const TPropInfo& p : object.ClassInfo().Properties) {
      if (p.Stored && !p.Stored(object)) continue;
      switch (p.Kind) {
        case TPropKind::Class:
          // The prefix grows with each level: Height inside Font is written as "Font.Height", into
          // the same flat list.
          if (p.GetObject) Properties(*p.GetObject(object), objectName, prefix + p.Name + ".", out);
          break;
        case TPropKind::Event:
        case TPropKind::OtherEvent: {
          const TMethod event = p.GetEvent(object);
          if (!event) break;
          const TMethodInfo* method = root_.ClassInfo().FindMethodByCode(event.Code);
          // A method name stands for a method of the root itself, so the code must be published
          // and the event's object must be the root. Another instance of the same class is
          // refused.
          if (!method || event.Data != &root_)
            throw Exception(objectName + "." + prefix + p.Name +
                            ": bound to a method that is not a published method of " + root_.ClassName());
          out.push_back({prefix + p.Name, TStreamValue::OfIdent(method->Name), {}});
          break;
        }
        default: {
          if (!p.Get) break;
          const TValue value = p.Get(object);
          // A property without a default is written whatever its value.
          if (p.Default && SameValue(value, *p.Default)) break;
          out.push_back({prefix + p.Name, ToStreamValue(value), {}});
        }
      }
    }
  }

  TComponent& root_;
};

}  // namespace

TStreamObject WriteForm(TComponent& root) { return FormWriter(root).Object(root); }

}  // namespace vcl
