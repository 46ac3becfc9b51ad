// Dialogs, message boxes, the standard controls, the clipboard and the
// common file dialogs of the window layer.
//
// Included by user.h; not meant to be included on its own. The controls are
// ordinary window classes registered globally when the window manager
// starts: "BUTTON", "STATIC", "EDIT", "LISTBOX", "COMBOBOX", "SCROLLBAR",
// "msctls_progress32" and the dialog class "#32770" (WC_DIALOG).
//
// Dialog templates are read from their classic binary layout (DLGTEMPLATE or
// the EX form, see resources.h); the structs below describe the fixed
// headers only, and are never read by copying.
#pragma once

// ---- Templates -----------------------------------------------------------------

#pragma pack(push, 2)
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    // Counts the controls that follow. The menu, class and title come first and vary in length, so
    // the first DLGITEMTEMPLATE has no fixed offset: a reader walks past them and then rounds up
    // to a DWORD boundary.
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
};
// Each item header starts on a DWORD boundary of the template, although the struct itself has only
// 2-byte alignment. Class, text and creation data of varying length follow it, so the items cannot
// be indexed as an array.
struct DLGITEMTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
};
#pragma pack(pop)
// The fields add up to 4 + 4 + 2 + 4 * 2 = 18 bytes. With default packing the DWORDs would round
// the size up to 20, and whatever is read after the header would start two bytes late.
static_assert(sizeof(DLGTEMPLATE) == 18);
static_assert(sizeof(DLGITEMTEMPLATE) == 18);
using LPDLGTEMPLATEA = DLGTEMPLATE*;
using LPCDLGTEMPLATEA = const DLGTEMPLATE*;

// An integer atom carried in a pointer, not text: 0x8002 is 32770, the number in "#32770". Pass it
// on as a class name but do not read through it. The reinterpret_cast rules out constexpr, hence
// inline const.
inline const LPCSTR WC_DIALOG = reinterpret_cast<LPCSTR>(0x8002);

// Dialog styles.
enum : DWORD {
    DS_ABSALIGN = 0x0001,
    DS_SYSMODAL = 0x0002,
    DS_LOCALEDIT = 0x0020,
    // With this bit the template carries a point size and a typeface name after the title. A
    // reader that ignores the bit would take those bytes for the first item.
    DS_SETFONT = 0x0040,
    DS_MODALFRAME = 0x0080,
    DS_NOIDLEMSG = 0x0100,
    DS_SETFOREGROUND = 0x0200,
    DS_3DLOOK = 0x0004,
    DS_FIXEDSYS = 0x0008,
    DS_NOFAILCREATE = 0x0010,
    DS_CONTROL = 0x0400,
    DS_CENTER = 0x0800,
    DS_CENTERMOUSE = 0x1000,
    DS_CONTEXTHELP = 0x2000,
    // Two bits, 0x40 | 0x08 = 0x48. A plain nonzero test also succeeds for DS_SETFONT alone, so
    // compare (style & DS_SHELLFONT) with DS_SHELLFONT.
    DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS,
};

// Dialog messages and WM_GETDLGCODE answers.
enum : UINT {
    // Numbers from WM_USER up belong to the window class that receives them. DM_SETDEFID and
    // PBM_SETRANGE are both WM_USER + 1, so a message sent to the wrong window is taken for
    // another one.
    DM_GETDEFID = WM_USER + 0,
    DM_SETDEFID = WM_USER + 1,
    DM_REPOSITION = WM_USER + 2,
};
// Found in the high word of the DM_GETDEFID answer when there is a default button, with its id in
// the low word. For id 1 the answer is 0x534B0001; an answer of 0 means no default.
constexpr WORD DC_HASDEFID = 0x534B;
enum : UINT {
    DLGC_WANTARROWS = 0x0001,
    DLGC_WANTTAB = 0x0002,
    DLGC_WANTALLKEYS = 0x0004,
    // Same value as DLGC_WANTALLKEYS, so an answer cannot tell the two apart, and a switch cannot
    // have a case for both.
    DLGC_WANTMESSAGE = 0x0004,
    DLGC_HASSETSEL = 0x0008,
    DLGC_DEFPUSHBUTTON = 0x0010,
    DLGC_UNDEFPUSHBUTTON = 0x0020,
    DLGC_RADIOBUTTON = 0x0040,
    DLGC_WANTCHARS = 0x0080,
    DLGC_STATIC = 0x0100,
    DLGC_BUTTON = 0x2000,
};

// Standard control ids and MessageBox results.
enum : int {
    // These values serve both as control ids and as message box results. None of them is 0, which
    // leaves 0 free to mean that the box could not be shown.
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    IDCLOSE = 8,
    IDHELP = 9,
};

// ---- Dialog calls ------------------------------------------------------------------

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM param);
// The template is passed in memory instead of being looked up by name in a module. The call
// returns at once with a modeless dialog, whose messages depend on the caller's own loop.
HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dlgTemplate, HWND owner,
                                DLGPROC proc, LPARAM param);
// Runs its own message loop and returns only when the dialog ends; the return value is the result
// handed to EndDialog.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM param);
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dlgTemplate, HWND owner,
                                DLGPROC proc, LPARAM param);
// The 0 arrives as lParam of WM_INITDIALOG. A dialog procedure that expects a pointer there needs
// the Param form instead.
inline HWND CreateDialogA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc) {
    return CreateDialogParamA(instance, name, owner, proc, 0);
}
inline HWND CreateDialogIndirectA(HINSTANCE instance, LPCDLGTEMPLATEA t, HWND owner, DLGPROC proc) {
    return CreateDialogIndirectParamA(instance, t, owner, proc, 0);
}
inline INT_PTR DialogBoxA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc) {
    return DialogBoxParamA(instance, name, owner, proc, 0);
}
inline INT_PTR DialogBoxIndirectA(HINSTANCE instance, LPCDLGTEMPLATEA t, HWND owner, DLGPROC proc) {
    return DialogBoxIndirectParamA(instance, t, owner, proc, 0);
}
// Ends a modal dialog and supplies the return value of the DialogBox call. A modeless dialog is
// closed with DestroyWindow instead, as the player does with its main window after the message
// loop.
BOOL EndDialog(HWND dialog, INT_PTR result);
// A class that uses this as its window procedure must reserve DLGWINDOWEXTRA window bytes, as
// AppRegisterClasses does. A DLGPROC returns FALSE for default handling and must not call this
// itself, since it calls the DLGPROC and would recurse.
LRESULT DefDlgProcA(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// A nonzero answer means the message has been dealt with, so the loop must not translate and
// dispatch it again.
BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
LONG GetDialogBaseUnits();
// Converts dialog units to pixels in place: horizontal values by base width / 4, vertical ones by
// base height / 8. With a font of 8 by 16 pixels, a button of 50 by 14 units becomes 100 by 28
// pixels.
BOOL MapDialogRect(HWND dialog, LPRECT rect);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
// The size counts the terminating NUL, so longer text is cut to size - 1 characters.
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// A result of 0 may be the number 0 or a failed conversion; only `translated` tells them apart.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// The range takes in both ends. The ids of a group must be consecutive, as any other button whose
// id falls between first and last is unchecked too.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

// ---- Message boxes ---------------------------------------------------------------------

enum : UINT {
    MB_OK = 0x00000000,
    MB_OKCANCEL = 0x00000001,
    MB_ABORTRETRYIGNORE = 0x00000002,
    MB_YESNOCANCEL = 0x00000003,
    MB_YESNO = 0x00000004,
    MB_RETRYCANCEL = 0x00000005,
    // The button set is a number in the low four bits, not a set of flags. For 0x24 this mask
    // gives 4 (MB_YESNO) and MB_ICONMASK gives 0x20 (MB_ICONQUESTION).
    MB_TYPEMASK = 0x0000000F,
    MB_ICONHAND = 0x00000010,
    MB_ICONQUESTION = 0x00000020,
    // Equal to MB_ICONHAND | MB_ICONQUESTION, so testing single bits would mistake it for either.
    // Mask with MB_ICONMASK and compare.
    MB_ICONEXCLAMATION = 0x00000030,
    MB_ICONASTERISK = 0x00000040,
    MB_ICONMASK = 0x000000F0,
    MB_ICONERROR = MB_ICONHAND,
    MB_ICONSTOP = MB_ICONHAND,
    MB_ICONWARNING = MB_ICONEXCLAMATION,
    MB_ICONINFORMATION = MB_ICONASTERISK,
    MB_DEFBUTTON1 = 0x00000000,
    MB_DEFBUTTON2 = 0x00000100,
    MB_DEFBUTTON3 = 0x00000200,
    // Masked and shifted right by 8, the field is the zero-based index of the default button:
    // MB_DEFBUTTON3 gives 0x200 >> 8 = 2.
    MB_DEFMASK = 0x00000F00,
    MB_APPLMODAL = 0x00000000,
    MB_SYSTEMMODAL = 0x00001000,
    MB_TASKMODAL = 0x00002000,
    MB_MODEMASK = 0x00003000,
    MB_HELP = 0x00004000,
    MB_NOFOCUS = 0x00008000,
    MB_SETFOREGROUND = 0x00010000,
    MB_TOPMOST = 0x00040000,
};
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int MessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, WORD language);

// ---- Owner-draw ----------------------------------------------------------------------------

enum : UINT { ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4, ODT_STATIC = 5 };
enum : UINT { ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4 };
enum : UINT {
    ODS_SELECTED = 0x0001,
    ODS_GRAYED = 0x0002,
    ODS_DISABLED = 0x0004,
    ODS_CHECKED = 0x0008,
    ODS_FOCUS = 0x0010,
    ODS_DEFAULT = 0x0020,
    ODS_COMBOBOXEDIT = 0x1000,
};
// Reaches the owner through lParam of WM_DRAWITEM. Changes made to hDC while drawing, such as
// selected objects, must be undone before the handler returns.
struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    // For an empty list box or combo box this is -1, seen here as 0xFFFFFFFF. Check for it before
    // using the value as an index.
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    // For ODT_MENU this holds the menu handle rather than a window.
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
// Unlike DRAWITEMSTRUCT it carries no window handle, so the owner recognises the control by CtlID.
// The handler answers by writing itemWidth and itemHeight into the struct.
struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};
struct DELETEITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    HWND hwndItem;
    ULONG_PTR itemData;
};
// The owner returns -1, 0 or 1 as item 1 sorts before, equal to or after item 2. Sorted owner-draw
// lists without strings depend on it, having no text to compare.
struct COMPAREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    HWND hwndItem;
    UINT itemID1;
    ULONG_PTR itemData1;
    UINT itemID2;
    ULONG_PTR itemData2;
    DWORD dwLocaleId;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;
using LPDELETEITEMSTRUCT = DELETEITEMSTRUCT*;
using LPCOMPAREITEMSTRUCT = COMPAREITEMSTRUCT*;

// ---- BUTTON ---------------------------------------------------------------------------------

enum : DWORD {
    BS_PUSHBUTTON = 0x0000,
    BS_DEFPUSHBUTTON = 0x0001,
    BS_CHECKBOX = 0x0002,
    BS_AUTOCHECKBOX = 0x0003,
    BS_RADIOBUTTON = 0x0004,
    BS_3STATE = 0x0005,
    BS_AUTO3STATE = 0x0006,
    BS_GROUPBOX = 0x0007,
    BS_USERBUTTON = 0x0008,
    BS_AUTORADIOBUTTON = 0x0009,
    BS_PUSHBOX = 0x000A,
    BS_OWNERDRAW = 0x000B,
    // The button kinds are numbers, not flags: BS_AUTO3STATE (6) contains the bits of BS_CHECKBOX
    // (2) and BS_RADIOBUTTON (4). Mask first, then compare.
    BS_TYPEMASK = 0x000F,
    BS_LEFTTEXT = 0x0020,
    BS_RIGHTBUTTON = BS_LEFTTEXT,
    BS_ICON = 0x0040,
    BS_BITMAP = 0x0080,
    BS_LEFT = 0x0100,
    BS_RIGHT = 0x0200,
    // Both horizontal bits together, 0x0100 | 0x0200, just as BS_VCENTER is BS_TOP | BS_BOTTOM.
    // Test for centring before testing for a single side.
    BS_CENTER = 0x0300,
    BS_TOP = 0x0400,
    BS_BOTTOM = 0x0800,
    BS_VCENTER = 0x0C00,
    BS_PUSHLIKE = 0x1000,
    BS_MULTILINE = 0x2000,
    BS_NOTIFY = 0x4000,
    BS_FLAT = 0x8000,
};
enum : UINT {
    BM_GETCHECK = 0x00F0,
    BM_SETCHECK = 0x00F1,
    BM_GETSTATE = 0x00F2,
    BM_SETSTATE = 0x00F3,
    BM_SETSTYLE = 0x00F4,
    BM_CLICK = 0x00F5,
    BM_GETIMAGE = 0x00F6,
    BM_SETIMAGE = 0x00F7,
};
enum : UINT {
    // The check state fills the low two bits, while BST_PUSHED and BST_FOCUS are flags above it. A
    // checked button that is pressed and has the focus reports 1 + 4 + 8 = 13, and 13 & 3 gives
    // back BST_CHECKED.
    BST_UNCHECKED = 0,
    BST_CHECKED = 1,
    BST_INDETERMINATE = 2,
    BST_PUSHED = 4,
    BST_FOCUS = 8
};
enum : WORD {
    // Notification codes travel in the high word of wParam of WM_COMMAND. As this one is 0, a
    // WM_COMMAND sent with a bare control id, as the player does with APPDLG_PLAY, reads as a
    // click.
    BN_CLICKED = 0,
    BN_PAINT = 1,
    BN_HILITE = 2,
    BN_UNHILITE = 3,
    BN_DISABLE = 4,
    BN_DOUBLECLICKED = 5,
    BN_SETFOCUS = 6,
    BN_KILLFOCUS = 7,
};

// ---- STATIC ----------------------------------------------------------------------------------

enum : DWORD {
    SS_LEFT = 0x0000,
    SS_CENTER = 0x0001,
    SS_RIGHT = 0x0002,
    SS_ICON = 0x0003,
    SS_BLACKRECT = 0x0004,
    SS_GRAYRECT = 0x0005,
    SS_WHITERECT = 0x0006,
    SS_BLACKFRAME = 0x0007,
    SS_GRAYFRAME = 0x0008,
    SS_WHITEFRAME = 0x0009,
    SS_USERITEM = 0x000A,
    SS_SIMPLE = 0x000B,
    SS_LEFTNOWORDWRAP = 0x000C,
    SS_OWNERDRAW = 0x000D,
    SS_BITMAP = 0x000E,
    SS_ETCHEDHORZ = 0x0010,
    SS_ETCHEDVERT = 0x0011,
    SS_ETCHEDFRAME = 0x0012,
    // The kind takes five bits here, one more than for buttons, because the etched kinds begin at
    // 0x10.
    SS_TYPEMASK = 0x001F,
    SS_NOPREFIX = 0x0080,
    // Without this style the control sends its parent no STN_ notifications, and mouse clicks pass
    // through to the window beneath.
    SS_NOTIFY = 0x0100,
    SS_CENTERIMAGE = 0x0200,
    SS_SUNKEN = 0x1000,
};
enum : UINT {
    STM_SETICON = 0x0170,
    STM_GETICON = 0x0171,
    // wParam names the kind of handle with an IMAGE_ value. The answer is the previous image,
    // which the caller has to look after.
    STM_SETIMAGE = 0x0172,
    STM_GETIMAGE = 0x0173
};
enum : WORD { STN_CLICKED = 0, STN_DBLCLK = 1, STN_ENABLE = 2, STN_DISABLE = 3 };
enum : UINT { IMAGE_BITMAP = 0, IMAGE_ICON = 1, IMAGE_CURSOR = 2 };

// ---- EDIT --------------------------------------------------------------------------------------

enum : DWORD {
    ES_LEFT = 0x0000,
    ES_CENTER = 0x0001,
    ES_RIGHT = 0x0002,
    ES_MULTILINE = 0x0004,
    ES_UPPERCASE = 0x0008,
    ES_LOWERCASE = 0x0010,
    ES_PASSWORD = 0x0020,
    ES_AUTOVSCROLL = 0x0040,
    ES_AUTOHSCROLL = 0x0080,
    ES_NOHIDESEL = 0x0100,
    ES_OEMCONVERT = 0x0400,
    ES_READONLY = 0x0800,
    ES_WANTRETURN = 0x1000,
    ES_NUMBER = 0x2000,
};
enum : UINT {
    EM_GETSEL = 0x00B0,
    // Start 0 with end -1 selects the whole text; a start of -1 removes the selection.
    EM_SETSEL = 0x00B1,
    EM_GETRECT = 0x00B2,
    EM_SETRECT = 0x00B3,
    EM_SETRECTNP = 0x00B4,
    EM_SCROLL = 0x00B5,
    EM_LINESCROLL = 0x00B6,
    EM_SCROLLCARET = 0x00B7,
    EM_GETMODIFY = 0x00B8,
    EM_SETMODIFY = 0x00B9,
    EM_GETLINECOUNT = 0x00BA,
    EM_LINEINDEX = 0x00BB,
    EM_SETHANDLE = 0x00BC,
    EM_GETHANDLE = 0x00BD,
    EM_GETTHUMB = 0x00BE,
    EM_LINELENGTH = 0x00C1,
    EM_REPLACESEL = 0x00C2,
    // The first WORD of the caller's buffer must hold its size before the message is sent. The
    // copied line gets no terminating NUL, so end it at the returned length.
    EM_GETLINE = 0x00C4,
    EM_LIMITTEXT = 0x00C5,
    EM_SETLIMITTEXT = EM_LIMITTEXT,
    EM_CANUNDO = 0x00C6,
    EM_UNDO = 0x00C7,
    EM_FMTLINES = 0x00C8,
    EM_LINEFROMCHAR = 0x00C9,
    EM_SETTABSTOPS = 0x00CB,
    EM_SETPASSWORDCHAR = 0x00CC,
    EM_EMPTYUNDOBUFFER = 0x00CD,
    EM_GETFIRSTVISIBLELINE = 0x00CE,
    EM_SETREADONLY = 0x00CF,
    EM_GETPASSWORDCHAR = 0x00D2,
    EM_GETLIMITTEXT = 0x00D5,
    EM_POSFROMCHAR = 0x00D6,
    EM_CHARFROMPOS = 0x00D7,
};
enum : WORD {
    EN_SETFOCUS = 0x0100,
    EN_KILLFOCUS = 0x0200,
    EN_CHANGE = 0x0300,
    EN_UPDATE = 0x0400,
    EN_ERRSPACE = 0x0500,
    EN_MAXTEXT = 0x0501,
    EN_HSCROLL = 0x0601,
    EN_VSCROLL = 0x0602,
};

// ---- LISTBOX
// --------------------------------------------------------------------------------------

enum : DWORD {
    LBS_NOTIFY = 0x0001,
    LBS_SORT = 0x0002,
    LBS_NOREDRAW = 0x0004,
    LBS_MULTIPLESEL = 0x0008,
    LBS_OWNERDRAWFIXED = 0x0010,
    LBS_OWNERDRAWVARIABLE = 0x0020,
    // An owner-drawn list without this style keeps no text: the lParam of LB_ADDSTRING is stored
    // as the item's data value. With it, the list holds the strings and LB_GETTEXT returns them.
    LBS_HASSTRINGS = 0x0040,
    LBS_USETABSTOPS = 0x0080,
    LBS_NOINTEGRALHEIGHT = 0x0100,
    LBS_MULTICOLUMN = 0x0200,
    LBS_WANTKEYBOARDINPUT = 0x0400,
    LBS_EXTENDEDSEL = 0x0800,
    LBS_DISABLENOSCROLL = 0x1000,
    LBS_NODATA = 0x2000,
    LBS_NOSEL = 0x4000,
    // Mixes list box bits with general window styles from the upper word, so it is not confined to
    // the low 16 bits as the other LBS_ values are.
    LBS_STANDARD = LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER,
};
enum : UINT {
    LB_ADDSTRING = 0x0180,
    LB_INSERTSTRING = 0x0181,
    LB_DELETESTRING = 0x0182,
    LB_SELITEMRANGEEX = 0x0183,
    LB_RESETCONTENT = 0x0184,
    LB_SETSEL = 0x0185,
    LB_SETCURSEL = 0x0186,
    LB_GETSEL = 0x0187,
    LB_GETCURSEL = 0x0188,
    LB_GETTEXT = 0x0189,
    LB_GETTEXTLEN = 0x018A,
    LB_GETCOUNT = 0x018B,
    LB_SELECTSTRING = 0x018C,
    LB_DIR = 0x018D,
    LB_GETTOPINDEX = 0x018E,
    LB_FINDSTRING = 0x018F,
    LB_GETSELCOUNT = 0x0190,
    LB_GETSELITEMS = 0x0191,
    LB_SETTABSTOPS = 0x0192,
    LB_GETHORIZONTALEXTENT = 0x0193,
    LB_SETHORIZONTALEXTENT = 0x0194,
    LB_SETCOLUMNWIDTH = 0x0195,
    LB_ADDFILE = 0x0196,
    LB_SETTOPINDEX = 0x0197,
    LB_GETITEMRECT = 0x0198,
    LB_GETITEMDATA = 0x0199,
    LB_SETITEMDATA = 0x019A,
    LB_SELITEMRANGE = 0x019B,
    LB_SETANCHORINDEX = 0x019C,
    LB_GETANCHORINDEX = 0x019D,
    LB_SETCARETINDEX = 0x019E,
    LB_GETCARETINDEX = 0x019F,
    LB_SETITEMHEIGHT = 0x01A0,
    LB_GETITEMHEIGHT = 0x01A1,
    LB_FINDSTRINGEXACT = 0x01A2,
    LB_SETLOCALE = 0x01A5,
    LB_GETLOCALE = 0x01A6,
    LB_SETCOUNT = 0x01A7,
    LB_INITSTORAGE = 0x01A8,
    LB_ITEMFROMPOINT = 0x01A9,
};
// Index 0 is a valid item, so compare results with LB_ERR and do not test them for zero.
enum : int { LB_OKAY = 0, LB_ERR = -1, LB_ERRSPACE = -2 };
enum : WORD {
    // The cast yields 0xFFFE; a plain -2 does not fit an enum based on WORD. The combo box
    // counterpart is 0xFFFF, so the two codes are not interchangeable.
    LBN_ERRSPACE = WORD(-2),
    LBN_SELCHANGE = 1,
    LBN_DBLCLK = 2,
    LBN_SELCANCEL = 3,
    LBN_SETFOCUS = 4,
    LBN_KILLFOCUS = 5,
};

// ---- COMBOBOX
// ---------------------------------------------------------------------------------------

enum : DWORD {
    CBS_SIMPLE = 0x0001,
    CBS_DROPDOWN = 0x0002,
    // Equal to CBS_SIMPLE | CBS_DROPDOWN, so the low two bits must be compared as a number. This
    // kind has no edit field for the user to type in.
    CBS_DROPDOWNLIST = 0x0003,
    CBS_OWNERDRAWFIXED = 0x0010,
    CBS_OWNERDRAWVARIABLE = 0x0020,
    CBS_AUTOHSCROLL = 0x0040,
    CBS_OEMCONVERT = 0x0080,
    CBS_SORT = 0x0100,
    CBS_HASSTRINGS = 0x0200,
    CBS_NOINTEGRALHEIGHT = 0x0400,
    CBS_DISABLENOSCROLL = 0x0800,
    CBS_UPPERCASE = 0x2000,
    CBS_LOWERCASE = 0x4000,
};
enum : UINT {
    // The numbers do not run parallel to the LB_ ones: ADDSTRING differs by 0x3D and GETCOUNT by
    // 0x45. Turning one set into the other needs a table, not a fixed offset.
    CB_GETEDITSEL = 0x0140,
    CB_LIMITTEXT = 0x0141,
    CB_SETEDITSEL = 0x0142,
    CB_ADDSTRING = 0x0143,
    CB_DELETESTRING = 0x0144,
    CB_DIR = 0x0145,
    CB_GETCOUNT = 0x0146,
    CB_GETCURSEL = 0x0147,
    CB_GETLBTEXT = 0x0148,
    CB_GETLBTEXTLEN = 0x0149,
    CB_INSERTSTRING = 0x014A,
    CB_RESETCONTENT = 0x014B,
    CB_FINDSTRING = 0x014C,
    CB_SELECTSTRING = 0x014D,
    CB_SETCURSEL = 0x014E,
    CB_SHOWDROPDOWN = 0x014F,
    CB_GETITEMDATA = 0x0150,
    CB_SETITEMDATA = 0x0151,
    CB_GETDROPPEDCONTROLRECT = 0x0152,
    CB_SETITEMHEIGHT = 0x0153,
    CB_GETITEMHEIGHT = 0x0154,
    CB_SETEXTENDEDUI = 0x0155,
    CB_GETEXTENDEDUI = 0x0156,
    CB_GETDROPPEDSTATE = 0x0157,
    CB_FINDSTRINGEXACT = 0x0158,
    CB_SETTOPINDEX = 0x015C,
    CB_GETTOPINDEX = 0x015B,
};
enum : int { CB_OKAY = 0, CB_ERR = -1, CB_ERRSPACE = -2 };
enum : WORD {
    CBN_ERRSPACE = WORD(-1),
    CBN_SELCHANGE = 1,
    CBN_DBLCLK = 2,
    // The same numbers mean other things for a list box, where 3 is LBN_SELCANCEL. A WM_COMMAND
    // handler has to know which control sent the code before reading it.
    CBN_SETFOCUS = 3,
    CBN_KILLFOCUS = 4,
    CBN_EDITCHANGE = 5,
    CBN_EDITUPDATE = 6,
    CBN_DROPDOWN = 7,
    CBN_CLOSEUP = 8,
    CBN_SELENDOK = 9,
    CBN_SELENDCANCEL = 10,
};

// ---- SCROLLBAR and the progress bar
// ----------------------------------------------------------------------

enum : DWORD {
    SBS_HORZ = 0x0000,
    SBS_VERT = 0x0001,
    SBS_TOPALIGN = 0x0002,
    // Shares its value with SBS_TOPALIGN, as SBS_RIGHTALIGN does with SBS_BOTTOMALIGN. SBS_VERT
    // decides which of the two meanings applies.
    SBS_LEFTALIGN = 0x0002,
    SBS_BOTTOMALIGN = 0x0004,
    SBS_RIGHTALIGN = 0x0004,
    SBS_SIZEBOX = 0x0008,
};
enum : UINT {
    SBM_SETPOS = 0x00E0,
    SBM_GETPOS = 0x00E1,
    SBM_SETRANGE = 0x00E2,
    SBM_GETRANGE = 0x00E3,
    SBM_ENABLE_ARROWS = 0x00E4,
    SBM_SETRANGEREDRAW = 0x00E6,
    SBM_SETSCROLLINFO = 0x00E9,
    SBM_GETSCROLLINFO = 0x00EA,
};

inline const LPCSTR PROGRESS_CLASSA = "msctls_progress32";
enum : DWORD { PBS_SMOOTH = 0x01, PBS_VERTICAL = 0x04 };
enum : UINT {
    // Packs both limits into the words of lParam, which restricts them to 16 bits. PBM_SETRANGE32
    // passes them separately in wParam and lParam.
    PBM_SETRANGE = WM_USER + 1,
    PBM_SETPOS = WM_USER + 2,
    PBM_DELTAPOS = WM_USER + 3,
    PBM_SETSTEP = WM_USER + 4,
    PBM_STEPIT = WM_USER + 5,
    PBM_SETRANGE32 = WM_USER + 6,
    PBM_GETRANGE = WM_USER + 7,
    PBM_GETPOS = WM_USER + 8,
    PBM_SETBARCOLOR = WM_USER + 9,
};
struct PBRANGE {
    int iLow;
    int iHigh;
};

// ---- Clipboard (process-local: text, and formats named with
// RegisterClipboardFormat, declared in platform/win32/ole.h)
// ---------------------------------------------------------------

enum : UINT {
    CF_TEXT = 1,
    CF_BITMAP = 2,
    CF_METAFILEPICT = 3,
    CF_OEMTEXT = 7,
    CF_DIB = 8,
    CF_PALETTE = 9
};
// Changing the contents goes in the order open, empty, set, close. Each successful open needs its
// CloseClipboard, also on error paths, or later opens by other windows fail.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// `data` is global memory (GlobalAlloc) holding NUL-terminated text; the
// clipboard owns it from here on.
HANDLE SetClipboardData(UINT format, HANDLE data);
// The handle still belongs to the clipboard: lock it, copy the contents and unlock it before
// closing, and do not free it.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
// The viewer chain: the first viewer gets WM_DRAWCLIPBOARD when a change is
// closed, and passes it on to the next one it was given.
HWND SetClipboardViewer(HWND viewer);
// A viewer takes itself out before its window is destroyed, naming the next viewer it was given;
// otherwise the chain breaks at that point.
BOOL ChangeClipboardChain(HWND remove, HWND next);

// ---- Common file dialogs
// -------------------------------------------------------------------------------------

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
struct OPENFILENAMEA {
    // Set to the size of the struct before the call; a wrong value is what CDERR_STRUCTSIZE
    // reports.
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    // Pairs of description and pattern, each ended by a NUL, with one more NUL after the last
    // pair. A literal such as "Text\0*.txt\0" gets that last one from the compiler.
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    // Counts from 1, with 0 standing for the custom filter. On return it holds the filter the user
    // chose.
    DWORD nFilterIndex;
    // Used both ways: it holds the initial name on entry and the chosen path on return. With no
    // initial name the first character must still be set to NUL.
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    // Zero-based positions within lpstrFile. For "C:\docs\talk.prs" the name starts at 8 and
    // nFileExtension is 13, the character after the dot.
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    // Ignored unless Flags contains OFN_ENABLEHOOK; likewise lpTemplateName needs
    // OFN_ENABLETEMPLATE.
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
};
using LPOPENFILENAMEA = OPENFILENAMEA*;

enum : DWORD {
    OFN_READONLY = 0x00000001,
    OFN_OVERWRITEPROMPT = 0x00000002,
    OFN_HIDEREADONLY = 0x00000004,
    OFN_NOCHANGEDIR = 0x00000008,
    OFN_SHOWHELP = 0x00000010,
    OFN_ENABLEHOOK = 0x00000020,
    OFN_ENABLETEMPLATE = 0x00000040,
    OFN_ENABLETEMPLATEHANDLE = 0x00000080,
    OFN_NOVALIDATE = 0x00000100,
    OFN_ALLOWMULTISELECT = 0x00000200,
    // Set by the dialog on return, not by the caller: the chosen name has an extension other than
    // lpstrDefExt.
    OFN_EXTENSIONDIFFERENT = 0x00000400,
    OFN_PATHMUSTEXIST = 0x00000800,
    OFN_FILEMUSTEXIST = 0x00001000,
    OFN_CREATEPROMPT = 0x00002000,
    OFN_SHAREAWARE = 0x00004000,
    OFN_NOREADONLYRETURN = 0x00008000,
    OFN_NOTESTFILECREATE = 0x00010000,
};

// Registered messages the file dialog sends to its hook (RegisterWindowMessage).
inline const LPCSTR FILEOKSTRINGA = "commdlg_FileNameOK";
// The message number is assigned at run time from the string, so a hook compares against a stored
// variable and cannot use a case label.
inline const LPCSTR LBSELCHSTRINGA = "commdlg_LBSelChangedNotify";
inline const LPCSTR SHAREVISTRINGA = "commdlg_ShareViolation";
inline const LPCSTR HELPMSGSTRINGA = "commdlg_help";
enum : UINT { CD_LBSELNOITEMS = UINT(-1), CD_LBSELCHANGE = 0, CD_LBSELSUB = 1, CD_LBSELADD = 2 };

// Control ids of the file dialog, also those a custom template refers to.
enum : int {
    FDLG_IDC_FILENAME = 258,    // file name field
    FDLG_IDC_DRIVES = 260,      // combo box of the directories above the current one
    FDLG_IDC_FILETYPES = 262,   // file-type combo box
    FDLG_IDC_DIRECTORIES = 264, // list of sub-directories
    FDLG_IDC_FILES = 266,       // list of files
    FDLG_IDC_CURRENTDIR = 270,  // text of the current directory
    FDLG_IDC_READONLY = 1040,   // read-only check box
    FDLG_IDC_HELP = 1038,
};

enum : DWORD {
    CDERR_DIALOGFAILURE = 0xFFFF,
    CDERR_STRUCTSIZE = 0x0001,
    CDERR_INITIALIZATION = 0x0002,
    CDERR_NOTEMPLATE = 0x0003,
    CDERR_NOHINSTANCE = 0x0004,
    CDERR_LOADSTRFAILURE = 0x0005,
    CDERR_FINDRESFAILURE = 0x0006,
    CDERR_LOADRESFAILURE = 0x0007,
    CDERR_LOCKRESFAILURE = 0x0008,
    CDERR_MEMALLOCFAILURE = 0x0009,
    CDERR_MEMLOCKFAILURE = 0x000A,
    CDERR_NOHOOK = 0x000B,
    // The 0x3000 range belongs to the file dialogs, while the small CDERR_ values are shared by
    // the common dialogs.
    FNERR_SUBCLASSFAILURE = 0x3001,
    FNERR_INVALIDFILENAME = 0x3002,
    FNERR_BUFFERTOOSMALL = 0x3003,
};

// FALSE means either that the user cancelled or that the dialog failed. CommDlgExtendedError
// separates the two, giving 0 after a cancel, and should be asked before another common dialog is
// opened.
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn);
DWORD CommDlgExtendedError();
