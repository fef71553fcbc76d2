/*
 * Routes the paste, convert, links and object verb menu commands to the stock COleDocument
 * handlers and turns on compound-file storage; serialization and new-document handling pass
 * straight to the base class, so the class adds no state.
 */
#include "AXDocConDoc.h"

// The runtime class creates the document through its default constructor, so that constructor must
// keep taking no arguments.
IMPLEMENT_DYNCREATE(CAXDocConDoc, COleDocument)

BEGIN_MESSAGE_MAP(CAXDocConDoc, COleDocument)
  ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, &COleDocument::OnUpdatePasteMenu)
  ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE_LINK, &COleDocument::OnUpdatePasteLinkMenu)
  ON_UPDATE_COMMAND_UI(ID_OLE_EDIT_CONVERT, &COleDocument::OnUpdateObjectVerbMenu)
  ON_COMMAND(ID_OLE_EDIT_CONVERT, &COleDocument::OnEditConvert)
  ON_UPDATE_COMMAND_UI(ID_OLE_EDIT_LINKS, &COleDocument::OnUpdateEditLinksMenu)
  ON_COMMAND(ID_OLE_EDIT_LINKS, &COleDocument::OnEditLinks)
  ON_UPDATE_COMMAND_UI_RANGE(ID_OLE_VERB_FIRST, ID_OLE_VERB_LAST, &COleDocument::OnUpdateObjectVerbMenu)
END_MESSAGE_MAP()

CAXDocConDoc::CAXDocConDoc() {
  // Each client item keeps its storage in the document's temporary root storage.
  EnableCompoundFile();
}

CAXDocConDoc::~CAXDocConDoc() = default;

void CAXDocConDoc::Serialize(CArchive& ar) { COleDocument::Serialize(ar); }

BOOL CAXDocConDoc::OnNewDocument() { return COleDocument::OnNewDocument() ? TRUE : FALSE; }
