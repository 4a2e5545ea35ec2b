/*
 * Builds a form's components from a stream tree and sets their properties. The loader handles the
 * root first, then goes through the children depth first: each is created, named, given its
 * parent, stored in the root's field of the same name and given its properties before its own
 * children follow. The Loaded calls wait until the whole tree stands. A property that fails is
 * reported as an EFormLoadError with its place, which a table of byte offsets and lines can turn
 * into a line of the form file.
 */
#include "FormReader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "TypInfo.h"

namespace vcl {

namespace {

// A stream value as the property setters take it. Lists, binary data and
// collections have no property of ours to go to.
TValue ToPropertyValue(const TStreamValue& v) {
  switch (v.Type()) {
    case TValueType::Int8:
    case TValueType::Int16:
    case TValueType::Int32:
    case TValueType::Int64: return v.Integer();
    case TValueType::False: return false;
    case TValueType::True: return true;
    case TValueType::String:
    case TValueType::LString:
    case TValueType::WString:
    case TValueType::Utf8String: return std::string(v.Text());
    case TValueType::Ident: return TIdent{std::string(v.Text())};
    case TValueType::Set: return TSetValue(v.Elements());
    case TValueType::Extended:
    case TValueType::Single:
    case TValueType::Double:
    case TValueType::Date:
      // Checked first: narrowing a larger extended value traps under the
      // program's control word.
      if (!std::isfinite(v.Float()) || std::fabs(v.Float()) > std::numeric_limits<double>::max())
        throw Exception("a number out of range");
      return static_cast<double>(v.Float());
    // Currency arrives as an integer counting ten-thousandths: 12500 becomes 1.25.
    case TValueType::Currency: return static_cast<double>(v.Integer()) / 10000;
    case TValueType::Nil: return std::monostate{};
    default: throw Exception("a value of a kind no property takes");
  }
}

// "a TMouseEvent (Sender, Button, Shift, X, Y)" for an event type the class
// library names; the C++ type otherwise, the method's own where it is known.
std::string SignatureDescription(const std::type_info* eventType, const std::type_info* signature) {
  if (!eventType) return signature ? TypeSpelling(*signature) : "a method of unknown type";
  const std::string described = EventTypeDescription(*eventType);
  // A description equal to the plain spelling means the library has no name for the event type, so
  // the method's own signature, where known, says more.
  if (described != TypeSpelling(*eventType)) return "a " + described;
  return signature ? TypeSpelling(*signature) : described;
}

// Serves a single Load, since the list of loaded components is never cleared. It holds the root by
// reference and the source by pointer, so both must outlive it.
class FormLoader {
 public:
  FormLoader(TComponent& root, TMethodBinding methods, const TFormSource* source = nullptr)
      : root_(root), methods_(methods), source_(source) {}

  void Load(const TStreamObject& stream) {
    // An unnamed stream leaves the root the name it already has.
    if (!stream.Name.empty()) root_.SetName(stream.Name);
    root_.BeginLoading();
    loaded_.push_back(&root_);
    ApplyProperties(root_, stream);
    for (const auto& child : stream.Children) LoadChild(child, &root_);
    // Runs in creation order, the root first and a parent before its children. If an earlier step
    // throws, no component gets its Loaded call.
    for (TComponent* component : loaded_) component->Loaded();
  }

 private:
  [[noreturn]] void Fail(const TStreamPosition& at, const std::string& object,
                         const std::string& property, const std::string& what) const {
    std::string subject = object.empty() ? "(unnamed)" : object;
    if (!property.empty()) subject += "." + property;
    throw EFormLoadError(Where(at) + ": " + subject + ": " + what);
  }

  // "Unit1.dfm:12" for a stream built from a form file whose lines were
  // kept; else the stream's own line or byte offset.
  std::string Where(const TStreamPosition& at) const {
    if (!source_ || at.InText || source_->Lines.empty()) return at.Describe();
    // Finds the last entry at or before the offset, which needs the lines sorted by offset. With
    // entries at 10, 40 and 90, offset 50 stops at 90 and steps back to 40, whose line is
    // reported. An offset below 10 has no entry and falls back to the stream's own description.
    const auto after = std::upper_bound(source_->Lines.begin(), source_->Lines.end(), at.Value,
                                        [](std::size_t offset, const TFormSourceLine& entry) { return offset < entry.Offset; });
    if (after == source_->Lines.begin()) return at.Describe();
    return source_->File + ":" + std::to_string(std::prev(after)->Line);
  }

  // The class of a child: the type of a published field of the root that has
  // that class name, or a registered class.
  const TClassInfo* ClassFor(const TStreamObject& child) const {
    // Goes from the root's own class up through its ancestors, so a class used as a field type
    // needs no registration; the registry is asked last.
    for (const TClassInfo* info = &root_.ClassInfo(); info; info = info->Parent)
      for (const TFieldInfo& field : info->Fields)
        if (field.Type().Name == child.ClassName) return &field.Type();
    return FindClass(child.ClassName);
  }

  void LoadChild(const TStreamObject& stream, TComponent* parent) {
    const TClassInfo* info = ClassFor(stream);
    if (!info)
      Fail(stream.Position, stream.Name, "",
           "class " + stream.ClassName + " not found; make it known with vcl::RegisterClass(" + stream.ClassName +
               "::StaticClassInfo()) before the form loads");
    if (!info->Create) Fail(stream.Position, stream.Name, "", "class " + stream.ClassName + " cannot be created");
    // Only named components must be unique; any number may be unnamed.
    if (!stream.Name.empty() && root_.FindComponent(stream.Name))
      Fail(stream.Position, stream.Name, "", "a component named " + stream.Name + " already exists");

    // The root is passed as owner at every depth, while the parent set below follows the nesting
    // of the stream.
    TComponent* component = info->Create(&root_);
    if (root_.HasState(csDesigning)) component->SetDesigning(true);  // before any window exists
    component->SetName(stream.Name);
    // Comes before the parent and the properties are set, so that code which holds back during
    // loading, such as size negotiation or the start of a timer, sees the loading state.
    component->BeginLoading();
    loaded_.push_back(component);
    try {
      component->SetParentComponent(parent);
    } catch (const Exception& error) {
      Fail(stream.Position, stream.Name, "", error.Message());
    }
    if (const TFieldInfo* field = root_.ClassInfo().FindField(stream.Name)) {
      // Checked before the store, because the field is a typed pointer: a TTimer field must not
      // receive a panel.
      if (!component->InheritsFrom(field->Type()))
        Fail(stream.Position, stream.Name, "",
             "class " + stream.ClassName + " does not fit the field's type " + field->Type().Name);
      field->Set(root_, component);
    }
    ApplyProperties(*component, stream);
    for (const auto& child : stream.Children) LoadChild(child, component);
  }

  void ApplyProperties(TComponent& component, const TStreamObject& stream) {
    for (const auto& property : stream.Properties) {
      try {
        ApplyProperty(component, property);
      } catch (const EFormLoadError&) {
        // Already carries its place, so it passes unchanged instead of getting a second one in
        // front.
        throw;
      } catch (const Exception& error) {
        Fail(property.Position, stream.Name, property.Name, error.Message());
      }
    }
  }

  void ApplyProperty(TComponent& component, const TStreamProperty& property) {
    // "Font.Height": walk through the object-valued properties.
    TObject* target = &component;
    std::string rest = property.Name;
    // Each pass takes one name off the front and moves the target to that object. For "A.B.C" the
    // passes take "A" and then "B", leaving "C" to be looked up on the object reached. A name
    // without a dot skips the loop and stays with the component.
    for (std::size_t dot; (dot = rest.find('.')) != std::string::npos;) {
      const std::string head = rest.substr(0, dot);
      const TPropInfo* info = target->ClassInfo().FindProperty(head);
      if (!info || info->Kind != TPropKind::Class || !info->GetObject)
        throw Exception("no object property " + head);
      target = info->GetObject(*target);
      rest = rest.substr(dot + 1);
    }
    const TPropInfo* info = target->ClassInfo().FindProperty(rest);
    if (!info) throw Exception("no such property");
    switch (info->Kind) {
      case TPropKind::Event:
      case TPropKind::OtherEvent: {
        // Nil clears the handler, even when only names are being checked.
        if (property.Value.Type() == TValueType::Nil) {
          info->SetEvent(*target, TMethod{});
          return;
        }
        if (property.Value.Type() != TValueType::Ident)
          throw Exception(std::string("expected the name of a method, not ") + KindOf(ToPropertyValue(property.Value)));
        // In this mode the event must exist and its value must be an identifier, but the method is
        // neither looked up nor bound.
        if (methods_ == TMethodBinding::NamesOnly) return;
        const std::string name(property.Value.Text());
        // Handlers are methods of the root's class, even for an event of a deeply nested
        // component; the root is therefore the object bound below.
        const TMethodInfo* method = root_.ClassInfo().FindMethod(name);
        if (!method) throw Exception("the form " + root_.ClassName() + " has no method " + name);
        // Compares the types themselves, not the pointers to them, as one type may have several
        // type_info objects. An unknown type on either side is refused, since the event would call
        // the code with its own parameters.
        if (!method->EventType || !info->EventType || *method->EventType != *info->EventType)
          throw Exception("the method " + name + " is " + SignatureDescription(method->EventType, method->Signature) +
                          ", the event needs " + SignatureDescription(info->EventType, nullptr));
        info->SetEvent(*target, TMethod{&root_, method->Code, method->EventType});
        return;
      }
      case TPropKind::Class:
        // "Font" alone ends here; a value can only go to a member, as in "Font.Height".
        throw Exception("an object property takes no value of its own");
      default:
        if (!info->Set) throw Exception("the property is read-only");
        info->Set(*target, ToPropertyValue(property.Value));
    }
  }

  TComponent& root_;
  const TMethodBinding methods_;
  const TFormSource* const source_;
  std::vector<TComponent*> loaded_;
};

// Pairs each object and property of the text tree (lines) with the same one
// of the tree read back from its binary encoding (byte offsets): the two
// trees have the same shape, and the binary one is in stream order.
void CollectSourceLines(const TStreamObject& text, const TStreamObject& binary, std::vector<TFormSourceLine>& lines) {
  auto add = [&](const TStreamPosition& line, const TStreamPosition& offset) {
    lines.push_back({static_cast<std::uint32_t>(offset.Value), static_cast<std::uint32_t>(line.Value)});
  };
  // Added before the properties and children, which keeps the offsets ascending for the binary
  // search in Where.
  add(text.Position, binary.Position);
  for (std::size_t i = 0; i < text.Properties.size(); ++i) add(text.Properties[i].Position, binary.Properties[i].Position);
  for (std::size_t i = 0; i < text.Children.size(); ++i) CollectSourceLines(text.Children[i], binary.Children[i], lines);
}

}  // namespace

std::vector<TFormSourceLine> BinarySourceLines(const TStreamObject& textForm) {
  std::vector<TFormSourceLine> lines;
  // The text tree knows only lines, so it is encoded and read back to learn the byte offset of
  // each object and property.
  CollectSourceLines(textForm, ReadBinaryForm(WriteBinaryForm(textForm)), lines);
  return lines;
}

void LoadForm(TComponent& root, const TStreamObject& stream, TMethodBinding methods) {
  // Without a source, errors give the position as the stream itself describes it.
  FormLoader(root, methods).Load(stream);
}

void LoadForm(TComponent& root, const TStreamObject& stream, const TFormSource& source) {
  FormLoader(root, TMethodBinding::Bind, &source).Load(stream);
}

// The parsed tree is a temporary that lives until the load returns.
void LoadForm(TComponent& root, std::span<const std::uint8_t> bytes) { LoadForm(root, ReadForm(bytes)); }

}  // namespace vcl
