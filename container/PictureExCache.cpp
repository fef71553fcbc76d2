// The animated GIF resources this module decoded, kept for its lifetime.
//
// Decoding a frame through the system picture loader costs about a
// millisecond under Wine; the download display loads the same six-frame
// resource for every document. The first load of a resource decodes it and
// keeps the frames' pictures with what the load found (sizes, background,
// colour table, where the walk ended); a later load of the same bytes gives
// the control references to those pictures and ends as the decoding load
// would have. Kept pictures are never changed: controls only render them.
#include <cstring>
#include <vector>

#include "PictureEx.h"

namespace {

struct DecodedResource {
  std::vector<BYTE> bytes;  // the resource, compared whole before any reuse
  std::vector<CPictureEx::GifFrame> frames;  // each picture holds the cache's reference
  int width, height, colorTableSize;
  COLORREF background;
  UINT endOffset;
};

// Resources of one module: the list is only used on the windows' threads,
// behind its own lock all the same.
class DecodedResources {
 public:
  DecodedResources() { ::InitializeCriticalSection(&lock_); }
  ~DecodedResources() {
    for (DecodedResource& resource : resources_)
      for (CPictureEx::GifFrame& frame : resource.frames) frame.picture->Release();
    ::DeleteCriticalSection(&lock_);
  }
  DecodedResources(const DecodedResources&) = delete;
  DecodedResources& operator=(const DecodedResources&) = delete;

  // A copy of the entry for these bytes, its pictures with a reference each
  // for the caller; false when there is none.
  bool Find(const void* bytes, DWORD size, DecodedResource* out) {
    ::EnterCriticalSection(&lock_);
    bool found = false;
    for (const DecodedResource& resource : resources_) {
      if (resource.bytes.size() != size || std::memcmp(resource.bytes.data(), bytes, size) != 0)
        continue;
      *out = resource;
      for (CPictureEx::GifFrame& frame : out->frames) frame.picture->AddRef();
      found = true;
      break;
    }
    ::LeaveCriticalSection(&lock_);
    return found;
  }

  // Takes the entry's references; an entry for the same bytes is kept once.
  void Add(DecodedResource&& entry) {
    ::EnterCriticalSection(&lock_);
    bool known = false;
    for (const DecodedResource& resource : resources_)
      known = known || resource.bytes == entry.bytes;
    if (!known) {
      resources_.push_back(std::move(entry));
      entry.frames.clear();
    }
    ::LeaveCriticalSection(&lock_);
    for (CPictureEx::GifFrame& frame : entry.frames) frame.picture->Release();
  }

 private:
  CRITICAL_SECTION lock_;
  std::vector<DecodedResource> resources_;
};

DecodedResources& Resources() {
  static DecodedResources resources;
  return resources;
}

}  // namespace

bool CPictureEx::LoadDecodedResource(const void* pResource, DWORD nSize, BOOL* pLoaded) {
  if (m_hThread || !m_frames.empty()) return false;
  DecodedResource found;
  if (!Resources().Find(pResource, nSize, &found)) return false;
  // What LoadFromMemory leaves after decoding these bytes.
  m_nDataSize = nSize;
  m_nOffset = found.endOffset;
  m_pData = nullptr;
  m_bIsGIF = TRUE;
  m_nColorTableSize = found.colorTableSize;
  m_crBack = found.background;
  m_nWidth = found.width;
  m_nHeight = found.height;
  m_frames = found.frames;
  *pLoaded = CreateSurface(m_nWidth, m_nHeight);
  if (*pLoaded) {
    m_pHeader = m_pScreenDesc = nullptr;  // the bytes are the caller's
    return true;
  }
  for (GifFrame& frame : m_frames) frame.picture->Release();
  m_frames.clear();
  m_bIsGIF = FALSE;
  m_nColorTableSize = 0;
  m_pScreenDesc = m_pHeader = nullptr;
  return true;  // the decoding load would fail the same way
}

void CPictureEx::KeepDecodedResource(const void* pResource, DWORD nSize) const {
  if (!IsAnimated()) return;
  DecodedResource entry;
  const BYTE* bytes = static_cast<const BYTE*>(pResource);
  entry.bytes.assign(bytes, bytes + nSize);
  entry.frames = m_frames;
  for (GifFrame& frame : entry.frames) frame.picture->AddRef();
  entry.width = m_nWidth;
  entry.height = m_nHeight;
  entry.colorTableSize = m_nColorTableSize;
  entry.background = m_crBack;
  entry.endOffset = m_nOffset;
  Resources().Add(std::move(entry));
}
