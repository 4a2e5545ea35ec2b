// Loading a form: turns a form stream into components.
//
// The root object's properties go to the form itself. Each child object is
// created by class name — first as the type of the root's published field of
// the child's name, then from the class registry — with the root as owner and
// its parent object as parent, and is stored in that field. Properties are
// applied in stream order ("Font.Height" reaches into the form's Font); an
// event property binds the event to the root's published method of that name.
//
// A bad form raises EFormLoadError naming the object, the property and where
// in the stream the fault is; what was created so far stays owned by the root.
#pragma once

#include <span>
#include <string>

#include "Classes.h"
#include "FormStream.h"

namespace vcl {

class TForm;

class EFormLoadError : public Exception {
 public:
  using Exception::Exception;
};

// A root in design state (SetDesigning(true) before loading) passes that state
// to every component the form creates.
//
// Loads an already read stream into root (whose class the stream's root object names).
void LoadForm(TComponent& root, const TStreamObject& stream);
// Reads either encoding and loads it.
void LoadForm(TComponent& root, std::span<const std::uint8_t> bytes);
// Loads the form resource named after the form's class, upper-cased ("TFORM1").
void LoadFormResource(TForm& form);

}  // namespace vcl
