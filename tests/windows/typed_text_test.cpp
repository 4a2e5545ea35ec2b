// Typed text on the real USER: the characters its WM_CHAR carries, beyond the
// ANSI code page and beyond the BMP, reach the class library's OnKeyPress as
// the same UTF-16 code units.
#include <gtest/gtest.h>

#include <string>

#include "Mesh.h"
#include "Unit1.h"

namespace {

struct TTypedUnits : vcl::TObject {
  std::u16string units;
  void KeyPress(vcl::TObject*, vcl::WideChar& key) { units.push_back(key); }
};

TEST(TypedText, OnKeyPressGetsTheUtf16CodeUnitsOfWmChar) {
  const TMeshModel model = BuiltinMesh();
  TTypedUnits typed;
  {
    vcl::TApplication application(nullptr);
    vcl::Application = &application;
    application.Initialize();
    application.CreateForm(Form1);
    Form1->SetModel(&model);
    Form1->Show();
    Form1->OnKeyPress = vcl::TKeyPressEvent::Bind<&TTypedUnits::KeyPress>(&typed);
    // Greek alpha with tonos, U+1F596 as its surrogate pair, e acute.
    for (WPARAM unit : {0x03AC, 0xD83D, 0xDD96, 0x00E9}) PostMessageW(Form1->Handle(), WM_CHAR, unit, 1);
    application.ProcessMessages();
    Form1 = nullptr;
  }
  vcl::Application = nullptr;
  EXPECT_EQ(typed.units, std::u16string(u"\u03AC\U0001F596\u00E9"));
}

}  // namespace
