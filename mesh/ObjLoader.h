// Wavefront OBJ files as TMeshModel.
//
// Understood statements: v (x y z, then an optional w or the r g b of the
// vertex-colour extension, all checked and ignored), vt (1 to 3 numbers),
// vn (3 numbers), f with corners v, v/vt, v//vn or v/vt/vn, g and o. Faces of
// more than three corners become the fan (0,1,2), (0,2,3), ... A negative
// index counts back from the latest element of its kind (-1 is the latest);
// a positive one must name an element already defined.
//
// In the model, vertex numbers count from 0 (OBJ's 1 becomes 0), while the
// texture-coordinate and normal numbers keep OBJ's numbering from 1, so that
// 0 can mean "absent"; negative indices are resolved to those numbers. Only
// positions are kept; vt and vn values are checked, counted and dropped.
//
// Each g or o starts a group of the file named by the rest of its line,
// trimmed ("default" when that is empty), holding the triangles that follow
// it; faces before the first g or o form a group named "default". Groups
// without triangles are dropped. The model's groups are the file's, except
// that a group gathers the file's groups that follow it until it holds at
// least ObjLoadOptions::MinGroupTriangles triangles, keeping the name of the
// first: drawing issues one glBegin/glEnd pair per group, which costs as
// much as hundreds of triangles, so a file of many small groups would draw
// far slower than its triangles need. Triangles keep the file's order, and
// each group holds consecutive triangle numbers, so the picture is the same.
//
// usemtl, mtllib, s, l, p, comments and unknown statements are ignored. A '#'
// where a number or a face corner could start ends the statement. A '\' at the
// end of a line joins the next line to it as if by a space; lines may end in
// LF or CR LF. A file whose first 64 KiB hold a CR but no LF has old Mac
// line ends (CR only), which are refused with a message saying so.
//
// A file is read up to the size it had when it was opened, also while
// another program appends to it. Memory follows the file's size: the
// model's arrays, at most 40 bytes for each two bytes of a face (a triangle
// of a fan and its number in its group), twice that on several threads
// (a piece's arrays hold its triangles until the model takes them), and
// about one block of the file. Empty groups cost nothing.
//
// The loaded model is fitted to the scene: the centre of the bounding box of
// all v positions moves to the origin, a uniform scale makes the largest
// half-extent 9 (none when it is 0), and then everything moves by -11 along z.
//
// Every problem is a MeshLoadError whose what() is one line ready to show:
// "FILE:LINE: what is wrong" for the content (LINE is where the statement
// starts), "FILE: reason" for the file as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Mesh.h"

class MeshLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ObjLoadOptions {
  // The loader reads this many bytes at a time and holds about one block (or
  // the longest line, if longer) of the file in memory.
  std::size_t BlockSize = std::size_t{1} << 20;
  // Whether to fit the model to the scene as described above, or keep the
  // file's coordinates.
  bool FitToScene = true;
  // How many threads may parse (the calling thread and Threads - 1 more,
  // fewer for a file under BytesPerThread a thread): the file is cut at line
  // ends into pieces of about half a block that the threads take in turn.
  // The model, and the first error and its line, are the same bit for bit
  // with any number of threads.
  int Threads = 1;
  // A file gets one thread for each this many bytes, up to Threads: on a
  // smaller file, starting a thread and waiting for it cost more than it
  // saves (two threads break even on files of 1 to 2 MiB and pay from 4 MiB).
  std::size_t BytesPerThread = std::size_t{2} << 20;
  // A group of the model gathers the file's groups that follow it until it
  // holds at least this many triangles (see above); 1 keeps every group of
  // the file that has triangles. A glBegin/glEnd pair costs about as much as
  // 650 triangles of a flat frame on a software renderer: groups of this
  // size add about 1% to a frame.
  std::int32_t MinGroupTriangles = 65536;
};

TMeshModel LoadObjFile(const std::string& path, const ObjLoadOptions& options = {});

// The same over text already in memory; nameForMessages stands for FILE in messages.
TMeshModel LoadObj(std::string_view text, const std::string& nameForMessages,
                   const ObjLoadOptions& options = {});
