// The root of the class library: TObject with its class information, the
// notification event, and the Exception class.
//
// Class information is table-driven: each class declares its published
// properties and methods in one place, next to its definition (see
// TClassInfoBuilder), and the form streams, the designer palette and the
// loader work from those tables alone.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

namespace vcl {

class TObject;
class TComponent;
struct TClassInfo;

// ---------------------------------------------------------------------------
// Exceptions

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Stands for an exception of a type outside std::exception where one is
// shown: it has no text of its own to show.
class EUnknownException : public Exception {
 public:
  EUnknownException() : Exception("unknown exception") {}
};

// The silent exception: message handling drops it without telling the user.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

// ---------------------------------------------------------------------------
// Events

// A method bound to an object: Code(Data, sender, args...). It counts as
// assigned when its method part is set. Each argument list is one event
// type; TNotifyEvent takes the sender alone.
template <class... Args>
struct TEvent {
  using Method = void (*)(TObject* self, TObject* sender, Args... args);

  TObject* Data = nullptr;
  Method Code = nullptr;

  explicit operator bool() const { return Code != nullptr; }
  void operator()(TObject* sender, Args... args) const { Code(Data, sender, args...); }

  // TNotifyEvent::Bind<&TForm1::GLPanel1Render>(form)
  template <auto MemberFunction, class C>
  static TEvent Bind(C* object);
};

// A character of typed text: one UTF-16 code unit, as WM_CHAR carries it. A
// character beyond the BMP comes as two, a surrogate pair, high half first.
using WideChar = char16_t;

// Calls a bound method: the event type it binds to, and the call.
template <class C, auto MemberFunction, class... Args>
struct MethodCaller {
  using Event = TEvent<Args...>;
  static void Call(TObject* self, TObject* sender, Args... args) {
    (static_cast<C*>(self)->*MemberFunction)(sender, args...);
  }
};
// A key-press handler written for single-byte characters (char&) still
// binds to OnKeyPress: it sees the characters up to U+00FF, as it did when
// the event carried char, and is not called for the others.
template <class C, auto MemberFunction>
struct MethodCaller<C, MemberFunction, char&> {
  using Event = TEvent<WideChar&>;
  static void Call(TObject* self, TObject* sender, WideChar& key) {
    if (key > 0xFF) return;
    char narrow = static_cast<char>(key);
    (static_cast<C*>(self)->*MemberFunction)(sender, narrow);
    key = static_cast<unsigned char>(narrow);
  }
};

template <auto MemberFunction>
struct MethodThunk;
template <class C, class... Args, void (C::*MemberFunction)(TObject*, Args...)>
struct MethodThunk<MemberFunction> : MethodCaller<C, MemberFunction, Args...> {};

template <class... Args>
template <auto MemberFunction, class C>
TEvent<Args...> TEvent<Args...>::Bind(C* object) {
  static_assert(std::is_same_v<typename MethodThunk<MemberFunction>::Event, TEvent>,
                "the method does not have the event's parameters");
  return TEvent{object, &MethodThunk<MemberFunction>::Call};
}

// The shift state of an input event: modifier keys and mouse buttons down.
enum TShiftStateFlag : unsigned {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
  ssDouble = 1u << 6,
};
using TShiftState = unsigned;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

struct TPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TPoint&) const = default;
};

using TNotifyEvent = TEvent<>;
// Sender, Button, Shift, X, Y (client coordinates of the sender)
using TMouseEvent = TEvent<TMouseButton, TShiftState, int, int>;
// Sender, Shift, X, Y
using TMouseMoveEvent = TEvent<TShiftState, int, int>;
// Sender, Key (a virtual key; set it to 0 to swallow the key), Shift
using TKeyEvent = TEvent<unsigned short&, TShiftState>;
// Sender, Key (the character typed, one UTF-16 code unit; set it to 0 to swallow it)
using TKeyPressEvent = TEvent<WideChar&>;
// Sender, Shift, WheelDelta (multiples of 120), MousePos (screen), Handled
using TMouseWheelEvent = TEvent<TShiftState, int, TPoint, bool&>;
// Sender, MousePos (client; -1, -1 from the keyboard), Handled
using TContextPopupEvent = TEvent<TPoint, bool&>;
// Sender, NewWidth, NewHeight, Resize (false refuses the new size)
using TCanResizeEvent = TEvent<int&, int&, bool&>;
// Sender, MinWidth, MinHeight, MaxWidth, MaxHeight (0: no limit)
using TConstrainedResizeEvent = TEvent<int&, int&, int&, int&>;
// Sender, Done (false: call again while the queue stays empty)
using TIdleEvent = TEvent<bool&>;
// Sender, CanClose (false keeps the form open). The same parameters as
// TIdleEvent's, so a method fits either.
using TCloseQueryEvent = TEvent<bool&>;

// What a form does once its OnClose has run: nothing, hide, free itself
// (after the handler that closed it has returned), or minimize. Closing the
// main form ends the application whatever the action, unless it is caNone.
enum TCloseAction { caNone, caHide, caFree, caMinimize };
// Sender, Action (caHide on entry)
using TCloseEvent = TEvent<TCloseAction&>;

// An event of any type, as the published surface passes it around: the
// bound object, the method, and which event type the method has.
struct TMethod {
  using AnyCode = void (*)();
  TObject* Data = nullptr;
  AnyCode Code = nullptr;
  const std::type_info* Type = nullptr;  // typeid of the TEvent<...>

  explicit operator bool() const { return Code != nullptr; }
  template <class E>
  static TMethod From(const E& event) {
    return TMethod{event.Data, reinterpret_cast<AnyCode>(event.Code), &typeid(E)};
  }
  // The event, or an unassigned one when the method is of another type.
  template <class E>
  E As() const {
    if (!Code || !Type || *Type != typeid(E)) return E{};
    return E{Data, reinterpret_cast<typename E::Method>(Code)};
  }
};

// How an event type reads in messages: "TMouseEvent (Sender, Button, Shift, X, Y)";
// a type the class library does not name reads as its C++ type.
std::string EventTypeDescription(const std::type_info& type);
// A type as the compiler spells it: "void (TForm1::*)(vcl::TObject*, int)".
std::string TypeSpelling(const std::type_info& type);

// ---------------------------------------------------------------------------
// Published surface

// The kind of a published entry, as a form stream and a designer see it.
enum class TPropKind {
  Integer,
  Boolean,
  String,
  Enumeration,  // an identifier out of a fixed list (alignment, help type, ...)
  Set,          // a set of identifiers (anchors, font style)
  Color,        // an integer or a colour name
  Cursor,       // an integer or a cursor name
  Class,        // an object whose own properties are stored as "Name.Sub"
  Event,        // a notification event: stored as the bound method's name
  OtherEvent,   // an event of another signature
  Reference,    // another component, stored by name (or nil)
};

// A property's value in transit between an object and a stream.
struct TIdent {
  std::string Name;
  bool operator==(const TIdent&) const = default;
};
using TSetValue = std::vector<std::string>;
using TValue = std::variant<std::monostate, std::int64_t, bool, std::string, TIdent, TSetValue, double>;

struct TPropInfo {
  int Index = 0;                       // position in the published surface
  std::string Name;
  TPropKind Kind = TPropKind::Integer;
  std::string KindName;                // as a designer names it: "int", "anchor set", ...
  std::string DeclaredBy;              // the class that publishes it
  std::function<TValue(const TObject&)> Get;
  std::function<void(TObject&, const TValue&)> Set;  // throws Exception on a value of the wrong kind
  std::optional<TValue> Default;       // not written while the property holds it
  std::function<bool(const TObject&)> Stored;  // null: always stored (subject to Default)
  std::string StorageRule;             // what Stored leaves out, in words; empty when nothing
  std::vector<std::string> Identifiers;  // the names an Enumeration or Set property takes
  // Class properties only: the object whose properties are stored as "Name.Sub".
  std::function<TObject*(TObject&)> GetObject;
  // Events only: the event's type, and reading and binding it. SetEvent
  // takes a method of that type or an unassigned one.
  const std::type_info* EventType = nullptr;
  std::function<TMethod(const TObject&)> GetEvent;
  std::function<void(TObject&, TMethod)> SetEvent;
};

struct TMethodInfo {
  std::string Name;
  TMethod::AnyCode Code = nullptr;
  const std::type_info* EventType = nullptr;  // the event type the method fits
  const std::type_info* Signature = nullptr;  // the member function's own type
};

// A published field: the form loader stores the component of that name in it.
struct TFieldInfo {
  std::string Name;
  const TClassInfo& (*Type)() = nullptr;
  std::function<void(TObject&, TComponent*)> Set;
};

struct TClassInfo {
  std::string Name;
  const TClassInfo* Parent = nullptr;
  // The virtual constructor; null for classes that cannot be created by name.
  TComponent* (*Create)(TComponent* owner) = nullptr;
  std::vector<TPropInfo> Properties;  // the whole published surface, in index order
  std::vector<TMethodInfo> Methods;   // this class's published methods, in table order
  std::vector<TFieldInfo> Fields;     // this class's published fields

  bool InheritsFrom(const TClassInfo& other) const;
  const TPropInfo* FindProperty(const std::string& name) const;
  const TMethodInfo* FindMethod(const std::string& name) const;  // also in parents
  const TMethodInfo* FindMethodByCode(TMethod::AnyCode code) const;
  const TFieldInfo* FindField(const std::string& name) const;  // also in parents
};

// ---------------------------------------------------------------------------

class TObject {
 public:
  virtual ~TObject() = default;

  static const TClassInfo& StaticClassInfo();
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
  const std::string& ClassName() const { return ClassInfo().Name; }
  bool InheritsFrom(const TClassInfo& other) const { return ClassInfo().InheritsFrom(other); }

  // Hands a message record to its handler; what no class handles goes to
  // DefaultHandler.
  virtual void Dispatch(void* message) { DefaultHandler(message); }
  virtual void DefaultHandler(void* message) { (void)message; }
};

// The build's check of a form file against its form class (FormNames.h).
template <class Form>
struct TFormNames;

// Declares a class's information in its definition; the .cpp defines
// StaticClassInfo() with a TClassInfoBuilder. The build's form check may
// name the class's handlers and fields whatever their access.
#define VCL_CLASS_INFO()                      \
  template <class>                            \
  friend struct ::vcl::TFormNames;            \
                                              \
 public:                                      \
  static const ::vcl::TClassInfo& StaticClassInfo(); \
  const ::vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

}  // namespace vcl
