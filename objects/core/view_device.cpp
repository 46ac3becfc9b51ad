// One table from view records to their DCs; see view_device.h.
#include "objects/core/view_device.h"

#include <unordered_map>

namespace {

std::unordered_map<const ViewContext*, HDC>& table() {
    static std::unordered_map<const ViewContext*, HDC> views;
    return views;
}

} // namespace

HDC ViewSetDC(ViewContext* view, HDC dc) {
    if (view == nullptr)
        return nullptr;
    auto& views = table();
    auto it = views.find(view);
    HDC old = it == views.end() ? nullptr : it->second;
    if (dc == nullptr) {
        if (it != views.end())
            views.erase(it);
    } else {
        views[view] = dc;
    }
    return old;
}

HDC ViewGetDC(const ViewContext* view) {
    if (view == nullptr)
        return nullptr;
    auto& views = table();
    auto it = views.find(view);
    return it == views.end() ? nullptr : it->second;
}
