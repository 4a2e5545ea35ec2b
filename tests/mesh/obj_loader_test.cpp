// The OBJ loader: the models that snippets give, the messages for bad input,
// lines and continuations that straddle the loader's blocks, correctly rounded
// coordinates, and file errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ObjLoader.h"

namespace {

namespace fs = std::filesystem;

using Numbers = std::vector<std::int32_t>;

// A triangle as plain vectors, so that gtest can compare and print whole lists. In the expected
// values vertex numbers count from 0, while texture and normal numbers count from 1 and 0 stands
// for a corner that has none.
struct Triangle {
  Numbers Vertices, TexCoords, Normals;
  bool operator==(const Triangle&) const = default;
};

// One group by value: its name and the numbers of its triangles, which are positions in the
// model's triangle order, as TrianglesOf lists it.
struct Group {
  std::string Name;
  Numbers Triangles;
  bool operator==(const Group&) const = default;
};

// Copies the triangles out in model order, so the result stays valid after the model is gone and
// may be taken from a temporary.
std::vector<Triangle> TrianglesOf(const TMeshModel& model) {
  std::vector<Triangle> triangles;
  for (const TMeshTriangle& t : model.Triangles) {
    triangles.push_back({{t.Vertices[0], t.Vertices[1], t.Vertices[2]},
                         {t.TexCoords[0], t.TexCoords[1], t.TexCoords[2]},
                         {t.Normals[0], t.Normals[1], t.Normals[2]}});
  }
  return triangles;
}

// Walks the linked list from model.Groups to the null Next and copies each name and triangle
// range. The copies outlive the model, so calls such as GroupsOf(LoadObj(...)) are fine.
std::vector<Group> GroupsOf(const TMeshModel& model) {
  std::vector<Group> groups;
  std::int32_t expectedNumber = 0;
  for (const TMeshGroup* g = model.Groups; g != nullptr; g = g->Next) {
    // Group numbers must run 0, 1, 2 in list order. The check sits in the helper, so every test
    // that compares groups makes it, and as an EXPECT it lets the walk go on after a mismatch.
    EXPECT_EQ(g->Number, expectedNumber++);
    groups.push_back({g->Name, Numbers(g->Triangles, g->Triangles + g->TriangleCount)});
  }
  return groups;
}

// Turns a load into a string: the message of a MeshLoadError, or "(loaded)" when none was thrown.
// Another kind of exception is not caught here and fails the calling test.
std::string ErrorOf(std::string_view text, const ObjLoadOptions& options = {}) {
  try {
    LoadObj(text, "m.obj", options);
  } catch (const MeshLoadError& error) {
    return error.what();
  }
  return "(loaded)";
}

// The file's coordinates, and every group of the file that has triangles.
TMeshModel Unfitted(std::string_view text, std::size_t blockSize = std::size_t{1} << 20) {
  ObjLoadOptions options;
  // Without the fit, the positions can be compared with the numbers written in the text.
  options.FitToScene = false;
  options.BlockSize = blockSize;
  // With a minimum of 1 a group is full after its first file group that has triangles, so no two
  // groups of the file are gathered into one.
  options.MinGroupTriangles = 1;
  return LoadObj(text, "m.obj", options);
}

// Three vertices and the other elements that the snippets below refer to.
constexpr const char* kTriangleVertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// ---------------------------------------------------------------------------
// Snippets and their models

struct ModelCase {
  // Shown through SCOPED_TRACE when the case fails; it takes no part in the comparison.
  const char* What;
  std::string Text;
  std::vector<Triangle> Triangles;
  std::vector<Group> Groups;
};

std::vector<ModelCase> ModelCases() {
  // Five vertices despite the name: the first four are the corners of a square, and the fifth is
  // what the pentagon and the faces that use index 5 refer to.
  const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 0\n";
  // Adds three texture coordinates and two normals, so in texts built on this the valid texture
  // numbers are 1 to 3 and the normal numbers 1 and 2.
  const std::string withExtras = quad + "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nvn 0 1 0\n";
  // Negative indices are resolved at the face's own line. In that case the first face sees 3
  // vertices, so -3 is vertex 0. After "v 5 5 5" and "vt 2 2" there are 4 vertices and 3 texture
  // coordinates, so -1/-1 is vertex 3 with texture number 3, and -4/-3 is vertex 0 with texture
  // number 1.
  return {
      {"plain triangle, OBJ 1 is vertex 0", std::string(kTriangleVertices) + "f 1 2 3\n",
       {{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}}},
       {{"default", {0}}}},
      {"the four corner forms; texture and normal numbers keep counting from 1",
       withExtras + "f 1/1 2/2 3/3\nf 1//2 2//1 3//2\nf 1/3/1 2/2/2 3/1/1\nf 1 2/1 3//2\n",
       {{{0, 1, 2}, {1, 2, 3}, {0, 0, 0}},
        {{0, 1, 2}, {0, 0, 0}, {2, 1, 2}},
        {{0, 1, 2}, {3, 2, 1}, {1, 2, 1}},
        {{0, 1, 2}, {0, 1, 0}, {0, 0, 2}}},
       {{"default", {0, 1, 2, 3}}}},
      {"a pentagon becomes a fan around its first corner", withExtras + "f 1/1/1 2/2/2 3/3/1 4/1/2 5/2/1\n",
       {{{0, 1, 2}, {1, 2, 3}, {1, 2, 1}}, {{0, 2, 3}, {1, 3, 1}, {1, 1, 2}}, {{0, 3, 4}, {1, 1, 2}, {1, 2, 1}}},
       {{"default", {0, 1, 2}}}},
      {"negative indices count back from the latest element of their kind",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\n"
       "f -3/-2/-1 -2/-1/-1 -1/-2/-1\nv 5 5 5\nvt 2 2\nf -1/-1 -2/-2 -4/-3\n",
       {{{0, 1, 2}, {1, 2, 1}, {1, 1, 1}}, {{3, 2, 0}, {3, 2, 1}, {0, 0, 0}}},
       {{"default", {0, 1}}}},
      {"groups in file order; repeated names stay apart; empty groups dropped",
       quad + "f 1 2 3\ng first\nf 1 3 4\no second  object \t\nf 1 2 4\nf 2 3 4\ng empty\ng first\nf 1 2 5\ng\nf 3 4 5\n",
       {{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}},
        {{0, 2, 3}, {0, 0, 0}, {0, 0, 0}},
        {{0, 1, 3}, {0, 0, 0}, {0, 0, 0}},
        {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}},
        {{0, 1, 4}, {0, 0, 0}, {0, 0, 0}},
        {{2, 3, 4}, {0, 0, 0}, {0, 0, 0}}},
       {{"default", {0}}, {"first", {1}}, {"second  object", {2, 3}}, {"first", {4}}, {"default", {5}}}},
      {"no default group when a group comes first", std::string("g only\n") + kTriangleVertices + "f 1 2 3\n",
       {{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}}},
       {{"only", {0}}}},
      {"ignored statements, w, vertex colours, trailing comments",
       "# header\nmtllib a.mtl\nv 0 0 0 1\nv 1 0 0 0.5 0.5 0.5\nv 0 1 0\nvp 0.5\nusemtl red\ns off\ns 1\n"
       "l 1 2\np 3\ncstype bezier\n\n   \n\tf 1 2 3 # a comment\nv 0 0 1 # a comment\nfoo f 1 2 3\n",
       {{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}}},
       {{"default", {0}}}},
      {"continuations act as a space, CR LF ends lines, a last line may lack its newline",
       "v 0 0 0\r\nv 1 \\\n0 0\nv 0 1 0\\\r\n\r\ng split\\\nname\r\nf 1\\\n 2 \\\r\n3\n# a comment \\\nf 1 2 3\nf 3 2 1",
       {{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}}, {{2, 1, 0}, {0, 0, 0}, {0, 0, 0}}},
       {{"split name", {0, 1}}}},
      {"a last line ending in a backslash", std::string(kTriangleVertices) + "f 1 2 3 \\",
       {{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}}},
       {{"default", {0}}}},
      // vt and vn lines are checked whole when they are plain; every other
      // shape of number, separator and line end is still accepted and counted.
      {"texture coordinates and normals of every shape are counted",
       std::string(kTriangleVertices) +
           "vt 0.25 -0.75\nvt .5 5. +1\nvt 1e-3\t-0E2\nvt 0.000000000000001 123456789012345\nvt 1\\\n 2\r\n"
           "vn -0 0 1\r\nvn 1 2 3 # x\nvn 1 2 3.5e+1\n"
           "f 1/5/3 2/4/2 3/1/1\n",
       {{{0, 1, 2}, {5, 4, 1}, {3, 2, 1}}},
       {{"default", {0}}}},
      {"indices of 1 to 10 digits, leading zeros and all",
       std::string(kTriangleVertices) + "f 3 03 003\nf 0003 00003 000003\nf 0000003 00000003 000000003\n"
                                        "f 0000000003 -1 -0000000001\nf 1 -000003 0002\n",
       {{{2, 2, 2}, {0, 0, 0}, {0, 0, 0}},
        {{2, 2, 2}, {0, 0, 0}, {0, 0, 0}},
        {{2, 2, 2}, {0, 0, 0}, {0, 0, 0}},
        {{2, 2, 2}, {0, 0, 0}, {0, 0, 0}},
        {{0, 0, 1}, {0, 0, 0}, {0, 0, 0}}},
       {{"default", {0, 1, 2, 3, 4}}}},
      // Editors that save UTF-8 may start the file with a byte-order mark.
      {"UTF-8 text with a byte-order mark", "\xEF\xBB\xBF" + std::string(kTriangleVertices) + "f 1 2 3\n",
       {{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}}},
       {{"default", {0}}}},
  };
}

// Compares complete lists, so a triangle or group too many fails as surely as a missing one.
// SCOPED_TRACE names the case, since all of them share the same two checks.
TEST(ObjLoaderModels, SnippetsGiveTheirModels) {
  for (const ModelCase& c : ModelCases()) {
    SCOPED_TRACE(c.What);
    const TMeshModel model = Unfitted(c.Text);
    EXPECT_EQ(TrianglesOf(model), c.Triangles);
    EXPECT_EQ(GroupsOf(model), c.Groups);
  }
}

// A group of the model gathers the file's groups that follow it until it
// holds MinGroupTriangles triangles, named after the first; empty groups of
// the file only pass their name on, and the triangles keep their order.
TEST(ObjLoaderModels, SmallGroupsGatherUntilAGroupHoldsEnoughTriangles) {
  // Seven triangles, numbered 0 to 6, in file groups of 1 (default), 1 (a), 0 (b), 2 (c), 1 (d), 2
  // (e) and 0 (f).
  const std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 0\n"
                           "f 1 2 3\ng a\nf 1 3 4\ng b\ng c\nf 1 2 4\nf 2 3 4\ng d\nf 1 2 5\n"
                           "g e\nf 3 4 5\nf 1 2 3\ng f\n";
  // With a minimum of 2, default takes in a's triangle and is full at 2; b is empty, so the next
  // group is named c and is full with its own 2; d has 1 and takes in both of e's, ending at 3. A
  // file group is thus never split to hit the minimum exactly. With 3, default grows 1, 2, 4 and
  // stops there.
  const struct {
    std::int32_t min;
    std::vector<Group> groups;
  } cases[] = {
      {1, {{"default", {0}}, {"a", {1}}, {"c", {2, 3}}, {"d", {4}}, {"e", {5, 6}}}},
      {2, {{"default", {0, 1}}, {"c", {2, 3}}, {"d", {4, 5, 6}}}},
      {3, {{"default", {0, 1, 2, 3}}, {"d", {4, 5, 6}}}},
      {1000, {{"default", {0, 1, 2, 3, 4, 5, 6}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.min);
    ObjLoadOptions options;
    options.MinGroupTriangles = c.min;
    // Blocks of 5 bytes are shorter than nearly every line of the text, so the group being
    // gathered has to survive many block changes. The 1 MiB block takes the whole text at once.
    for (std::size_t block : {std::size_t{5}, std::size_t{1} << 20}) {
      options.BlockSize = block;
      const TMeshModel model = LoadObj(text, "m.obj", options);
      // The fit is left at its default in these options, which does no harm: TrianglesOf looks at
      // index numbers and not at positions.
      EXPECT_EQ(TrianglesOf(model), TrianglesOf(Unfitted(text)));
      EXPECT_EQ(GroupsOf(model), c.groups);
    }
  }
  ObjLoadOptions gathering;
  gathering.MinGroupTriangles = 1000;
  // The groups before "first" have no triangles and so give no name, and "last" comes after the
  // only triangle. The one face may come from a single vertex used three times.
  EXPECT_EQ(GroupsOf(LoadObj("g only\ng\ng first\nv 0 0 0\nf 1 1 1\ng last\n", "m.obj", gathering)),
            (std::vector<Group>{{"first", {0}}}));
}

// A file of 100,000 groups of one triangle each becomes two groups (of
// 65,536 triangles, the default, and the rest), whose draw takes two
// glBegin/glEnd pairs instead of 100,000.
TEST(ObjLoaderModels, AModelOfManySmallGroupsHasFewGroups) {
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  // File group i holds exactly triangle i, so the name of a gathered group tells the number of its
  // first triangle.
  for (int i = 0; i < 100000; ++i) text += "g part" + std::to_string(i) + "\nf 1 2 3\n";
  const TMeshModel model = LoadObj(text, "m.obj");
  // Pins the default, because the two group sizes expected below are worked out from it.
  EXPECT_EQ(ObjLoadOptions{}.MinGroupTriangles, 65536);
  const std::vector<Group> groups = GroupsOf(model);
  ASSERT_EQ(groups.size(), 2u);
  // Runs on through both groups. It is 0 at the first and 65536 when the second begins, so the
  // names must be "part0" and "part65536", and the sizes 65536 and 34464.
  std::int32_t next = 0;
  for (const Group& group : groups) {
    EXPECT_EQ(group.Name, "part" + std::to_string(next));
    // The test next == 0 holds for the first group alone, since the loop below has moved next on
    // by the time the second is checked.
    ASSERT_EQ(group.Triangles.size(), next == 0 ? 65536u : 100000u - 65536u);
    for (std::int32_t number : group.Triangles) EXPECT_EQ(number, next++);
  }
}

TEST(ObjLoaderModels, KeepsThePositionsOfEveryVertex) {
  // The third vertex is used by no face and must still be kept. Every coordinate is exactly
  // representable as a float, so the vectors can be compared with ==.
  const TMeshModel model = Unfitted("v 1.5 -2 3e2\nv 0 0 0\nf 1 2 1\nv 4 5 6 # unreferenced\n");
  EXPECT_EQ(model.Positions, (std::vector<float>{1.5f, -2.0f, 300.0f, 0, 0, 0, 4, 5, 6}));
  EXPECT_EQ(model.VertexCount(), 3);
}

// ---------------------------------------------------------------------------
// The fit

struct FitCase {
  // Vertices holds at least three v lines, to which the test adds the face "f 1 2 3". Positions
  // lists x, y, z for each of them in file order, after the fit.
  const char* What;
  std::string Vertices;
  std::vector<float> Positions;
};

TEST(ObjLoaderFit, CentresScalesAndMovesBack) {
  // Each point moves by minus the centre of the bounding box, is scaled by 9 over the largest
  // half-extent, and then moves 11 down the z axis. In the box case the scale is 9 / 2 = 4.5, so
  // (-1,-2,-3) becomes (-2,-2,-2), then (-9,-9,-9), then (-9,-9,-20). A single point has a
  // half-extent of 0, so there is no scale to divide out and only the moves remain.
  const std::vector<FitCase> cases = {
      {"a box: centre (1,0,-1), largest half-extent 2",
       "v -1 -2 -3\nv 3 2 1\nv 1 1 -1\n",
       {-9, -9, -20, 9, 9, -2, 0, 4.5f, -11}},
      {"the largest half-extent decides, whichever axis it is on",
       "v 0 0 0\nv 1 0 6\nv 0 1 3\n",
       {-1.5f, -1.5f, -20, 1.5f, -1.5f, -2, -1.5f, 1.5f, -11}},
      {"a flat model keeps its thinness",
       "v 0 0 5\nv 4 0 5\nv 0 2 5\n",
       {-9, -4.5f, -11, 9, -4.5f, -11, -9, 4.5f, -11}},
      {"a single point lands at z = -11, unscaled",
       "v 7 8 9\nv 7 8 9\nv 7 8 9\n",
       {0, 0, -11, 0, 0, -11, 0, 0, -11}},
      {"unreferenced vertices count", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 18 0 0\n",
       {-9, -0.5f, -11, -8, -0.5f, -11, -9, 0.5f, -11, 9, -0.5f, -11}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Default options, so this also shows that the fit is on unless a caller turns it off.
    const TMeshModel model = LoadObj(c.Vertices + "f 1 2 3\n", "m.obj");
    // Exact comparison works because the scales here are 4.5, 3 and 1, which give results that
    // floats hold without rounding.
    EXPECT_EQ(model.Positions, c.Positions);
  }
}

// ---------------------------------------------------------------------------
// Bad input and its messages

struct ErrorCase {
  // Message is what ErrorOf returns for Text, so "(loaded)" marks a text that must be accepted,
  // such as an index with a dozen leading zeros.
  std::string Text;
  std::string Message;
};

// A problem in a statement is reported as "m.obj:LINE: ...", one of the file as a whole as "m.obj:
// ..." without a line. Whole messages are compared, so any change of wording in the loader has to
// be made here too.
TEST(ObjLoaderErrors, EachProblemHasItsMessage) {
  const std::string v3 = kTriangleVertices;  // lines 1 to 3
  // Long tokens are cut and end in "...": a number after 40 characters, an index after 24 with its
  // sign counted. Unprintable bytes appear as \x and two hex digits. 340282357 followed by 30
  // zeros is refused because it rounds past the largest float, whereas 3.40282356e38, among the
  // decimals further down, still rounds to it. An index refers to what is defined so far, so a
  // face ahead of its vertices is an error even though they follow.
  const std::vector<ErrorCase> cases = {
      {"", "m.obj: no triangles"},
      {v3 + "# only vertices\ng empty\n", "m.obj: no triangles"},
      {"v 1 2\n", "m.obj:1: v needs 3 coordinates, found 2"},
      {"v 1 2 3 4 5\n", "m.obj:1: v takes x y z and an optional w, or x y z r g b; found 5 numbers"},
      {"v 1 2 3 4 5 6 7\n", "m.obj:1: v takes x y z and an optional w, or x y z r g b; found 7 numbers"},
      {"v 1 2 x\n", "m.obj:1: bad number \"x\""},
      {"v 1 2 1.5.2\n", "m.obj:1: bad number \"1.5.2\""},
      {"v 1 2 3e\n", "m.obj:1: bad number \"3e\""},
      {"v 1 2 0x10\n", "m.obj:1: bad number \"0x10\""},
      {"v 1 2 .\n", "m.obj:1: bad number \".\""},
      {"v 1 2 -\n", "m.obj:1: bad number \"-\""},
      {"v 1 2 3#\n", "m.obj:1: bad number \"3#\""},
      {"v 1 2 \x01\xff\n", "m.obj:1: bad number \"\\x01\\xFF\""},
      {"v 1 2 " + std::string(60, '7') + "x\n", "m.obj:1: bad number \"" + std::string(40, '7') + "...\""},
      {"v nan 0 0\n", "m.obj:1: not a finite number: \"nan\""},
      {"v 0 -Infinity 0\n", "m.obj:1: not a finite number: \"-Infinity\""},
      {"v 0 0 1e39\n", "m.obj:1: number too large for a float: \"1e39\""},
      {"v 0 0 -340282357000000000000000000000000000000\n",
       "m.obj:1: number too large for a float: \"-340282357000000000000000000000000000000\""},
      {"vt\n", "m.obj:1: vt needs 1 to 3 numbers, found 0"},
      {"vt 1 2 3 4\n", "m.obj:1: vt needs 1 to 3 numbers, found 4"},
      {"vn 1 2\n", "m.obj:1: vn needs 3 numbers, found 2"},
      {"vn 1 2 3 4\r\n", "m.obj:1: vn needs 3 numbers, found 4"},
      {"vt 0.5 1.2.3\n", "m.obj:1: bad number \"1.2.3\""},
      {"vt 0.5 -\n", "m.obj:1: bad number \"-\""},
      {"vn 0 1- 0\n", "m.obj:1: bad number \"1-\""},
      {"vn 0 --1 0\n", "m.obj:1: bad number \"--1\""},
      {"vt 0.5 1e99\n", "m.obj:1: number too large for a float: \"1e99\""},
      {"vt 0.5 1" + std::string(39, '0') + "\n", "m.obj:1: number too large for a float: \"1" + std::string(39, '0') + "\""},
      {"vt 0.5 1.\x01\n", "m.obj:1: bad number \"1.\\x01\""},
      {v3 + "f\n", "m.obj:4: a face needs at least 3 corners, found 0"},
      {v3 + "f 1 2 # 3\n", "m.obj:4: a face needs at least 3 corners, found 2"},
      {v3 + "f 0 1 2\n", "m.obj:4: vertex index 0 (indices count from 1)"},
      {v3 + "f 1 2 -0\n", "m.obj:4: vertex index 0 (indices count from 1)"},
      {v3 + "f 1 2 4\n", "m.obj:4: vertex index 4 out of range (3 vertices so far)"},
      {v3 + "f -4 1 2\n", "m.obj:4: vertex index -4 out of range (3 vertices so far)"},
      {"f 1 2 3\n" + v3, "m.obj:1: vertex index 1 out of range (0 vertices so far)"},
      {v3 + "f 1 2 2147483648\n", "m.obj:4: vertex index 2147483648 out of range (3 vertices so far)"},
      {v3 + "f 1 2 -99999999999999999999999999\n",
       "m.obj:4: vertex index -" + std::string(23, '9') + "... out of range (3 vertices so far)"},
      {v3 + "f 1 2 0000000000003\n", "(loaded)"},
      {v3 + "f 1/1 2/1 3/1\n", "m.obj:4: texture coordinate index 1 out of range (0 texture coordinates so far)"},
      {v3 + "vn 0 0 1\nf 1//1 2//1 3//2\n", "m.obj:5: normal index 2 out of range (1 normals so far)"},
      {v3 + "vt 0 0\nf 1/0 2/1 3/1\n", "m.obj:5: texture coordinate index 0 (indices count from 1)"},
      {v3 + "f 1/ 2 3\n", "m.obj:4: bad face corner \"1/\""},
      {v3 + "f 1// 2 3\n", "m.obj:4: bad face corner \"1//\""},
      {v3 + "vt 0 0\nvn 0 0 1\nf 1/1/1/1 2 3\n", "m.obj:6: bad face corner \"1/1/1/1\""},
      {v3 + "f 1 2 3x\n", "m.obj:4: bad face corner \"3x\""},
      {v3 + "f +1 2 3\n", "m.obj:4: bad face corner \"+1\""},
      {v3 + "f a b c\n", "m.obj:4: bad face corner \"a\""},
      {v3 + "f 1 2 /3\n", "m.obj:4: bad face corner \"/3\""},
      // The line is where the statement starts, counting continued and CR LF lines.
      {"# one\r\nv 0 0 \\\n0\r\nv 1 0 0\\\r\n\nv 0 1 0\nf 1 2 \\\n  3 4\n",
       "m.obj:7: vertex index 4 out of range (3 vertices so far)"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ErrorOf(c.Text), c.Message);
  }
}

// A file with old Mac line ends (CR only) reads as one long line: it is said
// to be one instead. A CR inside an LF or CR LF file is a blank, as before.
TEST(ObjLoaderErrors, OldMacLineEndsAreNamed) {
  const std::string message =
      "m.obj: old Mac line ends (CR only) are not supported; save the file with LF or CR LF line ends";
  const std::string model = "v 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 3\r";
  EXPECT_EQ(ErrorOf(model), message);
  EXPECT_EQ(ErrorOf("\xEF\xBB\xBF" + model), message);
  // Read as one line, this text would be a single comment and give "no triangles". The old line
  // ends have to be noticed even so, with 100,000 blanks between the first CR and the elements.
  EXPECT_EQ(ErrorOf("# made by an old program\r" + std::string(100000, ' ') + model), message);
  // One LF in the text is enough for it not to count as an old Mac file. The extra CR before the
  // line end is then only a blank, and on the next line a CR separates two corners.
  EXPECT_EQ(ErrorOf(std::string(kTriangleVertices) + "f 1 2 3\r\r\n"), "(loaded)");
  EXPECT_EQ(ErrorOf("v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\nf 1 2\r3\n"), "(loaded)");
  EXPECT_EQ(ErrorOf("v 0 0 0"), "m.obj: no triangles");  // no line end at all
}

// A model saved as UTF-16 or UTF-32 is said to be one (from its byte-order
// mark), from memory and from a file, whatever its size.
TEST(ObjLoaderErrors, WideTextIsRecognisedByItsByteOrderMark) {
  const std::string model = std::string(kTriangleVertices) + "f 1 2 3\n";
  // Writes the mark, then each character as one unit of width bytes, with the character in the
  // first byte for little-endian and in the last for big-endian. 'v' (0x76) becomes 76 00 in
  // little-endian UTF-16 and 00 00 00 76 in big-endian UTF-32. Padding with zeros is enough
  // because the model text is plain ASCII.
  auto widen = [&](const std::string& mark, int width, bool bigEndian) {
    std::string bytes = mark;
    for (char c : model) {
      std::string unit(static_cast<std::size_t>(width), '\0');
      unit[bigEndian ? unit.size() - 1 : 0] = c;
      bytes += unit;
    }
    return bytes;
  };
  // The little-endian UTF-32 mark begins with the two bytes of the UTF-16 one, so the loader must
  // look for the longer mark first. The marks with zero bytes are built with an explicit length of
  // 4, as a string made from the bare literal would end at the first zero.
  const struct {
    std::string bytes;
    std::string encoding;
  } cases[] = {
      {widen("\xFF\xFE", 2, false), "UTF-16 (little-endian)"},
      {widen("\xFE\xFF", 2, true), "UTF-16 (big-endian)"},
      {widen(std::string("\xFF\xFE\0\0", 4), 4, false), "UTF-32 (little-endian)"},
      {widen(std::string("\0\0\xFE\xFF", 4), 4, true), "UTF-32 (big-endian)"},
      {"\xFF\xFE", "UTF-16 (little-endian)"},  // the mark alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    EXPECT_EQ(ErrorOf(c.bytes), "m.obj: a " + c.encoding +
                                    " text file (it starts with that byte-order mark); OBJ files are read as "
                                    "ASCII or UTF-8");
  }
}

TEST(ObjLoaderErrors, MessagesAreSingleLinesWhateverTheBytes) {
  // Every byte value once, in ascending order. The LF among them ends the statement, so the bytes
  // after it form a further line of junk.
  std::string junk;
  for (int i = 0; i < 256; ++i) junk += static_cast<char>(i);
  // The junk is tried as a coordinate, as the first corner of a face, and stuck to the end of a
  // corner that is otherwise valid.
  for (const std::string& text : {"v 1 2 " + junk, "f " + junk, std::string(kTriangleVertices) + "f 1 2 3" + junk}) {
    const std::string message = ErrorOf(text);
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_EQ(message.find('\r'), std::string::npos) << message;
    // rfind with position 0 finds the text only at the very start, so this is a "starts with"
    // test. It also fails for "(loaded)", which makes sure that each text is refused.
    EXPECT_EQ(message.rfind("m.obj:", 0), 0u) << message;
  }
}

// ---------------------------------------------------------------------------
// Block boundaries: every block size gives the model (or the error) that one
// big block gives, wherever lines, CR LF pairs and continuations fall.

TEST(ObjLoaderBlocks, EveryBlockSizeGivesTheSameResult) {
  // Some of these texts load and some fail: the fourth has an index out of range, and the one made
  // only of continuations has no triangles. Both outcomes must be independent of the block size.
  const std::vector<std::string> texts = {
      "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nvt 0.25 0.75\r\nf 1/1 2/1 3/1\r\ng two\r\nf 3 2 1\r\n",
      "# a comment far longer than the smallest blocks, to be carried over several of them\n"
      "v 0 0 \\\n0\nv 1 0 0\\\r\n\nv 0 1 0\\\n\\\n\\\n\ng a\\\r\nb\nf 1\\\n 2 \\\r\n3\nf 3 2 1 \\",
      "v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3\n",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 \\\n 4\n",  // an error on line 5
      "\\\n\\\n\\\n",
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Stays empty when the text loads in one big block. The loop below uses that as the mark of
    // which outcome to expect.
    std::string expectedError;
    TMeshModel expected;
    try {
      expected = Unfitted(text);
    } catch (const MeshLoadError& error) {
      expectedError = error.what();
    }
    // From blocks of one byte, where every line and every CR LF pair is cut, up to a block one
    // byte larger than the whole text.
    for (std::size_t block = 1; block <= text.size() + 1; ++block) {
      SCOPED_TRACE("block size " + std::to_string(block));
      try {
        const TMeshModel model = Unfitted(text, block);
        // Catches a block size that loads a text which the big block refuses. The opposite case
        // ends in the handler below, where a message is compared with the empty string.
        EXPECT_EQ(expectedError, "");
        EXPECT_EQ(model.Positions, expected.Positions);
        EXPECT_EQ(TrianglesOf(model), TrianglesOf(expected));
        EXPECT_EQ(GroupsOf(model), GroupsOf(expected));
      } catch (const MeshLoadError& error) {
        EXPECT_EQ(error.what(), expectedError);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Coordinates are what strtof gives, bit for bit.

std::uint32_t Bits(float value) {
  // Comparing the bits tells -0 from 0, which == on floats does not. memcpy is the defined way to
  // read them, where a pointer cast would break the aliasing rules.
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Decimals of every shape: many digits or few, tiny and huge exponents, and
// the shortest decimals of points halfway between two floats, where rounding
// a double to float would go wrong.
std::vector<std::string> AwkwardDecimals() {
  // The constant seed gives the same decimals on every run, so a failing one can be met again.
  std::mt19937_64 random(20240611);
  // Several of these lie next to a rounding border. 7.006492e-46 is just under half the smallest
  // float and gives 0, while 7.1e-46 rounds up to it. 16777217 lies midway between 16777216 and
  // 16777218 and goes to the even neighbour, 16777216; 16777219 goes up to 16777220. The last one,
  // zeros and all, is 1.
  std::vector<std::string> decimals = {"0",        "-0",       "0.000",      "1e-46",  "7.006492e-46", "7.1e-46",
                                       "1e-45",    "1.4e-45",  "3.4028235e38", "3.40282356e38", "1.17549435e-38",
                                       "123456789", "16777217", "16777219",  ".5",     "5.",           "+2.5",
                                       "1E5",      "1e+05",    "0.1",        "00000.0000100000e0005"};
  // Large enough for the longest text below: a value of up to 2^125 times 1e-3 is about 4e34,
  // which in "%.*f" takes 35 digits, a point and at most 11 decimals.
  char text[128];
  for (int i = 0; i < 4000; ++i) {
    // A significand from 1 to 2 times a power of two from -125 to 124, so value is a normal float
    // and its upper neighbour is finite.
    const float value = std::ldexp(static_cast<float>(random() % (1u << 24)) / (1u << 24) + 1.0f,
                                   static_cast<int>(random() % 250) - 125);
    // Exact in a double, since the midpoint of two neighbouring floats needs just one bit more
    // than a float has.
    const double halfway = (static_cast<double>(value) +
                            static_cast<double>(std::nextafter(value, std::numeric_limits<float>::infinity()))) / 2;
    // 17 digits are enough to give back the same double. The shorter forms mostly land a little
    // above or below the midpoint, and there the correct float depends on which side the decimal
    // itself lies.
    for (const char* format : {"%.17g", "%.9g", "%.8g", "%.12e", "%.25g"}) {
      std::snprintf(text, sizeof text, format, halfway);
      decimals.push_back(text);
    }
    // Plain notation with 0 to 11 decimals. Small values print as nothing but zeros, which must be
    // read as 0.
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(random() % 12), static_cast<double>(value) * 1e-3);
    decimals.push_back(text);
    // Up to 5 digits before the point and up to 20 after it, more than a double can hold, with an
    // exponent from -60 to 29.
    std::string digits = std::to_string(random() % 100000) + "." + std::to_string(random());
    digits += 'e';
    digits += std::to_string(static_cast<int>(random() % 90) - 60);
    decimals.push_back(digits);
  }
  return decimals;
}

TEST(ObjLoaderNumbers, CoordinatesMatchStrtofBitForBit) {
  // strtof takes its decimal point from the locale. Under one that writes a comma it would stop at
  // the point, and the expected values would be wrong.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  std::vector<std::string> finite;
  for (const std::string& decimal : AwkwardDecimals()) {
    // The loader refuses a number that overflows a float, and one such decimal would make the
    // whole text fail to load, so those are left out.
    if (std::isfinite(std::strtof(decimal.c_str(), nullptr))) finite.push_back(decimal);
  }
  std::string text;
  // Three decimals make one vertex, so position i belongs to finite[i]. One or two decimals left
  // over at the end are not written, which is why the expected size is rounded down to a multiple
  // of 3.
  for (std::size_t i = 0; i + 2 < finite.size(); i += 3)
    text += "v " + finite[i] + " " + finite[i + 1] + " " + finite[i + 2] + "\n";
  // A text without any triangle is refused, so one face is needed to get the positions back.
  text += "f 1 2 3\n";
  const TMeshModel model = Unfitted(text);
  // Has to be an ASSERT: the loop below uses the same index for both lists and would otherwise
  // compare the wrong pairs or run past the end of finite.
  ASSERT_EQ(model.Positions.size(), finite.size() / 3 * 3);
  for (std::size_t i = 0; i < model.Positions.size(); ++i) {
    ASSERT_EQ(Bits(model.Positions[i]), Bits(std::strtof(finite[i].c_str(), nullptr))) << finite[i];
  }
}

// Digits are read several at a time from a word of the text: a run of 1 to
// 12 of them, at every place in a word, ends exactly at whichever byte
// follows it. After a blank the number or index is what its digits say;
// after any other byte the token is refused, whether the byte lies below '0',
// above '9' or has its top bit set.
TEST(ObjLoaderNumbers, DigitRunsEndAtTheByteAfterThem) {
  const std::string digits = "987654321098";
  for (int n = 1; n <= 12; ++n) {
    const std::string number = digits.substr(0, static_cast<std::size_t>(n));
    // Both name the third of three vertices.
    const std::string zeros(static_cast<std::size_t>(n - 1), '0');
    // For n = 4 these are "0003" and "-0001". Both have n digits, so index runs are covered at the
    // same lengths as number runs.
    const std::string indices[] = {zeros + "3", "-" + zeros + "1"};
    for (int byte = 0; byte < 256; ++byte) {
      const char after = static_cast<char>(byte);
      // A further digit would lengthen the run, and a newline would end the statement before its
      // remaining values.
      if ((after >= '0' && after <= '9') || after == '\n') continue;
      const bool blank = after == ' ' || after == '\t' || after == '\r' || after == '\v' || after == '\f';
      SCOPED_TRACE(number + " then byte " + std::to_string(byte));
      // A point after the digits still makes a valid number, as in "987.", so it is left out for v
      // and vt. In a face it is tried, because an index must not have one.
      if (after != '.') {
        const std::string v = "v " + number + after + " 2 3\nv 0 0 0\nv 1 1 1\nf 1 2 3\n";
        if (blank) {
          EXPECT_EQ(Bits(Unfitted(v).Positions[0]), Bits(std::strtof(number.c_str(), nullptr)));
        } else {
          // Only the start of the message is compared, up to the last digit, because the byte
          // after it may be quoted as it is or escaped.
          EXPECT_EQ(ErrorOf(v).rfind("m.obj:1: bad number \"" + number, 0), 0u) << ErrorOf(v);
        }
        const std::string vt = std::string(kTriangleVertices) + "vt " + number + after + " 2\nf 1/1 2/1 3/1\n";
        // The + binds tighter than the ?:, so number is added only to the error text and a blank
        // expects exactly the start "(loaded)".
        EXPECT_EQ(ErrorOf(vt).rfind(blank ? "(loaded)" : "m.obj:4: bad number \"" + number, 0), 0u) << ErrorOf(vt);
      }
      for (const std::string& written : indices) {
        // The corner after the blank shows that reading goes on at the right byte. Corners 1 2 3 1
        // make a fan of two triangles, (0,1,2) and (0,2,0).
        const std::string f = std::string(kTriangleVertices) + "f 1 2 " + written + after + " 1\n";
        if (blank) {
          EXPECT_EQ(TrianglesOf(Unfitted(f)), (std::vector<Triangle>{{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}},
                                                                    {{0, 2, 0}, {0, 0, 0}, {0, 0, 0}}}));
        } else {
          EXPECT_EQ(ErrorOf(f).rfind("m.obj:4: bad face corner \"" + written, 0), 0u) << ErrorOf(f);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Files

class ObjLoaderFiles : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in the string it is given, hence the writable data(). dir_ is set
  // only once the directory exists; if that fails it stays empty, and TearDown, which still runs,
  // finds nothing to remove.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "obj_loader_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps CR LF as written. The temporary stream is closed at the end of its
  // statement, so the file is complete before a test loads it. A second call with the same name
  // replaces the file.
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The counterpart of ErrorOf for files, with default options. Its messages start with the path
  // exactly as it was passed in.
  static std::string ErrorOfFile(const fs::path& path) {
    try {
      LoadObjFile(path.string());
    } catch (const MeshLoadError& error) {
      return error.what();
    }
    return "(loaded)";
  }

  fs::path dir_;
};

TEST_F(ObjLoaderFiles, LoadsAFileInBlocksAsFromMemory) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "v " + std::to_string(i) + " " + std::to_string(i % 7) + " 0.5\n";
  text += "g strip\n";
  // Indices run from 1 to 298, giving 298 overlapping triangles. Each face is continued over two
  // lines and ends in CR LF, so small blocks cut both kinds of line end.
  for (int i = 1; i + 2 <= 300; ++i) text += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " \\\n" + std::to_string(i + 2) + "\r\n";
  const fs::path path = Write("strip.obj", text);
  const TMeshModel fromMemory = LoadObj(text, "strip.obj");
  // At 7 bytes a block is shorter than any v or f line, at 4096 it holds many, and at 1 MiB it
  // holds the whole file.
  for (std::size_t block : {std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
    ObjLoadOptions options;
    options.BlockSize = block;
    const TMeshModel fromFile = LoadObjFile(path.string(), options);
    EXPECT_EQ(fromFile.Positions, fromMemory.Positions);
    EXPECT_EQ(TrianglesOf(fromFile), TrianglesOf(fromMemory));
    EXPECT_EQ(GroupsOf(fromFile), GroupsOf(fromMemory));
  }
  EXPECT_EQ(fromMemory.TriangleCount(), 298);
}

TEST_F(ObjLoaderFiles, NamesTheFileInEveryMessage) {
  const fs::path bad = Write("bad.obj", "v 0 0 0\nf 1 1 1 1/\n");
  EXPECT_EQ(ErrorOfFile(bad), bad.string() + ":2: bad face corner \"1/\"");
  EXPECT_EQ(ErrorOfFile(Write("empty.obj", "")), (dir_ / "empty.obj").string() + ": no triangles");
}

TEST_F(ObjLoaderFiles, FileProblemsAreOneLineNamingTheFile) {
  const fs::path missing = dir_ / "missing.obj";
  EXPECT_EQ(ErrorOfFile(missing), missing.string() + ": cannot open: No such file or directory");
  EXPECT_EQ(ErrorOfFile(dir_), dir_.string() + ": is a directory");
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so a loader that
  // opened it the plain way would hang rather than fail.
  const fs::path fifo = dir_ / "fifo.obj";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ErrorOfFile(fifo), fifo.string() + ": is not a regular file");
  // Reading this device never reaches an end, so it has to be refused by its kind and not by its
  // content.
  EXPECT_EQ(ErrorOfFile("/dev/zero"), "/dev/zero: is not a regular file");
  // A path that goes through a regular file as if it were a directory. It is only text until
  // ErrorOfFile uses it, so the file may be created after it.
  const fs::path notADirectory = dir_ / "empty.obj" / "model.obj";
  Write("empty.obj", "");
  EXPECT_EQ(ErrorOfFile(notADirectory), notADirectory.string() + ": cannot open: Not a directory");
}

// ---------------------------------------------------------------------------
// Parsing on several threads

// About 1.7 MB of everything the parser reads: groups, vt and vn, faces of 3
// to 5 corners with positive and negative indices, comments, blank lines,
// continued lines and CR LF ends, in varied order, so that the parts the
// file is cut into start in every kind of place.
// A group starts every groupEvery blocks of statements (about 20 triangles
// each), with an empty group before every third.
std::string MixedModel(int groupEvery = 97) {
  std::string text = "# mixed\nmtllib m.mtl\n";
  std::mt19937 random(7);
  // Counts of what has been written so far, from which the faces take both their positive and
  // their negative indices.
  int vertices = 0, texCoords = 0, normals = 0;
  for (int block = 0; block < 2600; ++block) {
    // Every multiple of 3 * groupEvery is also a multiple of groupEvery, so this unnamed group is
    // followed at once by a named one and stays empty.
    if (block % (3 * groupEvery) == 0) text += "g\n";
    if (block % groupEvery == 0) text += (block % 2 ? "g part" : "o piece") + std::to_string(block) + "\n";
    for (int i = 0; i < 12; ++i, ++vertices) {
      text += "v " + std::to_string(static_cast<int>(random() % 20001) - 10000) + "." +
              std::to_string(random() % 1000) + " " + std::to_string(random() % 100) + ".25 -" +
              std::to_string(random() % 7) + "e-1";
      // Vertices 0, 5 and 10 of a block get a fourth number on a continued line, vertex 7 ends in
      // CR LF, and the others end in LF.
      text += i % 5 == 0 ? " \\\n 1.0\n" : (i % 7 == 0 ? "\r\n" : "\n");
    }
    text += "vt 0.5 0.25\nvn 0 0 1 # normal\n\n";
    ++texCoords;
    ++normals;
    for (int face = 0; face < 10; ++face) {
      const int corners = 3 + static_cast<int>(random() % 3);
      const bool negative = random() % 2;
      text += "f";
      for (int c = 0; c < corners; ++c) {
        // One of the last 12 vertices, that is, of this block's own, counted from 1.
        const int v = vertices - static_cast<int>(random() % 12);
        // Both forms name the same vertex. With 24 vertices so far, vertex 20 is written as 20 or
        // as 20 - 24 - 1 = -5. In the next lines -1 is likewise the latest texture coordinate or
        // normal.
        text += " " + std::to_string(negative ? v - vertices - 1 : v);
        if (face % 3 == 1) text += "/" + std::to_string(negative ? -1 : texCoords);
        if (face % 3 == 2) text += "//" + std::to_string(negative ? -1 : normals);
      }
      text += face % 4 == 3 ? " # a comment\n" : "\n";
    }
  }
  return text;
}

// All elements first and then only faces, half of them with negative
// indices, so that every piece but the first resolves its indices entirely
// from what the pieces before it define.
std::string ElementsThenFaces() {
  std::string text;
  // Each round writes one v, one vt and one vn, so all three kinds have 9000 elements and one
  // number serves for every part of a corner.
  constexpr int kElements = 9000;
  for (int i = 0; i < kElements; ++i)
    text += "v " + std::to_string(i % 97) + ".5 " + std::to_string(i % 89) + " -" + std::to_string(i % 13) + "\nvt 0." +
            std::to_string(i % 10) + " 1\nvn 0 1 0\n";
  std::mt19937 random(11);
  for (int face = 0; face < 40000; ++face) {
    text += "f";
    for (int c = 0; c < 3; ++c) {
      const int n = 1 + static_cast<int>(random() % kElements);
      // Odd faces count from the end: n = 1 becomes -9000 and n = 9000 becomes -1. This holds for
      // every face because no element follows the first one.
      const int index = face % 2 ? n - kElements - 1 : n;
      const std::string number = std::to_string(index);
      text += ' ';
      text += number;
      text += '/';
      text += number;
      text += '/';
      text += number;
    }
    text += "\n";
  }
  return text;
}

// Faces of 3 to 300 corners, whose fans are many triangles from one line,
// between vertices, in groups, with negative indices now and then.
std::string FacesOfManyCorners() {
  std::string text;
  std::mt19937 random(5);
  int vertices = 0;
  for (int block = 0; block < 400; ++block) {
    if (block % 7 == 0) text += "g fans" + std::to_string(block) + "\n";
    for (int i = 0; i < 20; ++i, ++vertices)
      text += "v " + std::to_string(i) + " " + std::to_string(block % 31) + ".5 " + std::to_string(random() % 9) + "\n";
    for (int face = 0; face < 8; ++face) {
      // From 3 to 300 corners, so a single line gives from 1 to 298 triangles.
      const int corners = 3 + static_cast<int>(random() % 298);
      text += "f";
      for (int c = 0; c < corners; ++c) {
        // Any vertex written so far. The 20 vertices ahead of the first face keep the divisor from
        // being 0.
        const int v = 1 + static_cast<int>(random() % static_cast<unsigned>(vertices));
        text += " " + std::to_string(c % 5 == 4 ? v - vertices - 1 : v);
      }
      text += "\n";
    }
  }
  return text;
}

// 8 MB of vertices with all the faces, 20 of 1000 corners, in one stretch
// between two of the samples that the loader predicts the model's size from:
// the prediction falls far short, and the arrays must grow after the
// pieces before that stretch are in place.
std::string FacesBetweenSamples() {
  constexpr std::size_t kSize = 8'000'000, kSampleSize = 32 * 1024;
  // With 32 samples of 32 KiB spread evenly over the file, they start 257,007 bytes apart. The one
  // at 10 * 257,007 ends at 2,602,838, the faces begin 8 KiB later at about 2,611,030, and the
  // next sample starts at 2,827,077. The faces take less than 130 KB and so end before it. If the
  // loader's sampling changes, these constants have to follow.
  const std::size_t facesAt = (kSize - kSampleSize) / 31 * 10 + kSampleSize + 8 * 1024;
  std::string text;
  int vertices = 0;
  // Adds whole lines until the text has at least upTo bytes, so it may overshoot by part of a
  // line.
  auto addVertices = [&](std::size_t upTo) {
    while (text.size() < upTo) {
      text += "v " + std::to_string(vertices % 101) + ".5 " + std::to_string(vertices % 7) + " 1\n";
      ++vertices;
    }
  };
  addVertices(facesAt);
  for (int face = 0; face < 20; ++face) {
    text += face % 5 == 0 ? "g dense\nf" : "f";
    // Every third corner is negative, from -1 down to -vertices, and the others run from 1 to
    // vertices, so all of them are valid where the faces stand. Twenty fans of 1000 corners give
    // 19,960 triangles.
    for (int c = 0; c < 1000; ++c) text += " " + std::to_string(c % 3 == 0 ? -1 - (c * 7 + face) % vertices : 1 + (c * 13 + face) % vertices);
    text += "\n";
  }
  addVertices(kSize);
  return text;
}

TEST(ObjLoaderThreads, AnyNumberOfThreadsGivesTheSameModelBitForBit) {
  struct Case {
    std::string text;
    std::int32_t minGroupTriangles;
  };
  // MixedModel(2) starts a group about every 40 triangles. A minimum of 1 keeps them apart, 150
  // gathers a few at a time, and 1000 gathers many, so groups have to be joined across the borders
  // between pieces.
  const Case cases[] = {{MixedModel(), 1000}, {MixedModel(2), 1000}, {MixedModel(2), 1}, {MixedModel(2), 150},
                        {ElementsThenFaces(), 1000}, {FacesOfManyCorners(), 1000}, {FacesBetweenSamples(), 1000}};
  for (const auto& [text, minGroupTriangles] : cases) {
    // Longer than the largest block below, so each text takes more than one block even at 1 MiB.
    ASSERT_GT(text.size(), std::size_t{1} << 20);
    ObjLoadOptions one;
    one.MinGroupTriangles = minGroupTriangles;
    const TMeshModel single = LoadObj(text, "m.obj", one);
    for (int threads : {2, 3, 4, 8}) {
      for (std::size_t block : {std::size_t{4096}, std::size_t{1} << 20}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " + std::to_string(block) + ", groups of " +
                     std::to_string(minGroupTriangles));
        ObjLoadOptions options = one;
        options.Threads = threads;
        options.BytesPerThread = 1;  // every thread takes part, whatever the file's size
        options.BlockSize = block;
        const TMeshModel parallel = LoadObj(text, "m.obj", options);
        // The sizes are asserted first, since memcmp below reads single's length from both arrays.
        ASSERT_EQ(parallel.Positions.size(), single.Positions.size());
        EXPECT_EQ(std::memcmp(parallel.Positions.data(), single.Positions.data(),
                              single.Positions.size() * sizeof(float)), 0);
        ASSERT_EQ(parallel.Triangles.size(), single.Triangles.size());
        EXPECT_EQ(std::memcmp(parallel.Triangles.data(), single.Triangles.data(),
                              single.Triangles.size() * sizeof(TMeshTriangle)), 0);
        // Groups hold pointers, which differ between two models, so they are compared by name and
        // triangle numbers and not by their bytes.
        EXPECT_EQ(GroupsOf(parallel), GroupsOf(single));
      }
    }
  }
}

// Later pieces are parsed before the pieces ahead of them are counted: an
// index they cannot check yet, a problem they find themselves, and two
// problems in different pieces must all come out as one thread reports them.
TEST(ObjLoaderThreads, TheFirstErrorInTheFileIsReportedWithItsLine) {
  const std::string text = MixedModel();
  // The search finds the newline before a face, and the + 1 steps over it, so a line inserted
  // there begins a statement of its own.
  const std::size_t late = text.rfind("\nf ") + 1;   // in the last piece
  const std::size_t middle = text.find("\nf ", text.size() / 2) + 1;
  const std::size_t early = text.find("\nf ", 1000) + 1;  // in the first
  auto inserted = [](const std::string& into, std::size_t at, const std::string& line) {
    return into.substr(0, at) + line + into.substr(at);
  };
  // An index far beyond the vertices of the whole file. A thread that parses a late piece cannot
  // tell this until the vertices ahead of the piece have been counted.
  const std::string lateError = inserted(text, late, "f 1 2 99999999\n");
  const std::string fans = FacesOfManyCorners(), dense = FacesBetweenSamples();
  // Among the numbers, 2147483647 is the largest 32-bit signed integer, 2147483648 is one too
  // many, and -2147483648 cannot be negated in 32 bits. The second entry has two problems, and
  // inserting the early one moves the late one without touching it.
  const std::vector<std::string> broken = {
      lateError,
      inserted(lateError, early, "v 1 2\n"),
      inserted(text, late, "f 1 2 -99999999\n"),
      inserted(text, middle, "f 1/0 2/1 3/1\n"),
      // Beyond the numbers a model holds: no piece may count on them being defined.
      inserted(text, middle, "f 1/2147483648 2/1 3/1\n"),
      inserted(text, middle, "f 1//2147483648 2//1 3//1\n"),
      inserted(text, middle, "f 1/2147483647 2/1 3/1\n"),
      inserted(text, middle, "f 1/-2147483648/1 2/1/1 3/1/1\n"),
      inserted(text, middle, "f 2147483648 2 3\n"),
      inserted(text, middle, "vn 0 \\\n 1\n"),
      inserted(lateError, middle, "f 1 2 \\\n x\n"),
      text + "f 3 2\n",
      inserted(fans, fans.rfind("\nf ") + 1, "f 1 2 3 4 5 6 7 8 9 10 11 -99999\n"),
      inserted(dense, dense.find("\nv ", dense.size() - 20000) + 1, "f 1 2 3 x\n"),
  };
  for (const std::string& file : broken) {
    // The message from default options is the reference, so the test needs no line numbers of its
    // own for these large texts.
    const std::string expected = ErrorOf(file);
    // Makes sure that the inserted line does break the file; otherwise the comparisons below would
    // only show that it loads.
    ASSERT_NE(expected, "(loaded)");
    for (int count : {2, 4}) {
      for (std::size_t block : {std::size_t{4096}, std::size_t{1} << 20}) {
        SCOPED_TRACE(std::to_string(count) + " threads, blocks of " + std::to_string(block) + ": " + expected);
        ObjLoadOptions threads;
        threads.Threads = count;
        threads.BytesPerThread = 1;  // every thread takes part, whatever the file's size
        threads.BlockSize = block;
        EXPECT_EQ(ErrorOf(file, threads), expected);
      }
    }
  }
  // The early problem must give a message of its own. If both files gave the same one, the file
  // with two problems would not show which of them was reported.
  EXPECT_NE(ErrorOf(broken[0]), ErrorOf(broken[1]));
}

}  // namespace
