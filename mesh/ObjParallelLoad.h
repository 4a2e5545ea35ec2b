// The OBJ loader on several threads: the file cut at line ends into pieces
// that the threads parse at the same time. Internal to the loader; not
// installed.
#pragma once

#include <string>

#include "Mesh.h"
#include "ObjLoader.h"
#include "ObjSources.h"

namespace obj_loading {

// Loads the text of source into model, whose arrays may already be reserved,
// on up to `threads` threads (the calling one among them); the model, and
// the first problem and its line, are those of one thread reading the text.
void LoadInPieces(ByteSource& source, const std::string& fileName, const ObjLoadOptions& options, int threads,
                  TMeshModel& model);

}  // namespace obj_loading
