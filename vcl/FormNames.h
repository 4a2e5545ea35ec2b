// What the build checks of a form file against its form class: the sources
// glpanel-formconv generates (the "names" command, run by glpanel_add_form)
// use these to have the compiler reject, at the form file's line, a handler
// the class does not have or whose parameters are not the event's, and a
// field of the component's name that cannot hold a component.
//
// The generated source specializes TFormNames for the form class; the class's
// VCL_CLASS_INFO() makes every TFormNames a friend, so that handlers and
// fields may be private.
#pragma once

#include <type_traits>

#include "Classes.h"

namespace vcl {

// A field of the form class that the loader can store a component in.
template <class Member>
inline constexpr bool IsComponentField = false;
template <class C, class F>
inline constexpr bool IsComponentField<C* F::*> = std::is_base_of_v<TComponent, C>;

// The event a method can handle (void when it can handle none).
template <class Method>
struct THandlerEvent {
  using Event = void;
};
template <class C, class... Args>
struct THandlerEvent<void (C::*)(TObject*, Args...)> {
  using Event = TEvent<Args...>;
};
template <class Method>
using HandlerEvent = typename THandlerEvent<Method>::Event;

}  // namespace vcl
