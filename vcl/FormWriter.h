// Writing a form: a component tree back into the neutral stream tree, from
// which FormStream.h makes either encoding.
//
// Properties are written in index order. A property that holds its default is
// left out, and so is one its storage rule leaves out; an object-valued
// property writes its own properties as "Name.Sub". Events are written as the
// names of the root's published methods they are bound to.
#pragma once

#include "Classes.h"
#include "FormStream.h"

namespace vcl {

TStreamObject WriteForm(TComponent& root);

}  // namespace vcl
