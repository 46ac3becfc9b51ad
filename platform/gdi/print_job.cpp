// Documents on printer DCs. Each page is drawn into the DC's raster page;
// EndPage paints it onto a cairo PDF or PostScript surface at the page's
// printable offset and starts the next page on white. A document without an
// output file goes to a temporary PDF that EndDoc hands to the DC's queue.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/device_context.h"
#include "platform/kernel/profile_store.h"
#include "platform/win32/print.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>
#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace platform::gdi {

struct PrintJob {
    cairo_surface_t* surface = nullptr;
    std::string path;
    std::string title;
    bool postscript = false;
    bool toQueue = false;
    bool pageOpen = false;
    int pages = 0;
    ABORTPROC abortProc = nullptr;

    ~PrintJob() {
        if (surface)
            cairo_surface_destroy(surface);
    }
};

namespace {

thread_local std::string t_error;

void fail(const std::string& text) {
    t_error = text;
}

DeviceContext* printerOf(HDC hdc) {
    DeviceContext* dc = DeviceContext::fromHandle(hdc);
    return dc && dc->kind() == DcKind::Printer ? dc : nullptr;
}

bool endsWithNoCase(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

void clearPage(DeviceContext& dc) {
    if (!dc.m_page)
        return;
    for (int y = 0; y < dc.m_page->height(); ++y)
        std::fill_n(dc.m_page->row(y), dc.m_page->width(), 0xFFFFFFu);
}

double points(int pixels, int dpi) {
    return pixels * 72.0 / dpi;
}

void setPageSize(PrintJob& job, const DeviceDesc& d) {
    double w = points(d.physical.cx, d.dpiX), h = points(d.physical.cy, d.dpiY);
    if (job.postscript)
        cairo_ps_surface_set_size(job.surface, w, h);
    else
        cairo_pdf_surface_set_size(job.surface, w, h);
}

void dropJob(DeviceContext& dc, bool removeFile) {
    auto job = std::move(dc.m_job);
    if (!job)
        return;
    if (job->surface) {
        cairo_surface_destroy(job->surface);
        job->surface = nullptr;
    }
    if (removeFile && !job->path.empty())
        std::remove(job->path.c_str());
}

} // namespace

void ApplyPrinterDevMode(DeviceDesc& desc, const void* devmode) {
    if (!devmode)
        return;
    DEVMODEA dm;
    std::memcpy(&dm, devmode, sizeof dm);
    if (dm.dmSize < sizeof(DEVMODEA))
        return;
    if (dm.dmFields & DM_PAPERSIZE) {
        // Sizes in pixels at the printer's resolution.
        if (dm.dmPaperSize == DMPAPER_A4)
            desc.physical = SIZE{LONG(std::lround(210 / 25.4 * desc.dpiX)),
                                 LONG(std::lround(297 / 25.4 * desc.dpiY))};
        else if (dm.dmPaperSize == DMPAPER_LEGAL)
            desc.physical = SIZE{LONG(8.5 * desc.dpiX), LONG(14 * desc.dpiY)};
    }
    if ((dm.dmFields & DM_ORIENTATION) && dm.dmOrientation == DMORIENT_LANDSCAPE) {
        std::swap(desc.physical.cx, desc.physical.cy);
        std::swap(desc.offset.x, desc.offset.y);
    }
    desc.width = desc.physical.cx - 2 * desc.offset.x;
    desc.height = desc.physical.cy - 2 * desc.offset.y;
}

} // namespace platform::gdi

using platform::gdi::DeviceContext;
using platform::gdi::PrintJob;

int StartDocA(HDC hdc, const DOCINFOA* info) {
    DeviceContext* dc = platform::gdi::printerOf(hdc);
    if (!dc || (dc->m_job && dc->m_job->surface)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    auto job = std::make_shared<PrintJob>();
    job->title = info && info->lpszDocName ? info->lpszDocName : "";
    if (info && info->lpszOutput && *info->lpszOutput) {
        job->path = info->lpszOutput;
        job->postscript = platform::gdi::endsWithNoCase(job->path, ".ps") ||
                          platform::gdi::endsWithNoCase(job->path, ".eps");
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/pgtprint-XXXXXX.pdf";
        int fd = mkstemps(templ.data(), 4);
        if (fd < 0) {
            platform::gdi::fail("cannot create the spool file");
            return SP_ERROR;
        }
        close(fd);
        job->path = templ;
        job->toQueue = true;
    }
    const auto& d = dc->m_device;
    double w = platform::gdi::points(d.physical.cx, d.dpiX);
    double h = platform::gdi::points(d.physical.cy, d.dpiY);
    job->surface = job->postscript ? cairo_ps_surface_create(job->path.c_str(), w, h)
                                   : cairo_pdf_surface_create(job->path.c_str(), w, h);
    if (cairo_surface_status(job->surface) != CAIRO_STATUS_SUCCESS) {
        platform::gdi::fail("cannot write " + job->path);
        if (job->toQueue)
            std::remove(job->path.c_str());
        return SP_ERROR;
    }
    if (!job->title.empty() && !job->postscript)
        cairo_pdf_surface_set_metadata(job->surface, CAIRO_PDF_METADATA_TITLE, job->title.c_str());
    job->abortProc = dc->m_job ? dc->m_job->abortProc : nullptr;
    dc->m_job = std::move(job);
    platform::gdi::clearPage(*dc);
    return 1;
}

int SetAbortProc(HDC hdc, ABORTPROC proc) {
    DeviceContext* dc = platform::gdi::printerOf(hdc);
    if (!dc)
        return SP_ERROR;
    // Kept for the next document when none runs yet.
    if (!dc->m_job)
        dc->m_job = std::make_shared<PrintJob>();
    dc->m_job->abortProc = proc;
    return 1;
}

int StartPage(HDC hdc) {
    DeviceContext* dc = platform::gdi::printerOf(hdc);
    if (!dc || !dc->m_job || !dc->m_job->surface)
        return SP_ERROR;
    dc->m_job->pageOpen = true;
    return 1;
}

int EndPage(HDC hdc) {
    DeviceContext* dc = platform::gdi::printerOf(hdc);
    if (!dc || !dc->m_job || !dc->m_job->surface)
        return SP_ERROR;
    PrintJob& job = *dc->m_job;
    if (job.abortProc && !job.abortProc(hdc, 0)) {
        platform::gdi::dropJob(*dc, true);
        return SP_APPABORT;
    }
    const auto& d = dc->m_device;
    platform::gdi::setPageSize(job, d);
    cairo_t* cr = cairo_create(job.surface);
    if (dc->m_page) {
        auto& page = *dc->m_page;
        cairo_surface_t* image = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(page.row(0)), CAIRO_FORMAT_RGB24, page.width(),
            page.height(), page.stride() * 4);
        cairo_scale(cr, 72.0 / d.dpiX, 72.0 / d.dpiY);
        cairo_set_source_surface(cr, image, d.offset.x, d.offset.y);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_surface_destroy(image);
    }
    cairo_show_page(cr);
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    platform::gdi::clearPage(*dc);
    job.pageOpen = false;
    ++job.pages;
    if (!ok) {
        platform::gdi::fail("cannot draw the page");
        return SP_ERROR;
    }
    return 1;
}

int EndDoc(HDC hdc) {
    DeviceContext* dc = platform::gdi::printerOf(hdc);
    if (!dc || !dc->m_job || !dc->m_job->surface)
        return SP_ERROR;
    auto job = dc->m_job;
    if (job->pageOpen)
        EndPage(hdc);
    if (!dc->m_job)
        return SP_APPABORT;
    cairo_surface_finish(job->surface);
    bool ok = cairo_surface_status(job->surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(job->surface);
    job->surface = nullptr;
    if (!ok)
        platform::gdi::fail("cannot write " + job->path);
    if (ok && job->toQueue)
        ok = platform::print::SubmitFile(dc->m_printerName, job->path, job->title, job->postscript,
                                         &platform::gdi::t_error);
    platform::gdi::dropJob(*dc, job->toQueue || !ok);
    return ok ? 1 : SP_ERROR;
}

int AbortDoc(HDC hdc) {
    DeviceContext* dc = platform::gdi::printerOf(hdc);
    if (!dc || !dc->m_job)
        return SP_ERROR;
    platform::gdi::dropJob(*dc, true);
    platform::gdi::clearPage(*dc);
    return 1;
}

namespace platform::print {

const std::string& LastError() {
    return platform::gdi::t_error;
}

} // namespace platform::print
