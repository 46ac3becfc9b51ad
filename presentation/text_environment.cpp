// The presentation's text environment.
#include "presentation/text_environment.h"

#include "presentation/pages.h"
#include "presentation/presentation.h"

#include "objects/core/object_types.h"
#include "text/engine/engine_environment.h"
#include "text/engine/engine_platform.h"

#include <memory>

namespace {

// What the environment of one presentation owns besides the environment.
struct TextEnvParts {
    TEPort port;
};

} // namespace

int PrsCreateTextEnv(PrsDoc* doc) {
    if (!doc)
        return 0;
    auto parts = std::make_unique<TextEnvParts>();
    parts->port.primaryDC = doc->refDC;
    parts->port.colours = reinterpret_cast<const COLORREF*>(doc->colorTable);
    parts->port.colourCount = doc->colorTable ? int16_t(GR_COLOR_LIB_SIZE) : 0;
    parts->port.graphics = doc->port; // bullets go through the presentation's port
    TEPlatformInfo info;
    info.heap = doc->textHeap;
    info.port = &parts->port;
    doc->textEnv = TECreateEnv(info, nullptr);
    if (!doc->textEnv)
        return 0;
    doc->textParts = parts.release();
    return 1;
}

void PrsDestroyTextEnv(PrsDoc* doc) {
    if (!doc || !doc->textEnv)
        return;
    TEDestroyEnv(doc->textEnv);
    doc->textEnv = nullptr;
    auto* parts = static_cast<TextEnvParts*>(doc->textParts);
    if (parts)
        TEPortRelease(&parts->port);
    delete parts;
    doc->textParts = nullptr;
}

int PrsPageCreateTextContext(PrsPage* page) {
    if (!page || !page->objects || !page->doc || !page->doc->textEnv)
        return 0;
    auto* context = TECreateContext(page->doc->textEnv, &page->doc->textHeap);
    page->objects->textContext = context;
    return context ? 1 : 0;
}

void PrsPageDestroyTextContext(PrsPage* page) {
    if (!page || !page->objects || !page->objects->textContext)
        return;
    TEDestroyContext(static_cast<TEContext*>(page->objects->textContext), 1);
    page->objects->textContext = nullptr;
}
