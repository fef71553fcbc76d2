// The container's document.
//
// Classes in this file:
//   CAXDocConDoc  the OLE container document of one stream: it owns the
//                 client items (one at a time in practice), each keeping its
//                 storage inside the document's temporary compound file
#pragma once

#include "classlib.h"

class CAXDocConDoc : public COleDocument {
  DECLARE_DYNCREATE(CAXDocConDoc)
 public:
  CAXDocConDoc();
  ~CAXDocConDoc() override;

  void Serialize(CArchive& ar) override;
  BOOL OnNewDocument() override;

  DECLARE_MESSAGE_MAP()
};
