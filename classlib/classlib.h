// The class library in one include.
//
// Headers:
//   cl_object.h     CObject, CRuntimeClass, CPtrList, runtime-class macros
//   cl_string.h     CString (CStringW), CStringA
//   cl_except.h     CException family, TRY/CATCH
//   cl_cmdtarget.h  CCmdTarget, CCmdUI, message/interface/OLE command maps
//   cl_app.h        module and thread state, AFX_MANAGE_STATE, CWinThread,
//                   CWinApp, AfxMessageBox, start-up
//   cl_filefind.h   CFileFind
#pragma once

#include "cl_object.h"
#include "cl_string.h"
#include "cl_except.h"
#include "cl_cmdtarget.h"
#include "cl_app.h"
#include "cl_filefind.h"
