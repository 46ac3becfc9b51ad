// Printer selection and driver settings over CUPS queues. The "driver" of a
// queue is its make and model; its job properties live in PrnDriverData,
// seeded with the driver's defaults and kept per queue and driver in the
// user profile, so a choice made once holds for every later run.
#include "exchange/printer_setup.h"

#include "exchange/printer_state.h"
#include "exchange/printer_state_record.h"
#include "shell/app_environment.h"
#include "shell/debug_trace.h"
#include "shell/error_queue.h"

#include "platform/kernel/profile_store.h"
#include "platform/user/dialog_template.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kProfileApp = "VarloPrint";
// The job properties asked for, in the order the driver is asked.
constexpr int kRequested[] = {4, 6, 7, 8, 2, 1, 10, 5, 13, 14, 16, 17};

PrnState& S() {
    return PrnStateRecord();
}

// The queue's driver: its make and model, or the queue name for a queue
// that does not describe itself.
std::string driverName(const platform::print::Queue& q) {
    return q.makeModel.empty() ? q.name : q.makeModel;
}

// The driver's default job properties: portrait Letter, one copy, 300 dpi.
void defaultProperties(const platform::print::Queue& q, PrnDriverData* d) {
    // The block is stored and copied as raw bytes, so it starts from zero and properties not set
    // below read as 0.
    std::memset(d, 0, sizeof *d);
    // The size doubles as a validity mark: PrnQueueDeviceMode accepts a stored block only when
    // this field equals the structure's size.
    d->cb = sizeof *d;
    d->version = PRN_DRIVER_VERSION;
    PrnCopyText(d->deviceName, sizeof d->deviceName, q.name);
    d->values[PRN_PROP_ORIENTATION] = 1;
    // The vertical resolution sits in the high word and the horizontal one in the low word;
    // PrnApplyJobProperty takes the high word.
    d->values[PRN_PROP_RESOLUTION] = (300 << 16) | 300;
    // These are the driver's own codes, not DEVMODE values. PrnApplyJobProperty translates them:
    // quality 4 becomes -4, duplex 0 becomes 1 and collate 1 becomes 0.
    d->values[PRN_PROP_COLOR] = 2;
    d->values[PRN_PROP_QUALITY] = 4;
    d->values[PRN_PROP_PAPER] = 1; // letter
    d->values[PRN_PROP_SOURCE] = 1;
    d->values[PRN_PROP_DUPLEX] = 0;
    d->values[PRN_PROP_COLLATE] = 1;
    d->values[PRN_PROP_COPIES] = 1;
    d->values[PRN_PROP_SCALE] = 100;
    PrnCopyText(d->formName, sizeof d->formName, "Letter");
}

// Fails just for a null or empty name.
bool currentQueue(const char* name, platform::print::Queue* q) {
    if (!name || !*name)
        return false;
    if (platform::print::FindQueue(name, q))
        return true;
    // A queue the spooler does not list still takes the default settings.
    *q = platform::print::Queue{};
    q->name = name;
    return true;
}

// The driver is part of the key, so a queue that gets another model starts from defaults again. A
// queue Office without a model uses the key Office.Office.
std::string profileKey(const platform::print::Queue& q) {
    return q.name + "." + driverName(q);
}

// SendMessageA returns after the window has handled the message, so callers finish updating the
// shared state first. Without a main window nothing is sent.
void notifyMainWindow() {
    if (HWND main = AppMainWindow())
        SendMessageA(main, WM_DEVMODECHANGE, 0, reinterpret_cast<LPARAM>(S().driver));
}

// The job-properties dialog of the driver: orientation and copies.
int propertiesDialog(HWND owner, PrnDriverData* d);

} // namespace

// Translates one driver property into its DEVMODE field and sets the matching bit in dmFields,
// which tells readers that the field counts. A value without a translation either leaves the field
// alone or clears its bit, depending on the property.
void PrnApplyJobProperty(DEVMODEA* dm, int property, int32_t value, const char* formName) {
    auto set = [&](DWORD bit, int16_t& field, int v) {
        field = int16_t(v);
        dm->dmFields |= bit;
    };
    switch (property) {
    case PRN_PROP_ORIENTATION:
        if (value == 1 || value == 2)
            set(DM_ORIENTATION, dm->dmOrientation, value);
        break;
    case PRN_PROP_RESOLUTION: {
        int y = int(uint32_t(value) >> 16);
        set(DM_YRESOLUTION, dm->dmYResolution, y);
        // A zero resolution must not replace the print quality. PRN_PROP_QUALITY writes the same
        // field, so whichever of the two is applied later wins.
        if (y != 0)
            set(DM_PRINTQUALITY, dm->dmPrintQuality, y);
        break;
    }
    case PRN_PROP_COLOR:
        if (value == 1 || value == 2)
            set(DM_COLOR, dm->dmColor, value);
        break;
    // Codes 1 to 4 become the negative DMRES values, so 4 gives -4 for high; other numbers pass
    // through, so 600 stays 600 dpi.
    case PRN_PROP_QUALITY:
        set(DM_PRINTQUALITY, dm->dmPrintQuality, value >= 1 && value <= 4 ? -value : value);
        break;
    case PRN_PROP_PAPER: {
        // Pairs of driver paper code and DMPAPER value: 1 stays 1 for Letter, 16 becomes 9 for A4.
        // A code not listed clears the bit, so the paper size counts as not given.
        static constexpr std::pair<int, int> kPaper[] = {
            {1, 1}, {2, 5},  {4, 24}, {5, 25}, {6, 26}, {7, 2},   {8, 3},
            {9, 4}, {10, 6}, {11, 7}, {15, 8}, {16, 9}, {19, 12}, {20, 13}};
        auto it = std::find_if(std::begin(kPaper), std::end(kPaper),
                               [&](auto p) { return p.first == value; });
        if (it != std::end(kPaper))
            set(DM_PAPERSIZE, dm->dmPaperSize, it->second);
        else
            dm->dmFields &= ~DM_PAPERSIZE;
        break;
    }
    case PRN_PROP_SOURCE:
        // Sources 1 to 11 match the DMBIN numbers directly; 12 becomes 14, the cassette.
        if (value >= 1 && value <= 11)
            set(DM_DEFAULTSOURCE, dm->dmDefaultSource, value);
        else if (value == 12)
            set(DM_DEFAULTSOURCE, dm->dmDefaultSource, 14);
        else
            dm->dmFields &= ~DM_DEFAULTSOURCE;
        break;
    case PRN_PROP_FORM:
        if (formName) {
            // Clearing first and copying one byte less than the field keeps a long form name
            // terminated.
            std::memset(dm->dmFormName, 0, sizeof dm->dmFormName);
            std::strncpy(dm->dmFormName, formName, sizeof dm->dmFormName - 1);
        }
        break;
    // The two-sided codes cross over: 2 becomes 3 (horizontal) and 3 becomes 2 (vertical). Code 1
    // has no translation and changes nothing.
    case PRN_PROP_DUPLEX:
        if (value == 0)
            set(DM_DUPLEX, dm->dmDuplex, 1);
        else if (value == 2)
            set(DM_DUPLEX, dm->dmDuplex, 3);
        else if (value == 3)
            set(DM_DUPLEX, dm->dmDuplex, 2);
        break;
    // The codes are one higher than DEVMODE's: 2 means collated, 1 not collated.
    case PRN_PROP_COLLATE:
        if (value == 2)
            set(DM_COLLATE, dm->dmCollate, 1);
        else if (value == 1)
            set(DM_COLLATE, dm->dmCollate, 0);
        break;
    case PRN_PROP_COPIES:
        set(DM_COPIES, dm->dmCopies, value);
        break;
    case PRN_PROP_SCALE:
        set(DM_SCALE, dm->dmScale, value);
        break;
    default:
        break; // requested, not applied
    }
}

// Loads the queue's stored properties or the defaults, lays the caller's settings over them,
// optionally prompts, then saves the result and writes it to out. Returns the needed size for
// PRN_DM_SIZE, 1 on success, and -1 for a missing queue name or a dialog that was not confirmed.
// The out buffer must hold a DEVMODEA with a PrnDriverData right behind it.
int PrnQueueDeviceMode(HWND window, DEVMODEA* out, const DEVMODEA* in, const char* queueName,
                       int mode) {
    platform::print::Queue q;
    if (!currentQueue(queueName, &q))
        return -1;
    const int size = int(sizeof(PrnDriverData));
    // The size query is an exact value, not a bit among others, and leaves the profile untouched.
    if (mode == PRN_DM_SIZE)
        return size + int(sizeof(DEVMODEA));

    PrnDriverData data{};
    auto& store = platform::ProfileStore::forFile(platform::ProfileFile::OS2User);
    const std::string key = profileKey(q);
    auto stored = store.get(kProfileApp, key);
    bool valid = false;
    // A block of any other size was not written with this layout; it is dropped from the profile
    // below and the defaults take its place.
    if (stored && stored->size() == size_t(size)) {
        std::memcpy(&data, stored->data(), size_t(size));
        valid = data.cb != 0 && data.cb == size;
    }
    if (!valid) {
        if (stored)
            store.remove(kProfileApp, key);
        defaultProperties(q, &data);
    }

    if (mode & PRN_DM_MODIFY && in && out) {
        std::memcpy(out, in, sizeof(DEVMODEA));
        // Copies no more driver data than out has room for, even when the caller's block declares
        // more.
        size_t extra = std::min<size_t>(in->dmDriverExtra, size_t(size));
        std::memcpy(reinterpret_cast<BYTE*>(out) + sizeof(DEVMODEA),
                    reinterpret_cast<const BYTE*>(in) + sizeof(DEVMODEA), extra);
        // The caller's settings become the job properties.
        if (in->dmDriverExtra >= size) {
            // A full driver block replaces what came from the profile; a shorter one is ignored
            // here, and just the public fields below are used.
            std::memcpy(&data, reinterpret_cast<const BYTE*>(in) + sizeof(DEVMODEA), size_t(size));
            data.cb = size;
        }
        // The public fields are applied after the driver block, so an orientation or copy count
        // changed in the DEVMODE alone still takes effect.
        if (in->dmFields & DM_ORIENTATION)
            data.values[PRN_PROP_ORIENTATION] = in->dmOrientation;
        if (in->dmFields & DM_COPIES)
            data.values[PRN_PROP_COPIES] = in->dmCopies;
    } else if (out) {
        out->dmFields = 0;
    }

    int answer = 1;
    if (mode & PRN_DM_PROMPT)
        answer = propertiesDialog(window, &data);
    // Leaves before anything is stored, so cancelling keeps the profile's settings. With
    // PRN_DM_MODIFY, out already holds a copy of the caller's input by then.
    if (answer != 1)
        return -1;

    // Runs on every successful call, not just after the dialog, so a first plain query already
    // writes the defaults to the profile.
    if (data.cb != 0)
        store.set(kProfileApp, key,
                  platform::ProfileStore::Bytes(reinterpret_cast<const BYTE*>(&data),
                                                reinterpret_cast<const BYTE*>(&data) + size));
    if ((mode & (PRN_DM_COPY | PRN_DM_MODIFY)) && out) {
        // Out is rebuilt from the job properties alone, which replaces the copy of the input made
        // earlier.
        std::memset(out, 0, sizeof(DEVMODEA));
        std::memcpy(out->dmDeviceName, data.deviceName, sizeof out->dmDeviceName);
        out->dmSpecVersion = 0x320;
        out->dmDriverVersion = WORD(data.version);
        out->dmSize = sizeof(DEVMODEA);
        out->dmDriverExtra = WORD(data.cb);
        // The driver block directly follows the public part, which lets the result be passed back
        // later as the input of a PRN_DM_MODIFY call.
        std::memcpy(reinterpret_cast<BYTE*>(out) + sizeof(DEVMODEA), &data, size_t(size));
        for (int id : kRequested)
            PrnApplyJobProperty(out, id, data.values[id], data.formName);
    }
    return 1;
}

// Has the parameter list of a driver's ExtDeviceMode entry, but ignores the module, device, port
// and profile arguments and works on the resolved queue in the shared state.
int PrnExtDeviceMode(HWND window, HMODULE, DEVMODEA* out, LPCSTR, LPCSTR, const DEVMODEA* in,
                     LPCSTR, int mode) {
    PrnResolvePrinter();
    return PrnQueueDeviceMode(window, out, in, S().queue, mode);
}

// The entry is the same for every queue, so both answers are 1; either pointer may be null.
PrnDeviceModeEntry PrnBindDriverSetup(int* hasEntry, int* isExt) {
    PrnResolvePrinter();
    if (hasEntry)
        *hasEntry = 1;
    if (isExt)
        *isExt = 1;
    return &PrnExtDeviceMode;
}

// Returns the cached settings block, building it on first use. The shared state owns the block, so
// callers must not free it or keep it past PrnDropDevMode. The entry and both flags are filled in
// even when the result is null.
DEVMODEA* PrnGetDevMode(PrnDeviceModeEntry* entryOut, int* hasExt, int* isExt) {
    PrnState& s = S();
    PrnDeviceModeEntry entry = PrnBindDriverSetup(hasExt, isExt);
    if (entryOut)
        *entryOut = entry;
    if (s.devMode)
        return s.devMode;
    if (!s.queue[0])
        return nullptr;
    int size = entry(nullptr, nullptr, nullptr, s.queue, s.port, nullptr, nullptr, PRN_DM_SIZE);
    if (size <= 0)
        return nullptr;
    // Allocated as a byte array because the driver data extends past the DEVMODEA, so it must also
    // be released as a byte array.
    auto* block = reinterpret_cast<DEVMODEA*>(new BYTE[size_t(size)]());
    if (entry(nullptr, nullptr, block, s.queue, s.port, nullptr, nullptr, PRN_DM_COPY) < 0) {
        delete[] reinterpret_cast<BYTE*>(block);
        return nullptr;
    }
    s.devMode = block;
    s.devModeSize = size;
    s.orientation = block->dmOrientation;
    return block;
}

// Returns 1 when the user confirmed and 0 when there is no printer or the dialog was cancelled; a
// cancel keeps the cached block and the DCs.
int PrnSetupDialog(HWND owner) {
    PrnState& s = S();
    if (!PrnResolvePrinter())
        return 0;
    int hasEntry = 0, isExt = 0;
    PrnDeviceModeEntry entry = PrnBindDriverSetup(&hasEntry, &isExt);
    DEVMODEA* current = PrnGetDevMode(nullptr, nullptr, nullptr);
    // Big enough for the answer but then discarded: the confirmed settings reach the next job
    // through the profile.
    std::vector<BYTE> out(sizeof(DEVMODEA) + sizeof(PrnDriverData));
    int rc = entry(owner, nullptr, reinterpret_cast<DEVMODEA*>(out.data()), s.queue, s.port,
                   current, nullptr, PRN_DM_UPDATE | PRN_DM_PROMPT | (current ? PRN_DM_MODIFY : 0));
    s.driverModule = 0;
    if (rc != 1)
        return 0;
    // The next job takes the confirmed settings.
    PrnDropDevMode();
    // The open DCs were made with the former settings, so they go together with the cached block.
    PrnReleaseDCs();
    s.resolved = 1;
    // Comes last so that a handler asking for the printer's settings already sees the new ones.
    notifyMainWindow();
    return 1;
}

// Compares the names with the current printer before overwriting them and returns the differences
// as bits: 1 queue, 2 driver, 4 port. A new queue on a new port with the same driver gives 5. A
// null name sets no bit, though a null driver or port still empties its field.
int PrnSetPrinter(int, const char* queue, const char* port, const char* driver, const char*,
                  int* changed) {
    PrnState& s = S();
    int flags = 0;
    // Compares just the part the field can hold, so a name cut to fit on storing does not count as
    // changed the next time.
    if (queue && std::strncmp(queue, s.queue, sizeof s.queue - 1) != 0)
        flags |= 1;
    if (driver && std::strncmp(driver, s.driver, sizeof s.driver - 1) != 0)
        flags |= 2;
    if (port && std::strncmp(port, s.port, sizeof s.port - 1) != 0)
        flags |= 4;
    if (queue && *queue) {
        PrnSetPrinterName(queue);
        s.resolved = 1;
    }
    // Written after PrnSetPrinterName, so the driver and port given here stand whatever that call
    // leaves in these fields.
    PrnCopyText(s.driver, sizeof s.driver, driver ? driver : "");
    PrnCopyText(s.port, sizeof s.port, port ? port : "");
    s.useDefault = 0;
    if (changed)
        *changed = flags;
    notifyMainWindow();
    return flags;
}

int PrnSelectPrinter(const PrnPrinterRecord* r) {
    if (!r)
        return 0;
    // The record's fields have a fixed width and may be filled to the last byte, so the length is
    // bounded instead of relying on a terminator.
    auto field = [](const char* f, size_t n) { return std::string(f, strnlen(f, n)); };
    std::string queue = field(r->queue, sizeof r->queue),
                driver = field(r->driver, sizeof r->driver), port = field(r->port, sizeof r->port);
    return PrnSetPrinter(0, queue.c_str(), port.c_str(), driver.c_str(), queue.c_str(), nullptr);
}

// Follows the two-call pattern of EnumPrinters: a first call without a buffer fails with
// ERROR_INSUFFICIENT_BUFFER but reports the size, and a second one fills the buffer. The queues
// are listed afresh each time, so the second call can need more than the first reported.
int PrnEnumPrinters(DWORD flags, const char* server, DWORD level, BYTE* buffer, DWORD size,
                    DWORD* needed, DWORD* count) {
    if (needed)
        *needed = 0;
    if (count)
        *count = 0;
    if (level != 2 || !(flags & (PRINTER_ENUM_LOCAL | 8))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto queues = platform::print::Queues();
    // Entries first, their strings after them.
    size_t total = queues.size() * sizeof(PRINTER_INFO_2A);
    // The total must count the same strings as the put calls further down, each with its
    // terminator; a string added there but not here would run past the buffer.
    auto strSize = [](const std::string& t) { return t.size() + 1; };
    std::string srv = server ? server : "";
    for (const auto& q : queues)
        total += strSize(srv) + strSize(q.name) + strSize(q.uri) + strSize(driverName(q)) +
                 strSize(q.info) + 3 * strSize("") + strSize(q.location);
    if (needed)
        *needed = DWORD(total);
    if (!buffer || size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memset(buffer, 0, total);
    auto* entries = reinterpret_cast<PRINTER_INFO_2A*>(buffer);
    char* strings = reinterpret_cast<char*>(buffer + queues.size() * sizeof(PRINTER_INFO_2A));
    // Appends one string and returns its address inside the caller's buffer, so the entries are
    // valid only while that buffer stays in place.
    auto put = [&](const std::string& t) {
        char* at = strings;
        std::memcpy(at, t.c_str(), t.size() + 1);
        strings += t.size() + 1;
        return at;
    };
    for (size_t i = 0; i < queues.size(); ++i) {
        const auto& q = queues[i];
        PRINTER_INFO_2A& e = entries[i];
        e.pServerName = put(srv);
        e.pPrinterName = put(q.name);
        e.pPortName = put(q.uri);
        e.pDriverName = put(driverName(q));
        e.pComment = put(q.info);
        e.pLocation = put(q.location);
        e.pSepFile = put("");
        e.pPrintProcessor = put("");
        e.pParameters = put("");
        e.Priority = 1;
        // A stopped queue reports paused, a busy one printing; else idle.
        DWORD status = q.state == 5   ? PRINTER_STATUS_PAUSED | 0x4
                       : q.state == 4 ? PRINTER_STATUS_PRINTING
                                      : 0;
        e.Status = status == 0 ? PRINTER_STATUS_IDLE : status & ~DWORD(3);
        e.cJobs = DWORD(q.jobs);
    }
    if (count)
        *count = DWORD(queues.size());
    return 1;
}

// The result counts the terminator, so an empty name gives 1 and 0 is left to mean an unusable
// buffer.
int PrnGetDriverFile(char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    PrnCopyText(buffer, size_t(size), S().driverFile);
    return int(std::strlen(buffer)) + 1;
}

// For the queue Office on the port file, with the separator " on ", the title reads "Office on
// file".
void PrnGetPrinterTitle(char* buffer, int size) {
    PrnState& s = S();
    PrnCopyText(buffer, size_t(size), std::string(s.queue) + PrnLoadText(9065, " on ") + s.port);
}

// A queue the spooler does not list is described by its name alone.
void PrnGetPrinterDescription(char* buffer, int size) {
    PrnResolvePrinter();
    platform::print::Queue q;
    std::string text = S().queue;
    if (platform::print::FindQueue(S().queue, &q))
        text = driverName(q);
    PrnCopyText(buffer, size_t(size), text);
}

void PrnTraceDevice(const char* colorLibrary) {
    // Checked first, so a run without the switch does not resolve the printer just for a trace.
    if (!DbgGetSwitch("PGDB_COLORLIB"))
        return;
    char driver[80];
    PrnGetPrinterDescription(driver, sizeof driver);
    DbgTrace("Device: '%s' Color library: '%s'\r\n", driver, colorLibrary ? colorLibrary : "");
}

int PrnGetDevTechnology(HDC dc) {
    return GetDeviceCaps(dc, TECHNOLOGY);
}

namespace {

// CheckRadioButton clears a whole range of ids, so each pair must stay adjacent with no other
// button's id in between.
enum : int { kPortrait = 101, kLandscape = 102, kCopies = 103, kLetter = 104, kA4 = 105 };

// Keeps the pointer to the job properties in the dialog's user slot and writes through it on OK
// alone, so Cancel leaves the caller's data unchanged. Before WM_INITDIALOG the slot is empty,
// hence the null check.
INT_PTR PropertiesProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = reinterpret_cast<PrnDriverData*>(GetWindowLongPtrA(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dlg, DWLP_USER, lp);
        d = reinterpret_cast<PrnDriverData*>(lp);
        CheckRadioButton(dlg, kPortrait, kLandscape,
                         d->values[PRN_PROP_ORIENTATION] == 2 ? kLandscape : kPortrait);
        // Two papers are offered: any code but 16 shows as Letter, and OK then stores 1 for it.
        CheckRadioButton(dlg, kLetter, kA4, d->values[PRN_PROP_PAPER] == 16 ? kA4 : kLetter);
        SetDlgItemInt(dlg, kCopies, UINT(std::max(1, d->values[PRN_PROP_COPIES])), FALSE);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK && d) {
            d->values[PRN_PROP_ORIENTATION] = IsDlgButtonChecked(dlg, kLandscape) ? 2 : 1;
            bool a4 = IsDlgButtonChecked(dlg, kA4);
            d->values[PRN_PROP_PAPER] = a4 ? 16 : 1;
            // The form name changes along with the paper code, so that the two describe the same
            // sheet.
            PrnCopyText(d->formName, sizeof d->formName, a4 ? "A4" : "Letter");
            BOOL ok = FALSE;
            UINT copies = GetDlgItemInt(dlg, kCopies, &ok, FALSE);
            // An empty or unreadable field gives 1 copy, 0 is raised to 1 and 5000 is cut to 999.
            d->values[PRN_PROP_COPIES] = ok ? int32_t(std::clamp<UINT>(copies, 1, 999)) : 1;
            EndDialog(dlg, 1);
            return TRUE;
        }
        if (LOWORD(wp) == IDCANCEL) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// Builds the dialog in memory and runs it modally, so d need only live until this returns. The
// result is 1 for OK and 0 for Cancel; the caller takes anything but 1, including a dialog that
// could not be created, as a cancel.
int propertiesDialog(HWND owner, PrnDriverData* d) {
    using platform::user::DialogTemplateBuilder;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
    DialogTemplateBuilder b(style, 0, 0, 170, 104, std::string(d->deviceName) + " - Job properties",
                            8, "MS Sans Serif");
    // WS_GROUP on the first button of each pair starts a new group; without it, choosing a paper
    // would clear the orientation.
    auto radio = [&](const char* text, int id, short y, bool group) {
        b.item(platform::user::kClassButton, text, UINT(id),
               WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON | (group ? WS_GROUP : 0), 10,
               y, 70, 12);
    };
    radio("&Portrait", kPortrait, 8, true);
    radio("&Landscape", kLandscape, 22, false);
    radio("Le&tter", kLetter, 40, true);
    radio("&A4", kA4, 54, false);
    // Placed just before the edit field, because a label's access key moves the focus to the
    // control that follows it.
    b.item(platform::user::kClassStatic, "&Copies:", 0xFFFF, WS_CHILD | WS_VISIBLE | SS_LEFT, 90,
           10, 30, 10);
    // WS_GROUP here also closes the paper buttons' group.
    b.item(platform::user::kClassEdit, "", kCopies,
           WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER | WS_GROUP, 122, 8, 36, 12);
    b.item(platform::user::kClassButton, "OK", IDOK,
           WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON | WS_GROUP, 40, 80, 50, 14);
    b.item(platform::user::kClassButton, "Cancel", IDCANCEL,
           WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 100, 80, 50, 14);
    return int(DialogBoxIndirectParamA(nullptr, b.get(), owner, PropertiesProc,
                                       reinterpret_cast<LPARAM>(d)));
}

} // namespace
