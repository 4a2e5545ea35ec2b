#include "ObjParallelLoad.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ObjParser.h"

// How several threads load one file. The model's arrays are first sized to
// what samples of the file predict (a little more), each thread one array.
// The file is cut at line ends into pieces of about half a block, which the
// threads take in file order. A thread reads its piece and counts its
// statements as the parser would read them (v, vt, vn and the triangles of
// the faces); once the piece before it is placed, the counts place this one:
// where its elements go in the model's arrays, and how many elements of each
// kind the pieces before it define. It then parses the piece, still in its
// cache, straight into that stretch, resolving every index as one parser of
// the whole file would. Nothing is copied and no array grows while the
// threads parse: each byte of the model is written where it stays (after the
// zeroing that sizing an array makes, shared by the threads), and each byte
// of the file is read once. Whichever thread finishes the piece
// that is next in the file takes its groups and bounds and checks that it
// held what counting found.
//
// Should the prediction fall short, the pieces from the first one that does
// not fit on are counted whole first, the arrays sized to the counts (one
// move of what is parsed, as a growing array would make), and then parsed.
//
// The first problem in file order is the one reported. Only its line number
// depends on the pieces before (whose lines are counted while they are
// parsed), so the piece that holds it is parsed again, knowing them, for
// the message one parser reading the whole file gives.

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

// A piece's text, ending in a line end and the read-ahead that LineRuns gives
// its runs; returns its length up to that line end.
std::size_t ReadPiece(ByteSource& source, std::size_t begin, std::size_t end, std::vector<char>& text) {
  const std::size_t length = end - begin;
  text.resize(length + 2 + LineRuns::kReadAhead);
  std::size_t filled = source.ReadAt(begin, text.data(), length);
  if (filled > 0 && text[filled - 1] != '\n') text[filled++] = '\n';
  if (filled > 0 && IsContinuedNewline(text.data(), text.data() + filled - 1)) text[filled++] = '\n';
  std::memset(text.data() + filled, 0, LineRuns::kReadAhead);
  return filled;
}

// Runs work(thread) on `threads` threads, the calling one among them, and
// rethrows the first exception any of them let out.
template <class Work>
void OnThreads(int threads, Work&& work) {
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threads));
  auto guarded = [&](int self) {
    try {
      work(self);
    } catch (...) {
      failures[static_cast<std::size_t>(self)] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(guarded, t);
    guarded(0);
  }  // joins
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// A piece as counted and then parsed.
struct Piece {
  StatementCounts Counted;
  ElementCounts Before;           // what the pieces before it define, by their counts (no lines)
  std::int64_t FirstTriangle = 0;  // the number of its first triangle in the model
  std::optional<ObjParser<ArrayStretch>> Parser;
  std::exception_ptr Failure;  // the problem that stopped its reading or its parser
  bool Placed = false;         // Before and FirstTriangle are known
};

}  // namespace

bool LoadInPieces(ByteSource& source, const std::string& fileName, const ObjLoadOptions& options, int threads,
                  const StatementCounts& predicted, TMeshModel& model) {
  const std::size_t pieceSize = std::max<std::size_t>(options.BlockSize / 2, 1024);
  const std::vector<std::size_t> cuts =
      CutPoints(source, std::max<std::size_t>(source.ExpectedSize() / pieceSize, static_cast<std::size_t>(threads)));
  const std::size_t pieceCount = cuts.size() - 1;
  threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), pieceCount));
  std::vector<Piece> pieces(pieceCount);

  ObjParser<GrowingArrays> whole(fileName, GrowingArrays(model), options.MinGroupTriangles);
  std::mutex mutex;
  std::condition_variable piecePlaced;
  // All guarded by mutex:
  std::size_t nextToClaim = 0, nextToPlace = 0, nextToTake = 0;
  std::size_t stopAt = pieceCount;   // the first piece not to parse now: a problem, or no room
  std::size_t roomEndsAt = pieceCount;  // the first piece that did not fit the predicted arrays
  StatementCounts placed;            // what the placed pieces hold
  std::int64_t lines = 0;            // in the pieces taken
  std::vector<char> parsed(pieceCount, 0);

  auto stopBefore = [&](std::size_t i) {  // with mutex held
    stopAt = std::min(stopAt, i);
    piecePlaced.notify_all();
  };
  // Takes piece i's groups and bounds, when it held what counting found (with mutex held).
  auto take = [&](std::size_t i) {
    Piece& piece = pieces[i];
    if (piece.Failure || !piece.Parser) return false;
    const ElementCounts defined = piece.Parser->Defined();
    if (!piece.Parser->Written().Filled() || defined.Vertices != piece.Before.Vertices + piece.Counted.Vertices ||
        defined.TexCoords != piece.Before.TexCoords + piece.Counted.TexCoords ||
        defined.Normals != piece.Before.Normals + piece.Counted.Normals)
      return false;
    whole.Absorb(*piece.Parser);
    lines += defined.Lines;
    piece.Parser.reset();
    return true;
  };
  // Parses piece i, placed, from its text into its stretch.
  auto parse = [&](std::size_t i, const char* text, std::size_t length) {
    Piece& piece = pieces[i];
    try {
      const ArrayStretch stretch(model.Positions.data() + 3 * piece.Before.Vertices, piece.Counted.Vertices,
                                 model.Triangles.data() + piece.FirstTriangle, piece.Counted.Triangles,
                                 piece.FirstTriangle);
      piece.Parser.emplace(fileName, stretch, piece.Before).ParseRun(text, text + length);
    } catch (const StretchOverrun&) {
      // Left to the checks in take.
    } catch (...) {
      piece.Failure = std::current_exception();
    }
    const std::lock_guard lock(mutex);
    if (piece.Failure) stopBefore(i + 1);
    parsed[i] = 1;
    while (nextToTake < pieceCount && parsed[nextToTake] && take(nextToTake)) ++nextToTake;
  };
  auto place = [&](Piece& piece) {  // with mutex held
    piece.Placed = true;
    piece.Before = {placed.Vertices, placed.TexCoords, placed.Normals, 0};
    piece.FirstTriangle = placed.Triangles;
    placed.Vertices += piece.Counted.Vertices;
    placed.TexCoords += piece.Counted.TexCoords;
    placed.Normals += piece.Counted.Normals;
    placed.Triangles += piece.Counted.Triangles;
  };

  std::latch sized(threads);
  OnThreads(threads, [&](int self) {
    // The kernel provides (and zeroes) the arrays' pages here, on both threads.
    auto predictedRoom = [](std::int64_t count, std::size_t capacity) {
      return std::min<std::size_t>(static_cast<std::size_t>(count + count / 32), capacity);
    };
    try {
      if (self == 0) model.Triangles.resize(predictedRoom(predicted.Triangles, model.Triangles.capacity()));
      if (self == std::min(threads - 1, 1))
        model.Positions.resize(3 * predictedRoom(predicted.Vertices, model.Positions.capacity() / 3));
    } catch (...) {
      sized.arrive_and_wait();
      throw;
    }
    sized.arrive_and_wait();  // no piece is placed before both arrays are sized
    std::vector<char> text;
    for (;;) {
      std::size_t i;
      {
        const std::lock_guard lock(mutex);
        if (nextToClaim >= std::min(stopAt, roomEndsAt)) return;
        i = nextToClaim++;
      }
      Piece& piece = pieces[i];
      std::size_t length = 0;
      try {
        length = ReadPiece(source, cuts[i], cuts[i + 1], text);
        CountRun(text.data(), text.data() + length, piece.Counted);
      } catch (...) {
        const std::lock_guard lock(mutex);
        piece.Failure = std::current_exception();
        stopBefore(i);
        return;
      }
      {
        std::unique_lock lock(mutex);
        piecePlaced.wait(lock, [&] { return nextToPlace == i || std::min(stopAt, roomEndsAt) <= i; });
        if (std::min(stopAt, roomEndsAt) <= i) return;
        if (3 * (placed.Vertices + piece.Counted.Vertices) > static_cast<std::int64_t>(model.Positions.size()) ||
            placed.Triangles + piece.Counted.Triangles > static_cast<std::int64_t>(model.Triangles.size())) {
          roomEndsAt = i;
          piecePlaced.notify_all();
          return;
        }
        place(piece);
        ++nextToPlace;
        piecePlaced.notify_all();
      }
      parse(i, text.data(), length);
    }
  });

  // The prediction fell short: the rest is counted whole, the arrays sized
  // to the counts, and then the rest is parsed.
  if (roomEndsAt < stopAt) {
    const std::size_t first = roomEndsAt;
    std::atomic<std::size_t> nextToCount{first};
    OnThreads(threads, [&](int) {
      std::vector<char> text;
      for (std::size_t i; (i = nextToCount++) < pieceCount;) {
        pieces[i].Counted = {};
        const std::size_t length = ReadPiece(source, cuts[i], cuts[i + 1], text);
        CountRun(text.data(), text.data() + length, pieces[i].Counted);
      }
    });
    for (std::size_t i = first; i < pieceCount; ++i) place(pieces[i]);
    // Past the limits, one parser finds the statement where the file goes over.
    if (placed.Vertices > kMaxCount || placed.TexCoords > kMaxCount || placed.Normals > kMaxCount ||
        placed.Triangles > kMaxCount)
      return false;
    model.Positions.resize(3 * static_cast<std::size_t>(placed.Vertices));
    model.Triangles.resize(static_cast<std::size_t>(placed.Triangles));
    std::atomic<std::size_t> nextToParse{first};
    OnThreads(threads, [&](int) {
      std::vector<char> text;
      for (std::size_t i; (i = nextToParse++) < pieceCount;) {
        {
          const std::lock_guard lock(mutex);
          if (i >= stopAt) return;
        }
        std::size_t length = 0;
        try {
          length = ReadPiece(source, cuts[i], cuts[i + 1], text);
        } catch (...) {
          const std::lock_guard lock(mutex);
          pieces[i].Placed = false;
          pieces[i].Failure = std::current_exception();
          stopBefore(i);
          return;
        }
        parse(i, text.data(), length);
      }
    });
  }
  model.Positions.resize(3 * static_cast<std::size_t>(placed.Vertices));
  model.Triangles.resize(static_cast<std::size_t>(placed.Triangles));

  // The rest in file order: the first problem, or a piece that did not
  // hold what counting found.
  for (std::size_t i = nextToTake; i < pieceCount; ++i) {
    Piece& piece = pieces[i];
    if (piece.Failure && !piece.Placed) std::rethrow_exception(piece.Failure);  // reading it failed
    if (piece.Failure) {
      // Again, knowing the lines before, for the message and line that one
      // parser of the whole file gives; its elements go to a scratch model.
      TMeshModel scratch;
      ElementCounts before = piece.Before;
      before.Lines = lines;
      ObjParser<GrowingArrays> exact(fileName, GrowingArrays(scratch), before);
      std::vector<char> text;
      const std::size_t length = ReadPiece(source, cuts[i], cuts[i + 1], text);
      try {
        exact.ParseRun(text.data(), text.data() + length);
      } catch (const MeshLoadError&) {
        throw;
      } catch (...) {
        std::rethrow_exception(piece.Failure);
      }
      return false;  // the same piece parsed alike has no problem now: counting was wrong
    }
    if (!take(i)) return false;
  }
  whole.Finish(options.FitToScene, threads > 1);
  return true;
}

}  // namespace obj_loading
