#include "ObjParallelLoad.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ObjParser.h"
#include "ObjScanning.h"

namespace obj_loading {
namespace {

// Where to cut the source into `parts` stretches of about equal size: after
// a line end that no '\' continues, the first at or after each even share.
// Fewer cuts when lines are too long to find one.
std::vector<std::size_t> CutPoints(ByteSource& source, std::size_t parts) {
  const std::size_t size = source.ExpectedSize();
  std::vector<std::size_t> cuts = {0};
  std::vector<char> window(4 * 1024 + 2);
  for (std::size_t part = 1; part < parts; ++part) {
    std::size_t at = std::max(cuts.back() + 1, size / parts * part);
    std::size_t cut = 0;
    while (cut == 0 && at < size) {
      // Two bytes before the window show whether its first line end is continued.
      const std::size_t from = at >= 2 ? at - 2 : 0;
      const std::size_t got = source.ReadAt(from, window.data(), window.size());
      if (got <= at - from) break;
      for (std::size_t i = at - from; i < got; ++i) {
        if (window[i] == '\n' && !IsContinuedNewline(window.data(), window.data() + i)) {
          cut = from + i + 1;
          break;
        }
      }
      at = from + got;
    }
    if (cut == 0 || cut >= size) break;
    cuts.push_back(cut);
  }
  cuts.push_back(size);
  return cuts;
}

// A piece of the file as one thread parsed it, waiting to be appended.
struct ParsedPiece {
  TMeshModel Model;  // its positions and triangles; the arrays are kept for the next piece
  std::optional<ObjParser<true>> Parser;
  std::exception_ptr Failure;
  int Owner = 0;  // the thread whose pool it returns to
};

}  // namespace


// Several threads take pieces of about half a block, in file order, parse
// each into arrays of their own that stay in the cache (deferring what depends
// on the pieces before, see ObjParser), and append finished pieces to the
// model in file order, whichever thread finishes the piece that is next. A
// model's bytes are thus written once where they belong, by both threads,
// with no pass over the file before parsing and no copy of half the model at
// the end.
void LoadInPieces(ByteSource& source, const std::string& fileName, const ObjLoadOptions& options, int threads,
                  TMeshModel& model) {
  const std::size_t pieceSize = std::max<std::size_t>(options.BlockSize / 2, 1024);
  const std::vector<std::size_t> cuts =
      CutPoints(source, std::max<std::size_t>(source.ExpectedSize() / pieceSize, static_cast<std::size_t>(threads)));
  const std::size_t pieces = cuts.size() - 1;
  threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), pieces));

  // Each thread's pieces are reused once appended, so that their arrays
  // stay in its cache. A thread may get ahead of the next piece to append
  // (one that another thread parses, or a thread that the system has paused)
  // by up to this many pieces, and then waits.
  constexpr std::size_t kPiecesPerThread = 16;
  std::vector<std::unique_ptr<ParsedPiece>> store;
  std::vector<std::vector<ParsedPiece*>> freePieces(static_cast<std::size_t>(threads));
  std::vector<std::size_t> piecesMade(static_cast<std::size_t>(threads), 0);

  ObjParser<false> whole(fileName, model, options.MinGroupTriangles);
  ElementCounts before;  // what the appended pieces define
  std::exception_ptr failure;  // the first problem in file order
  std::mutex mutex;
  std::condition_variable pieceFreed;
  std::vector<ParsedPiece*> finished(pieces, nullptr);
  std::size_t nextToClaim = 0, nextToAppend = 0;
  bool appending = false, stopping = false;

  // Appends a piece, outside the lock: only the thread that set `appending`
  // does. Returns the problem that stops the load, if any.
  auto append = [&](std::size_t i, ParsedPiece& piece) -> std::exception_ptr {
    try {
      if (!piece.Failure && piece.Parser->ValidAfter(before)) {
        const ElementCounts defined = piece.Parser->Defined();
        whole.Append(std::move(*piece.Parser), before);
        before += defined;
        return nullptr;
      }
      // Parsed again knowing what came before, for the message and line of
      // the first problem, as one parser reading the whole file gives them.
      TMeshModel exactModel;
      ObjParser<false> exact(fileName, exactModel, before);
      RangeSource again(source, cuts[i], cuts[i + 1]);
      LineRuns runs(again, options.BlockSize);
      runs.ForEachRun([&](const char* begin, const char* end) { exact.ParseRun(begin, end); });
      before = exact.Defined();
      whole.Append(std::move(exact), before);
      return nullptr;
    } catch (...) {
      return std::current_exception();
    }
  };

  auto workOn = [&](int self) {
    std::vector<char> text;
    for (;;) {
      ParsedPiece* piece = nullptr;
      std::size_t i = 0;
      {
        std::unique_lock lock(mutex);
        auto& mine = freePieces[static_cast<std::size_t>(self)];
        std::size_t& made = piecesMade[static_cast<std::size_t>(self)];
        if (mine.empty() && made < kPiecesPerThread) {
          store.push_back(std::make_unique<ParsedPiece>());
          store.back()->Owner = self;
          mine.push_back(store.back().get());
          ++made;
        }
        pieceFreed.wait(lock, [&] { return stopping || nextToClaim == pieces || !mine.empty(); });
        if (stopping || nextToClaim == pieces) return;
        piece = mine.back();
        mine.pop_back();
        i = nextToClaim++;
      }
      piece->Failure = nullptr;
      try {
        // The piece whole, ending in a line end and the read-ahead that runs have.
        const std::size_t length = cuts[i + 1] - cuts[i];
        text.resize(length + 2 + LineRuns::kReadAhead);
        std::size_t filled = source.ReadAt(cuts[i], text.data(), length);
        if (filled > 0 && text[filled - 1] != '\n') text[filled++] = '\n';
        if (filled > 0 && IsContinuedNewline(text.data(), text.data() + filled - 1)) text[filled++] = '\n';
        std::memset(text.data() + filled, 0, LineRuns::kReadAhead);
        piece->Model.Positions.clear();
        piece->Model.Triangles.clear();
        ObjParser<true>& parser = piece->Parser.emplace(fileName, piece->Model);
        parser.ParseRun(text.data(), text.data() + filled);
      } catch (...) {
        piece->Failure = std::current_exception();
      }
      // Appends this piece and those after it that are finished, unless
      // another thread is appending; that one will come to them.
      std::unique_lock lock(mutex);
      finished[i] = piece;
      if (appending) continue;
      appending = true;
      while (!stopping && nextToAppend < pieces && finished[nextToAppend] != nullptr) {
        ParsedPiece* next = finished[nextToAppend];
        lock.unlock();
        const std::exception_ptr problem = append(nextToAppend, *next);
        lock.lock();
        if (problem) {
          failure = problem;
          stopping = true;
        }
        freePieces[static_cast<std::size_t>(next->Owner)].push_back(next);
        ++nextToAppend;
        pieceFreed.notify_all();
      }
      appending = false;
    }
  };
  auto work = [&](int self) {
    try {
      workOn(self);
    } catch (...) {  // no memory for a piece: the others stop too
      const std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      stopping = true;
      pieceFreed.notify_all();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(work, t);
    work(0);
  }  // joins
  if (failure) std::rethrow_exception(failure);
  whole.Finish(options.FitToScene, threads > 1);
}

}  // namespace obj_loading
