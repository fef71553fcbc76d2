// The class library in one include.
//
// Headers:
//   cl_object.h     CObject, CRuntimeClass, CPtrList, runtime-class macros
//   cl_string.h     CString (CStringW), CStringA
//   cl_except.h     CException family, TRY/CATCH, AFX_COM_BEGIN/END
//   cl_cmdtarget.h  CCmdTarget, CCmdUI, message/interface/OLE command maps
//   cl_app.h        module and thread state, AFX_MANAGE_STATE, CWinThread,
//                   CWinApp, CWaitCursor, AfxMessageBox, start-up
//   cl_filefind.h   CFileFind
//   cl_file.h       CFile
//   cl_geom.h       CPoint, CSize, CRect
//   cl_gdi.h        CGdiObject, CPen, CBrush, CFont, CBitmap, CDC, CPaintDC, CClientDC
//   cl_wnd.h        CWnd, AfxWndProc, AfxRegisterWndClass, ON_WM_xxx entries
//   cl_ctrls.h      CStatic, CProgressCtrl
//   cl_dialog.h     CDialog, CDialogEx, CDataExchange, DDX_Radio, DDX_Check
//   cl_res.h        standard command and resource identifiers
//   cl_frame.h      CFrameWnd, CCreateContext
//   cl_doc.h        CDocument
//   cl_view.h       CView, CPrintInfo
//   cl_doctempl.h   CDocTemplate, CSingleDocTemplate
//   cl_oledoc.h     CDocItem, COleDocument
//   cl_olecli.h     COleClientItem, COleDocObjectItem
//   cl_oleframe.h   COleFrameHook
//
// Not included here (it brings in <wininet.h>, which clashes with <winhttp.h>):
//   cl_inet.h       CInternetSession, CHttpConnection, CHttpFile, AfxParseURLEx
#pragma once

#include "cl_object.h"
#include "cl_string.h"
#include "cl_except.h"
#include "cl_cmdtarget.h"
#include "cl_app.h"
#include "cl_filefind.h"
#include "cl_file.h"
#include "cl_geom.h"
#include "cl_gdi.h"
#include "cl_wnd.h"
#include "cl_ctrls.h"
#include "cl_dialog.h"
#include "cl_res.h"
#include "cl_frame.h"
#include "cl_doc.h"
#include "cl_view.h"
#include "cl_doctempl.h"
#include "cl_oledoc.h"
#include "cl_olecli.h"
#include "cl_oleframe.h"
