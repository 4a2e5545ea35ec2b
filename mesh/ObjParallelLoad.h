// The OBJ loader on several threads: the file cut at line ends into pieces,
// counted, and parsed at the same time straight into the model's arrays.
// Internal to the loader; not installed.
#pragma once

#include <string>

#include "Mesh.h"
#include "ObjLoader.h"
#include "ObjScanning.h"
#include "ObjSources.h"

namespace obj_loading {

// Loads the text of source into model on up to `threads` threads (the
// calling one among them); `predicted` is what samples of the text predict
// it holds, and the model's arrays may be reserved for it. The model, and
// the first problem and its line, are those of one thread reading the text.
// Returns false, with the model's arrays left for reuse, in the one case
// where it cannot tell: when a piece of the file holds other statements than
// counting it found, which counting that recognises statements as the parser
// does leaves to bugs; the caller then loads the text on one thread.
bool LoadInPieces(ByteSource& source, const std::string& fileName, const ObjLoadOptions& options, int threads,
                  const StatementCounts& predicted, TMeshModel& model);

}  // namespace obj_loading
