// The form loader under libFuzzer: any stream that reads is loaded into
// components of the registered classes (the library's form, the panel and the
// program's main form), in design state as a form designer or `glpanel-formconv
// check` loads it, so that class lookup, every property setter, event binding
// and nesting see hostile values. A load either succeeds or is refused with
// vcl::Exception; the loaded tree is then destroyed.
#include <cstdint>
#include <memory>
#include <span>

#include "FormReader.h"
#include "FormStream.h"
#include "Forms.h"
#include "GLPanel.h"
#include "TypInfo.h"
#include "Unit1.h"

namespace {

bool RegisterKnownClasses() {
  vcl::RegisterClass(vcl::TForm::StaticClassInfo());
  Register();
  vcl::RegisterClass(TForm1::StaticClassInfo());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = RegisterKnownClasses();
  (void)registered;
  vcl::TStreamObject form;
  try {
    form = vcl::ReadForm(std::span<const std::uint8_t>(data, size));
  } catch (const vcl::EFormStreamError&) {
    return 0;
  }
  // The root's class as the stream names it, when it is a form; else a plain form.
  const vcl::TClassInfo* rootClass = vcl::FindClass(form.ClassName);
  if (!rootClass || !rootClass->Create || !rootClass->InheritsFrom(vcl::TForm::StaticClassInfo()))
    rootClass = &vcl::TForm::StaticClassInfo();
  std::unique_ptr<vcl::TComponent> root(rootClass->Create(nullptr));
  root->SetDesigning(true);
  try {
    vcl::LoadForm(*root, form);
  } catch (const vcl::Exception&) {
  }
  return 0;
}
