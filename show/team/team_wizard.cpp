// The setup wizard of the networked show: which side this machine takes,
// the presentation and how the audience gets it, and the connection
// manager, whose own pages follow the player's. Every page finds the
// session through property 216 of the wizard's owner.
#include "show/team/team_session.h"

#include "show/team/prop_sheet.h"
#include "show/show_session.h"

#include "shell/app_environment.h"
#include "shell/dialog_framework.h"
#include "shell/error_queue.h"
#include "shell/path_utils.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <vector>

#include <sys/statfs.h>

namespace {

// Runs of ids are relied on: CheckRadioButton takes the first and last button of a group, and the
// distribution page adds the mode (0 to 2) to CTL_MODE_PATH, so mode 2 is control 1032.
// Renumbering one id means keeping its group consecutive and in the same order.
enum : int {
    CTL_PRESENTER = 1025,
    CTL_AUDIENCE = 1026,
    CTL_NETBIOS = 1027,
    CTL_TCPIP = 1028,
    CTL_MODE_PATH = 1030, // 1031 by name, 1032 sent
    CTL_TRANSPORT_TEXT = 1038,
    CTL_MANAGERS = 1039,
    CTL_PATH = 1040,
    CTL_NET_PATHS = 1046,
};

constexpr uint32_t kPageFlags = UIPSP_HASHELP; // titles come from the captions
constexpr uint32_t kSheetFlags = 168;
constexpr UINT kMainHelp = 289;

// Lives on the stack of TeamRunWizard, and the session points to it only while the sheet is up.
// Each page's title points into caption and header.pages points into the vector, so caption must
// not change once the first page is added, and no page may be added once the header is filled. In
// managerPages an id of 0 means that the manager has no such page.
struct Wizard {
    UIPropSheetHeader header;
    std::vector<UIPropSheetPage> pages;
    std::string caption;
    int managers = 0;
    // Per manager: its first and last page of each role ([role][first, last]).
    std::vector<std::array<std::array<WORD, 2>, 2>> managerPages;
};

// Null whenever no sheet is running, so callers must test the result.
Wizard* WizardOf(TeamSession* s) {
    return s ? static_cast<Wizard*>(s->wizard) : nullptr;
}

// Which pages exist depends on the role, path and manager given to TeamRunWizard, so navigation
// asks here rather than assuming. AddManagerPages uses it too, to refuse an id that is already
// taken.
bool HasPage(const Wizard* w, WORD id) {
    for (const UIPropSheetPage& p : w->pages)
        if (p.templateId == id)
            return true;
    return false;
}

// Indices 0 and 1 are the two standard managers, offered as radio buttons on the transport page.
// With a count of 3 or more the list of the others comes first.
WORD TransportPage(const Wizard* w) {
    return w->managers > 2 ? TEAM_PAGE_OTHER_MANAGERS : TEAM_PAGE_TRANSPORT;
}

WORD FinalPage(const TeamSession* s) {
    return s->role == 0 ? TEAM_PAGE_FINAL_PRESENTER : TEAM_PAGE_FINAL_AUDIENCE;
}

// Where the presenter goes back to from the connection pages.
WORD PresenterBeforeTransport(const TeamSession* s) {
    return s->mode == 0 && TeamPathIsLocal(s->path.c_str()) ? TEAM_PAGE_NET_PATH
                                                             : TEAM_PAGE_DISTRIBUTION;
}

// The chosen manager's first page for the role, else the final page.
WORD ManagerFirstPage(TeamSession* s, const Wizard* w) {
    int i = s->managerIndex;
    WORD first = i >= 0 && size_t(i) < w->managerPages.size() ? w->managerPages[size_t(i)][s->role][0] : 0;
    return first ? first : FinalPage(s);
}

// Used for Back from the final page. A manager without a last page for this role sends the user
// back to where managers are picked.
WORD ManagerLastPage(TeamSession* s, const Wizard* w) {
    int i = s->managerIndex;
    WORD last = i >= 0 && size_t(i) < w->managerPages.size() ? w->managerPages[size_t(i)][s->role][1] : 0;
    return last ? last : TransportPage(w);
}

// A manager the wizard can offer: its library binds and it starts.
bool Usable(TeamSession* s, int index) {
    if (TeamConnEnsure(s->set, index) != 0)
        return false;
    TeamConnMgr* m = TeamConnAt(s->set, index);
    return m && TeamConnInit(m) == 0;
}

// Weaker than Usable, since the manager is not started. TEAMCONN_NOTBOUND gets one attempt at
// binding; other errors count as a refusal.
bool Bindable(TeamSession* s, int index) {
    int r = TeamConnEnsure(s->set, index);
    TeamConnMgr* m = TeamConnAt(s->set, index);
    return r == 0 || (r == TEAMCONN_NOTBOUND && m && TeamConnBind(m));
}

// The chosen manager learns its role and where its pages sit.
bool ChooseManager(TeamSession* s, int index, WORD before) {
    if (TeamConnSetUserType(s->set, index, s->role == 0 ? 1 : 2) != 0)
        return false;
    s->managerIndex = index;
    TeamConnSetPanelFrame(s->set, index, before, FinalPage(s));
    if (Wizard* w = WizardOf(s); w && size_t(index) < w->managerPages.size()) {
        s->managerPages[s->role][0] = w->managerPages[size_t(index)][s->role][0];
        s->managerPages[s->role][1] = w->managerPages[size_t(index)][s->role][1];
    }
    return true;
}

// The bits add up: 1 enables Back, 2 Next and 4 Finish. They go to the frame, which owns the
// buttons, not to the page.
void Buttons(HWND page, LPARAM bits) {
    SendMessageA(GetParent(page), UIPSM_SETWIZBUTTONS, 0, bits);
}

// A dialog procedure can only return whether it handled a message, so the real answer travels in
// DWLP_MSGRESULT and TRUE tells the dialog manager to use it.
INT_PTR Answer(HWND page, LONG_PTR result) {
    SetWindowLongPtrA(page, DWLP_MSGRESULT, result);
    return TRUE;
}

// The page title names the presentation, cut to 20 characters.
void SetTitle(TeamSession* s, HWND page, WORD format) {
    const char* slash = std::strrchr(s->path.c_str(), '/');
    std::string name = slash ? slash + 1 : s->path;
    if (name.empty())
        return;
    // 17 characters plus the three dots make exactly 20; a name of 20 passes unchanged and one of
    // 21 is cut.
    if (name.size() > 20)
        name = name.substr(0, 17) + "...";
    char title[160];
    std::snprintf(title, sizeof title, TeamText(format, "Networked Show - %s"), name.c_str());
    SendMessageA(page, UIPSM_SETTITLE, 0, reinterpret_cast<LPARAM>(title));
    SendMessageA(GetParent(page), UIPSM_SETTITLE, 0, reinterpret_cast<LPARAM>(title));
}

// With no button checked the answer is 2, the same mode the distribution page falls back to.
int CheckedMode(HWND page) {
    for (int mode = 0; mode < 3; mode++)
        if (IsDlgButtonChecked(page, CTL_MODE_PATH + mode) == BST_CHECKED)
            return mode;
    return 2;
}

void ShowTransportText(HWND page) {
    bool tcp = IsDlgButtonChecked(page, CTL_TCPIP) == BST_CHECKED;
    SetDlgItemTextA(page, CTL_TRANSPORT_TEXT, tcp ? TeamText(62, "TCP/IP") : TeamText(4, "NetBIOS"));
}

// The presentation page: the typed name, with the default extension, opened
// as the session's show.
bool OpenTyped(TeamSession* s, HWND page) {
    char text[MAX_PATH] = "";
    GetDlgItemTextA(page, CTL_PATH, text, sizeof text);
    std::string path = text;
    if (path.empty())
        return false;
    // Going back and pressing Next again with the same name keeps the open show instead of loading
    // it again. The test on the show matters: after a failed attempt the path is restored but no
    // show is open, so the same name must be opened anew.
    if (path == s->path && s->show)
        return true;
    const char* slash = std::strrchr(path.c_str(), '/');
    // Only the last path component is searched for a dot, so a dotted folder does not count as an
    // extension: /a.b/talk becomes /a.b/talk.prs with the fallback extension. The loaded string
    // must hold the extension without its dot, which is added below.
    if (!std::strchr(slash ? slash : path.c_str(), '.')) {
        char ext[32] = "";
        if (!s->resources || LoadStringA(s->resources, 44910, ext, sizeof ext) <= 0)
            std::strcpy(ext, "prs");
        path += std::string(".") + ext;
    }
    char full[PATH_MAX];
    // realpath fails for a file that does not exist; the typed path is then kept and the open
    // below decides.
    if (realpath(path.c_str(), full))
        path = full;
    // The previous show goes before the owner opens the next (it frees it).
    TeamSessionSetShow(s, nullptr);
    std::string previous = s->path;
    // The opener receives only the session, so the new path has to be in place before the call and
    // is put back if the open fails.
    s->path = path;
    if (!TeamOpenPresenterShow(s)) {
        s->path = previous;
        if (ErrPeekQueue(0, nullptr, nullptr))
            ErrShowLastFor(GetParent(page));
        return false;
    }
    return true;
}

void FillManagers(TeamSession* s, HWND page) {
    HWND list = GetDlgItem(page, CTL_MANAGERS);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    int select = -1;
    int count = 0;
    TeamConnCount(s->set, &count);
    // Runs from the newest index down to 2 and leaves out the standard pair, which shares the
    // single row added after the loop. With a count of 4 the rows are added for managers 3 and 2,
    // then the standard one.
    for (int i = count - 1; i >= 2; i--) {
        // A manager that cannot be bound is still listed, with a note, but is never preselected.
        // The first bound one is selected, and the standard row if there is none.
        bool bound = Bindable(s, i);
        std::string text = TeamConnName(s->set, i) ? TeamConnName(s->set, i) : "";
        if (!bound)
            text += TeamText(3, " (not available)");
        auto at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // The row carries its manager index, because row number and index run in different
        // directions. The standard row carries -1.
        SendMessageA(list, LB_SETITEMDATA, WPARAM(at), i);
        if (bound && select < 0)
            select = int(at);
    }
    auto at = SendMessageA(list, LB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(TeamText(2, "The standard connections")));
    SendMessageA(list, LB_SETITEMDATA, WPARAM(at), -1);
    SendMessageA(list, LB_SETCURSEL, WPARAM(select < 0 ? at : select), 0);
}

// What each page does when the frame tells it something; its answer.
LONG_PTR OnNotify(TeamSession* s, Wizard* w, WORD id, HWND page, int code) {
    // The role page exists only when the caller left the role open, so this also tells whether
    // there is anything before the introduction pages.
    const bool rolePage = HasPage(w, TEAM_PAGE_ROLE);
    switch (id) {
    case TEAM_PAGE_ROLE:
        if (code == UIPSN_SETACTIVE) {
            Buttons(page, 2);
            // A role still at -1 shows as presenter.
            CheckRadioButton(page, CTL_PRESENTER, CTL_AUDIENCE, s->role == 1 ? CTL_AUDIENCE : CTL_PRESENTER);
        } else if (code == UIPSN_WIZNEXT) {
            int role = IsDlgButtonChecked(page, CTL_PRESENTER) == BST_CHECKED ? 0 : 1;
            if (role == 1 && s->role == 0)
                TeamSessionSetShow(s, nullptr); // an audience shows what it is sent
            s->role = role;
            return role == 0 ? TEAM_PAGE_INTRO_PRESENTER : TEAM_PAGE_INTRO_AUDIENCE;
        }
        return 0;
    case TEAM_PAGE_INTRO_PRESENTER:
    case TEAM_PAGE_INTRO_AUDIENCE:
        if (code == UIPSN_SETACTIVE) {
            Buttons(page, (rolePage ? 1 : 0) | 2);
            if (id == TEAM_PAGE_INTRO_PRESENTER)
                SetTitle(s, page, 10);
        } else if (code == UIPSN_WIZNEXT) {
            if (id == TEAM_PAGE_INTRO_AUDIENCE)
                return TransportPage(w);
            // The presentation page is passed over when a show is already open for a fixed role,
            // or when the page was never added because the caller supplied a path.
            bool skip = (s->show && !rolePage) || !HasPage(w, TEAM_PAGE_PRESENTATION);
            return skip ? TEAM_PAGE_DISTRIBUTION : TEAM_PAGE_PRESENTATION;
        } else if (code == UIPSN_WIZBACK) {
            return TEAM_PAGE_ROLE;
        }
        return 0;
    case TEAM_PAGE_PRESENTATION:
        if (code == UIPSN_SETACTIVE) {
            Buttons(page, 1 | 2);
            SetDlgItemTextA(page, CTL_PATH, s->path.c_str());
            SendDlgItemMessageA(page, CTL_PATH, EM_SETSEL, 0, -1);
            SetFocus(GetDlgItem(page, CTL_PATH));
        } else if (code == UIPSN_WIZNEXT) {
            if (!OpenTyped(s, page)) {
                // Next stays disabled after a failed open until the text is edited; PageProc
                // enables it again on EN_CHANGE.
                Buttons(page, 1);
                SetFocus(GetDlgItem(page, CTL_PATH));
                return -1;
            }
            // The name may have changed, so the title is renewed. The 0 returned below leads to
            // the distribution page, which TeamRunWizard adds directly after this one.
            SetTitle(s, page, 10);
        } else if (code == UIPSN_WIZBACK) {
            return TEAM_PAGE_INTRO_PRESENTER;
        }
        return 0;
    case TEAM_PAGE_DISTRIBUTION:
        if (code == UIPSN_SETACTIVE) {
            Buttons(page, (w->pages.front().templateId == id ? 0 : 1) | 2);
            // The caller's mode is stored unchecked, and it is added to a control id below, so an
            // out-of-range value is first replaced by 2.
            if (s->mode < 0 || s->mode > 2)
                s->mode = 2;
            CheckRadioButton(page, CTL_MODE_PATH, CTL_MODE_PATH + 2, CTL_MODE_PATH + s->mode);
        } else if (code == UIPSN_WIZNEXT) {
            s->mode = CheckedMode(page);
            TeamChooseSendName(s);
            return s->mode == 0 && TeamPathIsLocal(s->path.c_str()) ? WORD(TEAM_PAGE_NET_PATH)
                                                                     : TransportPage(w);
        }
        return 0;
    case TEAM_PAGE_NET_PATH:
        if (code == UIPSN_SETACTIVE) {
            auto count = SendDlgItemMessageA(page, CTL_NET_PATHS, LB_GETCOUNT, 0, 0);
            if (count > 0)
                SendDlgItemMessageA(page, CTL_NET_PATHS, LB_SETCURSEL, 0, 0);
            Buttons(page, count > 0 ? 1 | 2 : 1);
        } else if (code == UIPSN_WIZNEXT) {
            auto at = SendDlgItemMessageA(page, CTL_NET_PATHS, LB_GETCURSEL, 0, 0);
            char text[256] = "";
            // LB_GETTEXT takes no buffer size, so the length is checked first: 255 characters plus
            // the terminator just fill the 256 bytes. A negative row means nothing is selected.
            if (at < 0 || SendDlgItemMessageA(page, CTL_NET_PATHS, LB_GETTEXTLEN, WPARAM(at), 0) > 255)
                return -1;
            SendDlgItemMessageA(page, CTL_NET_PATHS, LB_GETTEXT, WPARAM(at), reinterpret_cast<LPARAM>(text));
            s->sendName = text;
            return TransportPage(w);
        }
        return 0;
    case TEAM_PAGE_OTHER_MANAGERS:
        if (code == UIPSN_SETACTIVE) {
            FillManagers(s, page);
            Buttons(page, 1 | 2);
        } else if (code == UIPSN_WIZNEXT) {
            HWND list = GetDlgItem(page, CTL_MANAGERS);
            auto at = SendMessageA(list, LB_GETCURSEL, 0, 0);
            if (at < 0)
                return -1;
            int index = int(SendMessageA(list, LB_GETITEMDATA, WPARAM(at), 0));
            if (index < 0)
                return TEAM_PAGE_TRANSPORT;
            // Rows marked as not available can still be selected, so binding is tried again here
            // and a failure keeps the user on the page.
            if (!Bindable(s, index) || !ChooseManager(s, index, TEAM_PAGE_OTHER_MANAGERS))
                return -1;
            return ManagerFirstPage(s, w);
        } else if (code == UIPSN_WIZBACK && s->role == 0) {
            return PresenterBeforeTransport(s);
        }
        return 0;
    case TEAM_PAGE_TRANSPORT:
        if (code == UIPSN_SETACTIVE) {
            Buttons(page, 1 | 2);
            // Both standard managers are started just to learn which radio buttons to enable, so
            // this runs each time the page becomes active.
            bool usable[2] = {Usable(s, 0), Usable(s, 1)};
            EnableWindow(GetDlgItem(page, CTL_NETBIOS), usable[0]);
            EnableWindow(GetDlgItem(page, CTL_TCPIP), usable[1]);
            // An explicit earlier choice wins; otherwise TCP/IP is preset only when it is the one
            // that works. With managerIndex -1 and usable {false, true} the result is 1; with
            // {true, true} it is 0.
            int chosen = s->managerIndex == 1 || (s->managerIndex != 0 && !usable[0] && usable[1]) ? 1 : 0;
            CheckRadioButton(page, CTL_NETBIOS, CTL_TCPIP, chosen ? CTL_TCPIP : CTL_NETBIOS);
            ShowTransportText(page);
        } else if (code == UIPSN_WIZNEXT) {
            int index = IsDlgButtonChecked(page, CTL_TCPIP) == BST_CHECKED ? 1 : 0;
            // The start is repeated for the button actually checked, since NetBIOS can be checked
            // while disabled when neither manager works.
            if (!Usable(s, index) || !ChooseManager(s, index, TEAM_PAGE_TRANSPORT))
                return -1;
            if (s->role == 1 && index == 0)
                TeamConnSubclass(s->set, index);
            return ManagerFirstPage(s, w);
        } else if (code == UIPSN_WIZBACK) {
            if (w->managers > 2)
                return TEAM_PAGE_OTHER_MANAGERS;
            return s->role == 1 ? WORD(TEAM_PAGE_INTRO_AUDIENCE) : PresenterBeforeTransport(s);
        }
        return 0;
    case TEAM_PAGE_FINAL_PRESENTER:
    case TEAM_PAGE_FINAL_AUDIENCE:
        if (code == UIPSN_SETACTIVE) {
            Buttons(page, 1 | 4);
            if (id == TEAM_PAGE_FINAL_PRESENTER)
                SetTitle(s, page, 101);
        } else if (code == UIPSN_WIZFINISH) {
            // The only mark of success: TeamRunWizard reports TEAM_CANCELLED unless this was set
            // before the sheet closed.
            s->finished = 1;
        } else if (code == UIPSN_WIZBACK) {
            return ManagerLastPage(s, w);
        }
        return 0;
    default:
        return 0;
    }
}

// Pages without a case, the two final ones among them, answer 0.
DWORD HelpId(WORD id) {
    switch (id) {
    case TEAM_PAGE_PRESENTATION: return 131953;
    case TEAM_PAGE_TRANSPORT: return 131954;
    case TEAM_PAGE_ROLE: return 131955;
    case TEAM_PAGE_DISTRIBUTION: return 131957;
    case TEAM_PAGE_OTHER_MANAGERS: return 131965;
    case TEAM_PAGE_INTRO_PRESENTER: return 131971;
    case TEAM_PAGE_INTRO_AUDIENCE: return 131972;
    case TEAM_PAGE_NET_PATH: return 131973;
    default: return 0;
    }
}

// A dialog procedure gets no argument saying which page it serves, so each page id has its own
// instance with the id fixed at compile time.
template <WORD Id> INT_PTR PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        // Keeps the session given as the page's param, as the fallback for TeamPageSession.
        SetWindowLongPtrA(page, DWLP_USER, lParam);
        return TRUE;
    case WMU_HELPQUERY:
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = HelpId(Id);
        return Answer(page, LONG_PTR(HelpId(Id)));
    case WM_COMMAND:
        if (Id == TEAM_PAGE_TRANSPORT && HIWORD(wParam) == BN_CLICKED &&
            (LOWORD(wParam) == CTL_NETBIOS || LOWORD(wParam) == CTL_TCPIP))
            ShowTransportText(page);
        if (Id == TEAM_PAGE_PRESENTATION && LOWORD(wParam) == CTL_PATH && HIWORD(wParam) == EN_CHANGE)
            Buttons(page, 1 | 2); // a new name may open where the last did not
        return FALSE;
    case WMU_PSNOTIFY: {
        auto* n = reinterpret_cast<UIPSNotify*>(lParam);
        TeamSession* s = TeamPageSession(page);
        // Without a running wizard there are no page tables to navigate by, so the notification is
        // left unhandled.
        if (!n || !s || !WizardOf(s))
            return FALSE;
        if (n->code == UIPSN_HELP) {
            // Posted rather than sent, so the notification is answered before the main window acts
            // on the request.
            PostMessageA(AppMainWindow(), kMainHelp, WPARAM(-1), reinterpret_cast<LPARAM>(page));
            return Answer(page, 0);
        }
        return Answer(page, OnNotify(s, WizardOf(s), Id, page, n->code));
    }
    default:
        return FALSE;
    }
}

// The title borrows caption's buffer and is not copied here. The push may move the vector, so no
// pointer to its elements may be held across calls.
void AddPage(Wizard* w, HMODULE module, WORD id, DLGPROC proc, LPARAM param) {
    UIPropSheetPage p;
    p.flags = kPageFlags;
    p.module = module;
    p.templateId = id;
    p.title = w->caption.c_str();
    p.proc = proc;
    p.param = param;
    w->pages.push_back(p);
}

// Every page a manager offers, with its first and last of each role.
void AddManagerPages(TeamSession* s, Wizard* w, int index) {
    int panels = 0;
    // A manager that cannot be bound adds nothing and keeps zeros in its table, so
    // ManagerFirstPage then goes straight to the final page.
    if (!Bindable(s, index) || TeamConnGetNumPanels(s->set, index, &panels) != 0)
        return;
    TeamConnMgr* m = TeamConnAt(s->set, index);
    for (int panel = 0; panel < panels && panel < int(UIPS_MAX_PAGES); panel++) {
        TeamConnPage record;
        if (TeamConnGetResource(s->set, index, panel, &record) != 0 || !record.templateId ||
            !record.proc)
            continue;
        WORD id = WORD(record.templateId);
        // One library listed twice brings the same pages: the first keeps them.
        if (HasPage(w, id))
            continue;
        // A manager's page receives the manager's handle as its param, where the wizard's own
        // pages receive the session.
        AddPage(w, record.module, id, record.proc, reinterpret_cast<LPARAM>(m->handle));
        auto& pages = w->managerPages[size_t(index)];
        // One page may carry several flags: a manager with a single presenter page flagged both
        // first and last ends with the same id in both slots. If two pages carry the same flag,
        // the later one wins.
        if (record.flags & TEAMCONN_PAGE_PRESENTER_FIRST)
            pages[0][0] = id;
        if (record.flags & TEAMCONN_PAGE_PRESENTER_LAST)
            pages[0][1] = id;
        if (record.flags & TEAMCONN_PAGE_AUDIENCE_FIRST)
            pages[1][0] = id;
        if (record.flags & TEAMCONN_PAGE_AUDIENCE_LAST)
            pages[1][1] = id;
    }
}

} // namespace

// The property on the frame's owner is asked first. The DWLP_USER fallback holds a session only
// for pages run by PageProc, which stores it at WM_INITDIALOG.
TeamSession* TeamPageSession(HWND page) {
    HWND frame = page ? GetParent(page) : nullptr;
    HWND owner = frame ? GetWindow(frame, GW_OWNER) : nullptr;
    if (auto* s = owner ? static_cast<TeamSession*>(GetPropA(owner, MAKEINTATOM(216))) : nullptr)
        return s;
    return page ? reinterpret_cast<TeamSession*>(GetWindowLongPtrA(page, DWLP_USER)) : nullptr;
}

// Null, empty and unreadable paths count as local, so in mode 0 the presenter is asked for a
// network path rather than having an unreachable one sent out.
bool TeamPathIsLocal(const char* path) {
    struct statfs st{};
    if (!path || !*path || statfs(path, &st) != 0)
        return true;
    // Some of these magic numbers have the top bit set, and f_type may be signed, so the
    // comparison is made unsigned.
    switch (static_cast<unsigned long>(st.f_type)) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x564C:     // NCP
    case 0x65735546: // FUSE (network file systems mostly)
        return false;
    default:
        return true;
    }
}

// A negative role or managerIndex leaves that choice to the user and adds the pages for it; a path
// leaves out the presentation page. Blocks until the sheet closes. Returns 0 only after Finish,
// TEAM_CANCELLED when the user leaves, and other values when the wizard could not be set up or
// shown.
int TeamRunWizard(TeamSession* s, int role, int managerIndex, int mode, const char* path) {
    int count = 0;
    if (TeamConnCount(s->set, &count) != 0 || count == 0)
        return TEAM_NO_MANAGERS;
    Wizard w;
    w.managers = count;
    // Sized before any manager's pages are added, since AddManagerPages indexes it without a
    // check.
    w.managerPages.assign(size_t(count), {});
    w.caption = TeamText(24, "Networked Show");
    s->role = role;
    s->managerIndex = managerIndex;
    s->mode = mode;
    s->finished = 0;
    if (path && *path) {
        s->path = path;
        if (role != 1 && !s->show && !TeamOpenPresenterShow(s))
            return 16;
    }
    const bool noPath = !path || !*path;
    HMODULE res = s->resources;
    auto session = reinterpret_cast<LPARAM>(s);
    // The order of these additions is the order of the sheet. Handlers that return 0 move to the
    // neighbouring page, so moving a page here changes where Next and Back lead.
    if (role < 0)
        AddPage(&w, res, TEAM_PAGE_ROLE, PageProc<TEAM_PAGE_ROLE>, session);
    if (role != 1)
        AddPage(&w, res, TEAM_PAGE_INTRO_PRESENTER, PageProc<TEAM_PAGE_INTRO_PRESENTER>, session);
    if (role != 0)
        AddPage(&w, res, TEAM_PAGE_INTRO_AUDIENCE, PageProc<TEAM_PAGE_INTRO_AUDIENCE>, session);
    if (role != 1 && noPath)
        AddPage(&w, res, TEAM_PAGE_PRESENTATION, PageProc<TEAM_PAGE_PRESENTATION>, session);
    if (role != 1) {
        AddPage(&w, res, TEAM_PAGE_DISTRIBUTION, PageProc<TEAM_PAGE_DISTRIBUTION>, session);
        AddPage(&w, res, TEAM_PAGE_NET_PATH, PageProc<TEAM_PAGE_NET_PATH>, session);
    }
    if (managerIndex < 0 && count > 2)
        AddPage(&w, res, TEAM_PAGE_OTHER_MANAGERS, PageProc<TEAM_PAGE_OTHER_MANAGERS>, session);
    if (managerIndex < 0)
        AddPage(&w, res, TEAM_PAGE_TRANSPORT, PageProc<TEAM_PAGE_TRANSPORT>, session);
    // All managers contribute their pages up front, because the user chooses among them only while
    // the sheet is running. The jumps from ManagerFirstPage and ManagerLastPage then pick out the
    // chosen manager's pages.
    for (int i = 0; i < count; i++)
        AddManagerPages(s, &w, i);
    if (role != 1)
        AddPage(&w, res, TEAM_PAGE_FINAL_PRESENTER, PageProc<TEAM_PAGE_FINAL_PRESENTER>, session);
    if (role != 0)
        AddPage(&w, res, TEAM_PAGE_FINAL_AUDIENCE, PageProc<TEAM_PAGE_FINAL_AUDIENCE>, session);
    // A manager chosen by the caller learns its role now.
    if (managerIndex >= 0 && role >= 0 && !ChooseManager(s, managerIndex, 0))
        return TEAMCONN_BADINDEX;

    w.header.flags = kSheetFlags;
    w.header.owner = s->owner;
    w.header.module = res;
    w.header.caption = w.caption.c_str();
    w.header.pageCount = uint32_t(w.pages.size());
    w.header.startPage = 0;
    // Taken only after the last page is in, as a further push could move the array.
    w.header.pages = w.pages.data();
    s->wizard = &w;
    int r = UIPropertySheet(&w.header);
    // The Wizard dies with this function, so the session must not keep pointing to it.
    s->wizard = nullptr;
    if (r < 0)
        return -1;
    return s->finished ? 0 : TEAM_CANCELLED;
}

// Gives the ids in sheet order, the managers' pages included, and an empty list when no wizard is
// running.
std::vector<WORD> TeamWizardPages(TeamSession* s) {
    std::vector<WORD> ids;
    if (Wizard* w = WizardOf(s))
        for (const UIPropSheetPage& p : w->pages)
            ids.push_back(WORD(p.templateId));
    return ids;
}
