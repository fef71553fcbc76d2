// The window in which the stand-in server shows its document inside the container.
//
// Functions in this file:
//   DocumentWindow_Create   makes the window as a child of the container's window
//
// The window reads the DocumentInfo it is given on every paint; that record
// must outlive the window (the object destroys the window first).
#pragma once

#include "document_object.h"

namespace standin {

// setParent false: created as WS_CHILD of parent; true: created as a hidden
// pop-up, then moved into parent with SetParent and made a child.
HWND DocumentWindow_Create(HWND parent, const RECT& position, bool setParent,
                           const DocumentInfo* info);

}  // namespace standin
