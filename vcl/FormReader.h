// Loading a form: turns a form stream into components.
//
// The root object's properties go to the form itself. Each child object is
// created by class name — first as the type of the root's published field of
// the child's name, then from the class registry — with the root as owner and
// its parent object as parent, and is stored in that field. Properties are
// applied in stream order ("Font.Height" reaches into the form's Font); an
// event property binds the event to the root's published method of that name.
//
// A child with no published field of its name is created all the same,
// owned by the root and found by name (FindComponent).
//
// A bad form raises EFormLoadError naming the object, the property and where
// in the stream the fault is: the line of a text form, the byte offset of a
// binary one, or, for a binary stream built from a form file whose source
// lines were kept (Resources.h), that file and line ("Unit1.dfm:12"). What
// was created so far stays owned by the root.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "Classes.h"
#include "FormStream.h"
#include "Resources.h"

namespace vcl {

class EFormLoadError : public Exception {
 public:
  using Exception::Exception;
};

// How event properties find their methods.
enum class TMethodBinding {
  // Bind each event to the root's published method of that name; a name the
  // root has no method for is an error.
  Bind,
  // Check only that the value names a method, and leave the event unbound:
  // for a root that stands in for a form class the loader does not have (a
  // tool checking other programs' forms).
  NamesOnly,
};

// A root in design state (SetDesigning(true) before loading) passes that state
// to every component the form creates.
//
// Loads an already read stream into root (whose class the stream's root object names).
void LoadForm(TComponent& root, const TStreamObject& stream, TMethodBinding methods = TMethodBinding::Bind);
// The same for a binary stream built from a form file: errors name the file and line.
void LoadForm(TComponent& root, const TStreamObject& stream, const TFormSource& source);
// Where each object and property of a text form's binary encoding starts,
// and the line it came from: the table a form built into a program keeps.
std::vector<TFormSourceLine> BinarySourceLines(const TStreamObject& textForm);

// Reads either encoding and loads it.
void LoadForm(TComponent& root, std::span<const std::uint8_t> bytes);

}  // namespace vcl
