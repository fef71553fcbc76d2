// Random sequences of stream operations on the file stream and the memory
// stream in each storage mode, compared after every step with a byte-vector
// model of what an IQZ_FileStream promises. A failure names the seed and the
// step; QZ_MODEL_SEED=<n> in the environment runs that seed alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qz_streams.h"
#include "temp_folder.h"

namespace {

// The promised behaviour, in plain terms.
struct Model {
  std::vector<uint8_t> data;
  // Kept as an offset into data even while a range is set, so SetRange and ClearRange need no
  // translation. With a range starting at 100 and position 120, Tell gives 20, and after
  // ClearRange it gives 120.
  int64_t position = 0;  // absolute
  bool rangeSet = false;
  int64_t rangeStart = 0, rangeSize = 0;

  int64_t Base() const { return rangeSet ? rangeStart : 0; }
  int64_t Size() const { return rangeSet ? rangeSize : int64_t(data.size()); }
  int64_t Tell() const { return position - Base(); }
  // Uses >= because a write can leave the position past a range's end: appending 5 bytes to a
  // range of 50 gives Tell 55 against Size 50.
  bool AtEnd() const { return Tell() >= Size(); }

  // All or nothing: a refused read changes neither the position nor out. The length is compared
  // with what remains after offset, so no sum can overflow. With 200 bytes, offset 190 and n 20,
  // 20 > 10 refuses.
  bool ReadAt(int64_t offset, size_t n, std::vector<uint8_t>* out) {
    if (n == 0 || offset < 0 || offset > Size() || int64_t(n) > Size() - offset) return false;
    const int64_t at = offset + Base();
    out->assign(data.begin() + at, data.begin() + at + int64_t(n));
    position = at + int64_t(n);
    return true;
  }
  bool WriteAt(int64_t offset, const std::vector<uint8_t>& bytes) {
    const int64_t n = int64_t(bytes.size());
    // The order matters: the third test proves that offset + Base() fits, and only then does the
    // fourth compute that sum.
    if (n == 0 || offset < 0 || offset > INT64_MAX - Base() || offset + Base() > INT64_MAX - n)
      return false;
    const int64_t at = offset + Base();
    // A write beyond the end fills the gap with zeros: 4 bytes at 300 in 200 bytes of data give
    // 304, of which 100 are gap. A range shifts the offset but does not limit the write.
    if (int64_t(data.size()) < at + n) data.resize(size_t(at + n), 0);
    std::copy(bytes.begin(), bytes.end(), data.begin() + at);
    position = at + n;
    return true;
  }
  // Appends at Size(), not at the position. Inside a range that is the range's end, so bytes of
  // data lying behind the range are overwritten.
  bool Write(const std::vector<uint8_t>& bytes) { return WriteAt(Size(), bytes); }
  size_t Read(size_t n, std::vector<uint8_t>* out) {
    out->clear();
    int64_t end = int64_t(data.size());
    if (rangeSet) {
      if (position < rangeStart) return 0;
      end = std::min(end, rangeStart + rangeSize);
    }
    // A position at or past the end reads nothing, which also keeps end - position positive in the
    // next line.
    if (position >= end) return 0;
    n = size_t(std::min<int64_t>(int64_t(n), end - position));
    out->assign(data.begin() + position, data.begin() + position + int64_t(n));
    position += int64_t(n);
    return n;
  }
  // The end itself is a valid target, so p == Size() is accepted. A refusal returns -1 and leaves
  // the position.
  int64_t Seek(int64_t p) {
    if (p < 0 || p > Size()) return -1;
    position = p + Base();
    return p;
  }
  // start counts from the beginning of data, not from an earlier range. A refusal keeps the
  // earlier range and position; success moves the position to the new start.
  bool SetRange(int64_t start, int64_t n) {
    if (start < 0 || n < 0 || start > int64_t(data.size()) || n > int64_t(data.size()) - start)
      return false;
    rangeSet = true;
    rangeStart = start;
    rangeSize = n;
    position = start;
    return true;
  }
  void ClearRange() { rangeSet = false; }
};

// KindName indexes its table with these values, so both must keep the same order.
enum class Kind { kFile, kContiguous, kBlocks, kCallerBuffer };

// Applies each random operation to the model and the stream, then compares the two. After a
// mismatch they may have diverged for good, so Run stops at the first failure and returns its
// text.
class Runner {
 public:
  Runner(Kind kind, uint32_t seed) : m_kind(kind), m_random(seed), m_seed(seed) {}
  ~Runner() {
    // Releases the single reference, which m_memory shares. This runs before the members are
    // destroyed, so the caller's buffer and the temporary folder still exist when the stream lets
    // go of them.
    if (m_stream) m_stream->Release();
  }

  // Empty when every step matched; otherwise what differed and where.
  std::string Run(int steps) {
    if (!Make()) return "the stream could not be made";
    for (m_step = 0; m_step < steps; ++m_step) {
      Step();
      Compare();
      if (!m_failure.empty()) break;
    }
    return m_failure;
  }

 private:
  // Leaves stream and model with equal content, since Step and Compare assume it: both are empty,
  // except that the caller-buffer kind starts both with the same 100 bytes.
  bool Make() {
    switch (m_kind) {
      case Kind::kFile:
        m_path = m_folder.Path(L"model.bin");
        m_stream = QZ_CreateFileStream(m_path.c_str(), QZ_FILEMODE_TRUNCATE, nullptr);
        break;
      case Kind::kContiguous:
        m_memory = QZ_CreateMemoryStream(true, nullptr);
        break;
      case Kind::kBlocks:
        m_memory = QZ_CreateMemoryStream(false, nullptr);
        if (m_memory) m_memory->PresetSizes(0, 4096);  // boundaries every 4 KiB
        break;
      case Kind::kCallerBuffer:
        m_callerBuffer = Pattern(100, 9);
        // The reference copy for Compare, which uses it to detect changes to the buffer once the
        // stream's storage is elsewhere.
        m_callerCopy = m_callerBuffer;
        m_model.data = m_callerBuffer;
        m_memory = QZ_CreateMemoryStream(m_callerBuffer.data(), m_callerBuffer.size(), false, nullptr);
        break;
    }
    if (m_memory) m_stream = m_memory;
    return m_stream != nullptr;
  }

  // Out of 100 rolls, 5 give negative offsets, 3 lie within 20 of INT64_MAX, 12 lie within 8 bytes
  // of a multiple of 4096, and 80 fall between 0 and 3000 past the end, so that reads fail and
  // writes leave gaps.
  int64_t Offset() {
    const int roll = Uniform(0, 99);
    if (roll < 5) return -Uniform(1, 100);
    if (roll < 8) return INT64_MAX - Uniform(0, 20);
    if (roll < 20) return Uniform(1, 24) * 4096 + Uniform(-8, 8);  // near block boundaries
    const int64_t size = m_model.Size();
    return Uniform(0, std::min<int64_t>(size, 90000) + 3000);
  }
  // Mostly short lengths, with 4% zeros that must be refused and 5% of at least 9000 bytes, which
  // span several 4 KiB blocks.
  size_t Length() {
    const int roll = Uniform(0, 99);
    if (roll < 4) return 0;
    if (roll < 75) return size_t(Uniform(1, 300));
    if (roll < 95) return size_t(Uniform(300, 9000));
    return size_t(Uniform(9000, 20000));
  }
  int64_t Uniform(int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(m_random);
  }
  std::vector<uint8_t> Bytes(size_t n) { return Pattern(n, unsigned(Uniform(0, 250))); }
  // Never null, so that a zero count is what makes an empty write fail.
  static const void* Data(const std::vector<uint8_t>& bytes) {
    return bytes.empty() ? static_cast<const void*>("") : bytes.data();
  }

  // The model runs first and gives the expected result. Arguments are drawn in separate statements
  // or initialisers, so their order is fixed and a seed replays the same sequence.
  void Step() {
    const int roll = Uniform(0, 99);
    std::ostringstream op;
    if (roll < 20) {
      const int64_t offset = Offset();
      const size_t n = Length();
      op << "ReadAt(" << offset << ", " << n << ")";
      // The extra byte keeps got.data() non-null when n is 0, so the zero count alone is tested.
      // It is trimmed before the bytes are compared.
      std::vector<uint8_t> expected, got(n + 1);
      const bool ok = m_model.ReadAt(offset, n, &expected);
      const bool streamOk = m_stream->ReadAt(got.data(), offset, n);
      got.resize(n);
      if (ok != streamOk) Fail(op.str(), "result " + std::to_string(streamOk));
      else if (ok && got != expected) Fail(op.str(), "bytes differ");
    } else if (roll < 40) {
      const int64_t offset = Offset();
      const std::vector<uint8_t> bytes = Bytes(Length());
      op << "WriteAt(" << offset << ", " << bytes.size() << ")";
      const bool ok = m_model.WriteAt(offset, bytes);
      if (m_stream->WriteAt(Data(bytes), offset, bytes.size()) != ok)
        Fail(op.str(), "result differs");
    } else if (roll < 50) {
      const std::vector<uint8_t> bytes = Bytes(Length());
      op << "Write(" << bytes.size() << ")";
      const bool ok = m_model.Write(bytes);
      if (m_stream->Write(Data(bytes), bytes.size()) != ok)
        Fail(op.str(), "result differs");
    } else if (roll < 65) {
      const size_t n = Length();
      op << "Read(" << n << ")";
      std::vector<uint8_t> expected, got(n + 1);
      const size_t count = m_model.Read(n, &expected);
      const size_t streamCount = m_stream->Read(got.data(), n);
      // A count above n is cut to 0 rather than growing the buffer; the count check below then
      // reports it.
      got.resize(streamCount <= n ? streamCount : 0);
      if (streamCount != count) Fail(op.str(), "count " + std::to_string(streamCount));
      else if (got != expected) Fail(op.str(), "bytes differ");
    } else if (roll < 80) {
      // Four times in five the target lies from 2 below the start to 2 past the end, so both
      // limits are hit often.
      const int64_t p = Uniform(0, 9) < 8 ? Uniform(-2, m_model.Size() + 2) : Offset();
      op << "Seek(" << p << ")";
      const int64_t expected = m_model.Seek(p);
      const int64_t got = m_stream->Seek(p);
      if (got != expected) Fail(op.str(), "returned " + std::to_string(got));
    } else if (roll < 92) {
      const int64_t size = int64_t(m_model.data.size());
      // Both draws reach one step outside what is valid. With 100 bytes and start 40, n runs from
      // -1 to 61, and 61 must be refused.
      int64_t start = Uniform(-1, size + 1), n = Uniform(-1, size - std::max<int64_t>(start, 0) + 1);
      if (Uniform(0, 9) == 0) start = Offset();
      op << "SetRange(" << start << ", " << n << ")";
      const bool ok = m_model.SetRange(start, n);
      if (m_stream->SetRange(start, n) != ok) Fail(op.str(), "result differs");
    } else {
      op << "ClearRange()";
      m_model.ClearRange();
      m_stream->ClearRange();
    }
    m_lastOp = op.str();
  }

  // Position, size and end are compared first, because the ReadAt further down moves the position.
  void Compare() {
    if (!m_failure.empty()) return;
    if (m_stream->Tell() != m_model.Tell())
      return Fail(m_lastOp, "Tell " + std::to_string(m_stream->Tell()) + ", expected " +
                                std::to_string(m_model.Tell()));
    if (m_stream->GetSize() != m_model.Size())
      return Fail(m_lastOp, "GetSize " + std::to_string(m_stream->GetSize()) + ", expected " +
                                std::to_string(m_model.Size()));
    if (m_stream->AtEnd() != m_model.AtEnd()) return Fail(m_lastOp, "AtEnd differs");
    // Every byte, without going through the stream where another view exists.
    if (m_kind == Kind::kFile && ReadWholeFile(m_path) != m_model.data)
      return Fail(m_lastOp, "file content differs");
    if (m_memory && m_memory->IsContiguous() && !m_model.data.empty() &&
        std::memcmp(m_memory->GetBuffer(), m_model.data.data(), m_model.data.size()) != 0)
      return Fail(m_lastOp, "buffer differs");
    if (m_kind == Kind::kCallerBuffer && m_callerBuffer != m_callerCopy &&
        m_memory->GetBuffer() != m_callerBuffer.data())
      return Fail(m_lastOp, "the caller's buffer changed after the stream left it");
    // What the stream presents, read through it; the position is put back,
    // which Seek can do unless a write left it past the range's end.
    const int64_t tell = m_model.Tell(), size = m_model.Size();
    // An empty stream is skipped since ReadAt refuses a zero count, and a position past the
    // range's end since Seek could not restore it.
    if (size > 0 && tell <= size) {
      std::vector<uint8_t> all(static_cast<size_t>(size));
      if (!m_stream->ReadAt(all.data(), 0, all.size()) ||
          !std::equal(all.begin(), all.end(), m_model.data.begin() + m_model.Base()))
        return Fail(m_lastOp, "content read through the stream differs");
      if (m_stream->Seek(tell) != tell) return Fail(m_lastOp, "Seek back failed");
    }
    if (m_kind == Kind::kCallerBuffer && m_memory->GetBuffer() == m_callerBuffer.data())
      m_callerCopy = m_callerBuffer;  // still the stream's storage: it may change
  }

  void Fail(const std::string& op, const std::string& what) {
    // Keeps the first failure only.
    if (!m_failure.empty()) return;
    std::ostringstream out;
    out << "seed " << m_seed << ", step " << m_step << ": " << op << ": " << what;
    m_failure = out.str();
  }

  Kind m_kind;
  std::mt19937_64 m_random;
  uint32_t m_seed;
  TempFolder m_folder;
  std::wstring m_path;
  std::vector<uint8_t> m_callerBuffer, m_callerCopy;
  Model m_model;
  IQZ_FileStream* m_stream = nullptr;
  IQZ_MemoryStream* m_memory = nullptr;
  int m_step = 0;
  std::string m_lastOp, m_failure;
};

std::vector<uint32_t> Seeds() {
  // Text that is not a number yields seed 0, as strtoul returns 0 for it.
  if (const char* chosen = std::getenv("QZ_MODEL_SEED"))
    return {static_cast<uint32_t>(std::strtoul(chosen, nullptr, 10))};
  return {1, 2, 3};
}

class StreamModelTest : public ::testing::TestWithParam<Kind> {};

TEST_P(StreamModelTest, MatchesTheModelAfterEveryStep) {
  for (uint32_t seed : Seeds()) {
    Runner runner(GetParam(), seed);
    const std::string failure = runner.Run(1500);
    // EXPECT rather than ASSERT, so the remaining seeds still run after a failure.
    EXPECT_EQ(failure, "");
  }
}

std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  static const char* const kNames[] = {"FileStream", "Contiguous", "BlockList", "CallerBuffer"};
  return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamModelTest,
                         ::testing::Values(Kind::kFile, Kind::kContiguous, Kind::kBlocks,
                                           Kind::kCallerBuffer),
                         KindName);

}  // namespace
