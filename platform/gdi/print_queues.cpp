// Print queues over CUPS: queues the user profile names by printer URI,
// reached directly over IPP, then the scheduler's queues and the printers
// CUPS finds announced on the network.
#include "platform/kernel/profile_store.h"
#include "platform/win32/print.h"

#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace platform::print {
namespace {

constexpr const char* kUriQueues = "PM_SPOOLER_QUEUE";

std::string option(const cups_dest_t& d, const char* name) {
    const char* v = cupsGetOption(name, d.num_options, d.options);
    return v ? v : "";
}

std::vector<std::pair<std::string, std::string>> uriQueues() {
    std::vector<std::pair<std::string, std::string>> out;
    auto& store = ProfileStore::forFile(ProfileFile::OS2User);
    auto keys = store.keyNames(kUriQueues);
    if (!keys)
        return out;
    for (const auto& key : *keys) {
        auto value = store.get(kUriQueues, key);
        if (!value)
            continue;
        std::string uri(value->begin(), value->end());
        while (!uri.empty() && uri.back() == '\0')
            uri.pop_back();
        if (uri.rfind("ipp://", 0) == 0 || uri.rfind("ipps://", 0) == 0)
            out.emplace_back(key, uri);
    }
    return out;
}

// Asks the printer at `uri` for its description; false when it does not
// answer.
bool queryPrinter(const std::string& uri, Queue* q) {
    char scheme[16], user[64], host[256], resource[512];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user,
                        host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return false;
    http_t* http = httpConnect2(host, port, nullptr, AF_UNSPEC,
                                std::string(scheme) == "ipps" ? HTTP_ENCRYPTION_ALWAYS
                                                              : HTTP_ENCRYPTION_IF_REQUESTED,
                                1, 5000, nullptr);
    if (!http)
        return false;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ipp_t* response = cupsDoRequest(http, request, resource);
    bool ok = response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
    if (ok) {
        auto text = [&](const char* name) -> std::string {
            ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_ZERO);
            const char* v = a ? ippGetString(a, 0, nullptr) : nullptr;
            return v ? v : "";
        };
        q->makeModel = text("printer-make-and-model");
        q->info = text("printer-info");
        q->location = text("printer-location");
        if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
            q->state = ippGetInteger(a, 0);
        if (ipp_attribute_t* a = ippFindAttribute(response, "queued-job-count", IPP_TAG_INTEGER))
            q->jobs = ippGetInteger(a, 0);
    }
    ippDelete(response);
    httpClose(http);
    return ok;
}

cups_dest_t* findDest(const std::string& name) {
    for (const auto& [queue, uri] : uriQueues())
        if (queue == name)
            return cupsGetDestWithURI(name.c_str(), uri.c_str());
    return cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
}

int collect(void* user, unsigned flags, cups_dest_t* dest) {
    auto* out = static_cast<std::vector<Queue>*>(user);
    if ((flags & CUPS_DEST_FLAGS_REMOVED) || dest->instance)
        return 1;
    for (const Queue& q : *out)
        if (q.name == dest->name)
            return 1;
    Queue q;
    q.name = dest->name;
    q.uri = option(*dest, "device-uri");
    if (q.uri.empty())
        q.uri = option(*dest, "printer-uri-supported");
    q.makeModel = option(*dest, "printer-make-and-model");
    q.info = option(*dest, "printer-info");
    q.location = option(*dest, "printer-location");
    q.state = std::atoi(option(*dest, "printer-state").c_str());
    if (q.state == 0)
        q.state = 3;
    q.isDefault = dest->is_default != 0;
    out->push_back(std::move(q));
    return 1;
}

} // namespace

std::vector<Queue> Queues() {
    std::vector<Queue> out;
    for (const auto& [name, uri] : uriQueues()) {
        Queue q;
        q.name = name;
        q.uri = uri;
        if (!queryPrinter(uri, &q))
            q.state = 5; // not answering: stopped
        out.push_back(std::move(q));
    }
    // The scheduler's queues and the printers announced on the network; a
    // second is enough for printers on this host and the local network.
    cupsEnumDests(CUPS_DEST_FLAGS_NONE, 1000, nullptr, 0, 0, collect, &out);
    return out;
}

bool FindQueue(const std::string& name, Queue* out) {
    for (auto& q : Queues())
        if (q.name == name) {
            if (out)
                *out = std::move(q);
            return true;
        }
    return false;
}

std::string DefaultQueueName() {
    cups_dest_t* d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    std::string name = d && d->name ? d->name : "";
    if (d)
        cupsFreeDests(1, d);
    return name;
}

bool SubmitFile(const std::string& queue, const std::string& path, const std::string& title,
                bool postscript, std::string* error) {
    auto failWith = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    cups_dest_t* dest = findDest(queue);
    if (!dest)
        return failWith("unknown print queue \"" + queue + "\"");
    char resource[1024];
    // A queue of the scheduler has a printer URI; a printer reached directly
    // only its device URI.
    unsigned connectFlags = cupsGetOption("printer-uri-supported", dest->num_options, dest->options)
                                ? CUPS_DEST_FLAGS_NONE
                                : CUPS_DEST_FLAGS_DEVICE;
    http_t* http = cupsConnectDest(dest, connectFlags, 30000, nullptr, resource, sizeof resource,
                                   nullptr, nullptr);
    cups_dinfo_t* info = http ? cupsCopyDestInfo(http, dest) : nullptr;
    bool ok = false;
    std::string why;
    int jobId = 0;
    if (!info) {
        why = "the print queue \"" + queue + "\" does not answer";
    } else if (cupsCreateDestJob(http, dest, info, &jobId, title.c_str(), 0, nullptr) >
               IPP_STATUS_OK_CONFLICTING) {
        why = cupsLastErrorString();
    } else if (cupsStartDestDocument(http, dest, info, jobId, title.c_str(),
                                     postscript ? CUPS_FORMAT_POSTSCRIPT : CUPS_FORMAT_PDF, 0,
                                     nullptr, 1) != HTTP_STATUS_CONTINUE) {
        why = cupsLastErrorString();
    } else {
        std::ifstream in(path, std::ios::binary);
        char buf[65536];
        bool sent = bool(in);
        while (sent && in) {
            in.read(buf, sizeof buf);
            if (in.gcount() > 0 &&
                cupsWriteRequestData(http, buf, size_t(in.gcount())) != HTTP_STATUS_CONTINUE)
                sent = false;
        }
        ipp_status_t st = cupsFinishDestDocument(http, dest, info);
        ok = sent && st <= IPP_STATUS_OK_CONFLICTING;
        if (!ok)
            why = sent ? cupsLastErrorString() : "cannot send " + path;
    }
    if (info)
        cupsFreeDestInfo(info);
    if (http)
        httpClose(http);
    cupsFreeDests(1, dest);
    return ok ? true : failWith(why);
}

} // namespace platform::print
