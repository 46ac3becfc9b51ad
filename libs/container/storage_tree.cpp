// The storage tree over container objects: element slots, directory values
// of 204-byte records, opening and closing of storage and stream nodes.
#include "libs/container/container_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// Returns a pointer into the caller's string just past the last backslash, colon or slash, so
// "C:\docs\a.bin" gives "a.bin". A path with no separator comes back whole, and one ending in a
// separator gives an empty string.
const char* fileNamePart(const char* path) {
    const char* p = path;
    for (const char* c = path; *c; ++c)
        if (*c == '\\' || *c == ':' || *c == '/')
            p = c + 1;
    return p;
}

// Writes the low byte first whatever the host's byte order, so 0x01020304 is stored as 04 03 02
// 01. get32 is the exact inverse.
void put32(uint8_t* p, DWORD v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
DWORD get32(const uint8_t* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}
// Low half first, then high half: eight bytes, which is why the three times in a record sit at
// 136, 144 and 152.
void putTime(uint8_t* p, const FILETIME& t) {
    put32(p, t.dwLowDateTime);
    put32(p + 4, t.dwHighDateTime);
}
FILETIME getTime(const uint8_t* p) {
    return FILETIME{get32(p), get32(p + 4)};
}

// Fills one record at fixed offsets that decodeRecord must mirror exactly. An element's flags and
// node pointer are not written, so they exist in memory only and are lost when a directory is read
// back.
void encodeRecord(const CBenElement& e, uint8_t* r) {
    // Clears the whole record first, because the fields end at byte 196 and the last eight of the
    // 204 bytes are not set below.
    std::memset(r, 0, kDirRecordSize);
    WCHAR wide[kNameBytes] = {};
    if (e.name[0])
        MultiByteToWideChar(CP_ACP, 0, e.name, -1, wide, int(kNameBytes));
    // Forces a terminator, since a conversion that fails or fills the buffer need not leave one.
    wide[kNameBytes - 1] = 0;
    for (size_t i = 0; i < kNameBytes; ++i) {
        r[2 * i] = uint8_t(wide[i]);
        r[2 * i + 1] = uint8_t(wide[i] >> 8);
    }
    putTime(r + 136, e.mtime);
    putTime(r + 144, e.ctime);
    putTime(r + 152, e.atime);
    put32(r + 160, e.clsid.Data1);
    r[164] = uint8_t(e.clsid.Data2), r[165] = uint8_t(e.clsid.Data2 >> 8);
    r[166] = uint8_t(e.clsid.Data3), r[167] = uint8_t(e.clsid.Data3 >> 8);
    std::memcpy(r + 168, e.clsid.Data4, 8);
    put32(r + 176, e.stateBits);
    put32(r + 180, e.type);
    // The reference is copied as raw bytes, not through put32, because it is an opaque key that
    // the container library produced and reads back.
    std::memcpy(r + 184, e.reference, 4);
    put32(r + 188, e.format1);
    put32(r + 192, e.format2);
}

// Reverses encodeRecord for the stored fields and leaves flags and node as the caller's element
// had them.
void decodeRecord(const uint8_t* r, CBenElement& e) {
    // One unit longer than the stored name, so the text ends in zero even when the record's name
    // field is completely full.
    WCHAR wide[kNameBytes + 1] = {};
    for (size_t i = 0; i < kNameBytes; ++i)
        wide[i] = WCHAR(r[2 * i] | (r[2 * i + 1] << 8));
    // Roomier than the element's name because one wide character can become several bytes in the
    // ANSI code page. The result is then cut to kNameBytes - 1 bytes.
    char name[kNameBytes * 3] = {};
    int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, name, int(sizeof name), nullptr, nullptr);
    if (n <= 0)
        name[0] = 0;
    std::memcpy(e.name, name, kNameBytes - 1);
    e.name[kNameBytes - 1] = 0;
    e.mtime = getTime(r + 136);
    e.ctime = getTime(r + 144);
    e.atime = getTime(r + 152);
    e.clsid.Data1 = get32(r + 160);
    e.clsid.Data2 = WORD(r[164] | r[165] << 8);
    e.clsid.Data3 = WORD(r[166] | r[167] << 8);
    std::memcpy(e.clsid.Data4, r + 168, 8);
    e.stateBits = get32(r + 176);
    e.type = get32(r + 180);
    std::memcpy(e.reference, r + 184, 4);
    e.format1 = get32(r + 188);
    e.format2 = get32(r + 192);
}

// Tests a library status together with a returned handle; both zero and all ones count as no
// handle. With the default handle of 1, only the status decides.
bool ok(int st, CMHandle h = 1) {
    return st == CM_STATUS_OK && h != 0 && h != CMHandle(-1);
}

// Gives back the directory value before the object that holds it, then zeroes both handles so that
// a second call does nothing. Handles must therefore be zero or valid here, which is why the open
// paths zero a handle that came back bad.
void releaseHandles(CBenStorageNode* node) {
    int st = CM_STATUS_OK;
    if (node->directory)
        bentoeng::ReleaseValue(&st, node->directory);
    // The status is reset so that a failed value release does not carry over into the object
    // release.
    st = CM_STATUS_OK;
    // An object handed in by the caller of BenOpenRootIn stays the caller's. Child storages have
    // no root record of their own, so their object is released here.
    if (node->object && !(node->root && node->root->suppliedObject))
        bentoeng::ReleaseObject(&st, node->object);
    node->directory = node->object = 0;
}

// Ends a root's container and frees its records.
void endRoot(CBenStorageNode* node) {
    // Child nodes carry no root record, so callers may pass any storage node and nothing happens
    // for a child.
    CBenRootRecord* root = node->root;
    if (!root)
        return;
    // A supplied container belongs to the caller and stays open. For an owned one, a read-only
    // root aborts because there is nothing to save, while a writable root closes, which commits
    // its changes.
    if (root->container && !root->supplied) {
        int st = CM_STATUS_OK;
        bool readOnly = !(node->mode & 3);
        if (readOnly)
            bentoeng::AbortContainer(&st, root->container);
        else
            bentoeng::CloseContainer(&st, root->container);
        // If the commit fails, the container is aborted instead, so that it does not stay open
        // once its root record is gone.
        if (st != CM_STATUS_OK && !readOnly) {
            st = CM_STATUS_OK;
            bentoeng::AbortContainer(&st, root->container);
        }
    }
    // Must come before the file record is freed, or the session would keep a dangling pointer to
    // it.
    if (node->session && node->session->currentFile == root->file)
        node->session->currentFile = nullptr;
    if (!root->supplied)
        BenFreeFileRecord(root->file);
    delete root;
    node->root = nullptr;
}

// Removes the node from its parent's child list and clears the slot that pointed at it. The slot
// itself stays, so the element still exists and can be opened again. Loops that empty a child list
// depend on this removal to finish.
void detachFromParent(CBenStorageNode* node) {
    if (CBenStorageNode* p = node->parent) {
        auto& c = p->children;
        c.erase(std::remove(c.begin(), c.end(), node), c.end());
        for (CBenElement& e : p->slots)
            if (e.node == node)
                e.node = nullptr;
        node->parent = nullptr;
    }
}

} // namespace

// The low two mode bits hold the access: STGM_READ is 0, while STGM_WRITE and STGM_READWRITE are 1
// and 2, so anything but zero can write.
bool BenWritable(const CBenStorageNode* node) {
    return (node->mode & 3) != 0;
}

// Looks for an exact, case-sensitive name among the slots in use; type 0 marks a free slot.
// Returns null when nothing matches.
CBenElement* BenFindElement(CBenStorageNode* node, const char* name) {
    for (CBenElement& e : node->slots)
        if (e.type != 0 && std::strcmp(e.name, name) == 0)
            return &e;
    // Slot 0 of a root describes the root itself under its bare file name, so a full path such as
    // "C:\docs\a.bin" also finds the slot named "a.bin".
    if ((node->flags & kNodeRoot) && !node->slots.empty() && node->slots[0].type == STGTY_STORAGE &&
        std::strcmp(node->slots[0].name, fileNamePart(name)) == 0)
        return &node->slots[0];
    return nullptr;
}

// Takes the first free slot or appends one, and does not check for an existing element of that
// name. Appending can reallocate the slots, so element pointers obtained earlier for this node may
// no longer be valid afterwards.
CBenElement* BenAddElement(CBenStorageNode* node, const char* name, DWORD type) {
    CBenElement* slot = nullptr;
    for (CBenElement& e : node->slots)
        if (e.type == 0) {
            slot = &e;
            break;
        }
    if (!slot) {
        // Slots come in blocks of five.
        if (node->slots.size() == node->slots.capacity())
            node->slots.reserve(node->slots.size() + 5);
        node->slots.emplace_back();
        slot = &node->slots.back();
    }
    *slot = CBenElement{};
    // A longer name is cut to kNameBytes - 1 bytes. strncpy adds no terminator in that case, so
    // the last byte is the one left by the reset above.
    std::strncpy(slot->name, name, kNameBytes - 1);
    slot->type = type;
    node->dirty = true;
    return slot;
}

// Finds the element that describes this storage. A root keeps it in its own slot 0, while a
// child's lies in the parent's slots and is matched by name and storage type. A child already
// detached from its parent has none.
CBenElement* BenOwnElement(CBenStorageNode* node) {
    if (node->flags & kNodeRoot)
        return node->slots.empty() ? nullptr : &node->slots[0];
    if (!node->parent)
        return nullptr;
    for (CBenElement& e : node->parent->slots)
        if (e.type == STGTY_STORAGE && node->name == e.name)
            return &e;
    return nullptr;
}

// Walks up to the root so that each storage on the way is written at the next flush. The flag set
// on each own element later tells BenReleaseNode to stamp a new modification time.
void BenMarkModified(CBenStorageNode* node) {
    for (CBenStorageNode* n = node; n; n = n->parent) {
        n->dirty = true;
        if (CBenElement* own = BenOwnElement(n))
            own->flags |= kElemModified;
    }
}

// Replaces the slots with the records stored in the directory value. Records of type 0 are kept as
// free slots for BenAddElement to reuse. Clearing the slots drops their node pointers, so this is
// meant for a node with no open children.
HRESULT BenReadDirectory(CBenStorageNode* node) {
    int st = CM_STATUS_OK;
    uint32_t size = bentoeng::GetValueSize(&st, node->directory);
    if (st != CM_STATUS_OK)
        return BenMapStatus(st, STG_E_READFAULT);
    // The value must hold whole records; an empty one passes and gives no slots.
    if (size % kDirRecordSize)
        return E_OUTOFMEMORY;
    node->slots.clear();
    // Five records, or 1020 bytes, are read at a time. A directory of 12 records, 2448 bytes,
    // takes reads of 1020, 1020 and 408.
    constexpr uint32_t kChunk = 5 * kDirRecordSize;
    uint8_t buf[kChunk];
    uint32_t offset = 0, records = size / kDirRecordSize;
    while (offset < size) {
        uint32_t want = std::min(kChunk, size - offset);
        uint32_t got = bentoeng::ReadValueData(&st, node->directory, buf, offset, want);
        if (st != CM_STATUS_OK)
            return BenMapStatus(st, STG_E_READFAULT);
        // An empty read or one that splits a record ends the loop with the slots decoded so far;
        // offset then stays below size, which the test after the loop uses.
        if (got == 0 || got > want || got % kDirRecordSize)
            break;
        for (uint32_t i = 0; i < got; i += kDirRecordSize) {
            if (node->slots.size() >= records)
                return E_UNEXPECTED;
            node->slots.emplace_back();
            decodeRecord(buf + i, node->slots.back());
        }
        offset += got;
    }
    // A root must be read completely. A child storage is accepted with the records that could be
    // read.
    if ((node->flags & kNodeRoot) && offset < size)
        return E_OUTOFMEMORY;
    return S_OK;
}

// Packs the used slots into consecutive records, keeping their order, so a root's own element
// stays first. The slots in memory are not packed. The dirty flag is cleared only on success, so a
// failed write is tried again by the next flush.
HRESULT BenWriteDirectory(CBenStorageNode* node) {
    // A node whose handles were released has nowhere to write; this counts as success and leaves
    // the dirty flag alone.
    if (!node->directory)
        return S_OK;
    std::vector<const CBenElement*> used;
    for (const CBenElement& e : node->slots)
        if (e.type != 0)
            used.push_back(&e);
    std::vector<uint8_t> bytes;
    // An empty root still gets one record, with no name and type 0 but with both format fields. An
    // empty child storage gets no bytes at all and its value is cut to zero length.
    if (used.empty() && (node->flags & kNodeRoot)) {
        CBenElement blank;
        blank.format1 = kBenFormat1;
        blank.format2 = kBenFormat2;
        bytes.resize(kDirRecordSize);
        encodeRecord(blank, bytes.data());
        std::memset(bytes.data(), 0, 136);
    } else {
        bytes.resize(used.size() * kDirRecordSize);
        for (size_t i = 0; i < used.size(); ++i)
            encodeRecord(*used[i], bytes.data() + i * kDirRecordSize);
    }
    int st = CM_STATUS_OK;
    uint32_t size = bentoeng::GetValueSize(&st, node->directory);
    // Overwriting does not shorten a value, so the old tail has to be deleted or stale records
    // would be read back. Going from five records to three deletes 408 bytes from offset 612.
    if (st == CM_STATUS_OK && size > bytes.size())
        bentoeng::DeleteValueData(&st, node->directory, uint32_t(bytes.size()),
                                  size - uint32_t(bytes.size()));
    if (st == CM_STATUS_OK && !bytes.empty())
        bentoeng::WriteValueData(&st, node->directory, bytes.data(), 0, uint32_t(bytes.size()));
    if (st != CM_STATUS_OK)
        return BenMapStatus(st, STG_E_WRITEFAULT);
    node->dirty = false;
    return S_OK;
}

namespace {

// Writes the dirty, writable, unreverted nodes below this one and then the node itself, stopping
// at the first error. Nodes not reached keep their dirty flag.
HRESULT writeTree(CBenStorageNode* node) {
    for (CBenStorageNode* child : node->children)
        if (HRESULT hr = writeTree(child); FAILED(hr))
            return hr;
    if (node->dirty && BenWritable(node) && !node->reverted)
        return BenWriteDirectory(node);
    return S_OK;
}

} // namespace

// Starts from the topmost node whichever node is passed, so flushing a child saves the whole tree.
// Directories must go into their values before the container is flushed, or the flush would miss
// them.
HRESULT BenFlushTree(CBenStorageNode* node) {
    CBenStorageNode* root = node;
    while (root->parent)
        root = root->parent;
    if (HRESULT hr = writeTree(root); FAILED(hr))
        return hr;
    if (!root->root || !root->root->container)
        return BEN_E_CORRUPT;
    int st = CM_STATUS_OK;
    bentoeng::FlushContainer(&st, root->root->container);
    return BenMapStatus(st, STG_E_WRITEFAULT);
}

namespace {

// The registrations, the root object and its directory, on a node whose
// root record has its container.
HRESULT loadRoot(CBenStorageNode* node, const char* path, bool create, CMHandle object) {
    CBenRootRecord* root = node->root;
    int st = CM_STATUS_OK;
    CMHandle* handles[] = {&root->propRoot, &root->propStorage, &root->typeDirectory,
                           &root->propStream, &root->typeStreamData};
    const char* names[] = {"OleRootStorage", "OleStorage", "Ole2DirectoryStruct", "OleStream",
                           "StreamData"};
    // The two arrays run in parallel: indexes 2 and 4 are types, the rest properties. Both the
    // create and the open branch below need these handles.
    for (int i = 0; i < 5; ++i) {
        bool type = i == 2 || i == 4;
        *handles[i] = type ? bentoeng::RegisterType(&st, root->container, names[i])
                           : bentoeng::RegisterProperty(&st, root->container, names[i]);
        if (!ok(st, *handles[i]))
            return BEN_E_CORRUPT;
    }
    if (object) {
        node->object = object;
        // Recorded before anything further can fail, so that the caller's cleanup through
        // releaseHandles leaves the supplied object alone.
        root->suppliedObject = true;
    }
    if (create) {
        if (!node->object)
            node->object = bentoeng::NewObject(&st, root->container);
        if (ok(st, node->object))
            node->directory =
                bentoeng::NewValue(&st, node->object, root->propRoot, root->typeDirectory);
        if (!ok(st, node->directory)) {
            node->directory = 0;
            return BEN_E_CORRUPT;
        }
        // The slots are still empty, so this element lands in slot 0, where BenOwnElement and
        // BenFindElement expect the root to describe itself.
        CBenElement* own = BenAddElement(node, fileNamePart(path), STGTY_STORAGE);
        own->format1 = kBenFormat1;
        own->format2 = kBenFormat2;
        own->ctime = own->mtime = own->atime = BenNow();
        return BenWriteDirectory(node);
    }
    if (!node->object) {
        // Without a supplied object, the search starts from the beginning of the container and
        // takes the first object carrying the root property. Finding none with a good status means
        // there is no storage here, not a damaged one.
        node->object = bentoeng::GetNextObjectWithProperty(&st, root->container, 0, root->propRoot);
        if (!ok(st, node->object)) {
            node->object = 0;
            return st == CM_STATUS_OK ? STG_E_FILENOTFOUND : BenMapStatus(st, BEN_E_CORRUPT);
        }
    }
    node->directory = bentoeng::UseValue(&st, node->object, root->propRoot, root->typeDirectory);
    if (!ok(st, node->directory)) {
        node->directory = 0;
        return BEN_E_CORRUPT;
    }
    if (HRESULT hr = BenReadDirectory(node); FAILED(hr))
        return hr;
    // Slot 0 must describe the root itself; a directory that starts with a free or non-storage
    // record is refused.
    if (node->slots.empty() || node->slots[0].type != STGTY_STORAGE)
        return BEN_E_CORRUPT;
    return S_OK;
}

// A new object for an element, with its one value, referenced from the
// parent's directory.
HRESULT newElementObject(CBenRootRecord* root, CBenStorageNode* parent, CBenElement* element,
                         CMHandle property, CMHandle type, CMHandle* object, CMHandle* value) {
    // On failure, handles already obtained stay in the output arguments for the caller to release.
    // Both must be zero on entry, because a failure at the first step does not touch the value
    // handle.
    int st = CM_STATUS_OK;
    *object = bentoeng::NewObject(&st, root->container);
    if (!ok(st, *object)) {
        *object = 0;
        return BenMapStatus(st, BEN_E_CORRUPT);
    }
    *value = bentoeng::NewValue(&st, *object, property, type);
    if (!ok(st, *value)) {
        *value = 0;
        return BenMapStatus(st, BEN_E_CORRUPT);
    }
    // The reference is recorded against the parent's directory value and its key stored in the
    // element. The key reaches the container when the parent's directory is next written, so the
    // parent has to be dirty.
    if (!bentoeng::NewReference(&st, parent->directory, *object, element->reference) ||
        st != CM_STATUS_OK)
        return BenMapStatus(st == CM_STATUS_OK ? int(CM_STATUS_DAMAGED) : st, BEN_E_CORRUPT);
    return S_OK;
}

// The object an element refers to and its value.
HRESULT useElementObject(CBenStorageNode* parent, CBenElement* element, CMHandle property,
                         CMHandle type, CMHandle* object, CMHandle* value) {
    // The key has meaning only relative to the parent's directory value, so that handle must still
    // be held. As with a new element, the caller releases whatever was obtained before a failure.
    int st = CM_STATUS_OK;
    *object = bentoeng::GetReferencedObject(&st, parent->directory, element->reference);
    if (!ok(st, *object)) {
        *object = 0;
        return STG_E_FILENOTFOUND;
    }
    *value = bentoeng::UseValue(&st, *object, property, type);
    if (!ok(st, *value)) {
        *value = 0;
        return BEN_E_CORRUPT;
    }
    return S_OK;
}

// Allocates the node and its root record together or returns null with neither. The container and
// file record are filled in by the two callers, whose cleanup differs by who owns them.
CBenStorageNode* newRootNode(CBenThreadSession* session, const char* path, DWORD mode,
                             bool create) {
    auto* node = new (std::nothrow) CBenStorageNode;
    auto* root = new (std::nothrow) CBenRootRecord;
    if (!node || !root) {
        delete node;
        delete root;
        return nullptr;
    }
    root->self = root;
    root->session = session->session;
    node->root = root;
    node->session = session;
    node->mode = mode;
    node->flags = kNodeRoot;
    node->openFlags = create ? DWORD(kOpenCreate) : 0;
    node->name = path;
    node->storageObjects = 1;
    return node;
}

} // namespace

HRESULT BenOpenRoot(CBenThreadSession* session, const char* path, DWORD mode, bool create,
                    CBenStorageNode** out) {
    *out = nullptr;
    CBenStorageNode* node = newRootNode(session, path, mode, create);
    if (!node)
        return E_OUTOFMEMORY;
    CBenRootRecord* root = node->root;
    root->file = BenNewFileRecord(session->session, path, mode);
    if (!root->file) {
        // Freed by hand because endRoot would pass the null file record on to be freed.
        delete root;
        delete node;
        return E_OUTOFMEMORY;
    }
    session->currentFile = root->file;
    // Undoes a partial open. The container is aborted and its handle zeroed before endRoot runs,
    // since endRoot would otherwise commit a half-built container on a writable root.
    auto fail = [&](HRESULT hr) {
        releaseHandles(node);
        if (root->container) {
            int st = CM_STATUS_OK;
            bentoeng::AbortContainer(&st, root->container);
            root->container = 0;
        }
        endRoot(node);
        delete node;
        return hr;
    };
    int st = CM_STATUS_OK;
    // The handlers are registered under the same type name that the container is opened with
    // below, so this has to come first.
    bentoeng::SetMetaHandler(&st, session->session, kBenTypeName, BenFileHandlers);
    if (st != CM_STATUS_OK)
        return fail(BenMapStatus(st, BEN_E_CORRUPT));
    if (create) {
        root->container =
            bentoeng::OpenNewContainer(&st, session->session, root->file, kBenTypeName, 4, 1, 0);
        if (!ok(st, root->container)) {
            root->container = 0;
            return fail(st == CM_STATUS_OK ? E_OUTOFMEMORY : BenMapStatus(st, E_OUTOFMEMORY));
        }
    } else {
        root->container = bentoeng::OpenContainer(&st, session->session, root->file, kBenTypeName,
                                                  (mode & 3) ? 4 : 0);
        if (!ok(st, root->container)) {
            root->container = 0;
            return fail(st == CM_STATUS_OK ? STG_E_FILENOTFOUND : BenMapStatus(st, STG_E_UNKNOWN));
        }
    }
    if (HRESULT hr = loadRoot(node, path, create, 0); FAILED(hr))
        return fail(hr);
    *out = node;
    return S_OK;
}

// Builds a root on a container the caller already has open. Marking it supplied makes endRoot
// leave both the container and the file record alone, on failure as well as at release.
HRESULT BenOpenRootIn(CBenThreadSession* session, CMHandle container, CMHandle object,
                      CBenFileRecord* file, const char* path, DWORD mode, bool create,
                      CBenStorageNode** out) {
    *out = nullptr;
    CBenStorageNode* node = newRootNode(session, path, mode, create);
    if (!node)
        return E_OUTOFMEMORY;
    CBenRootRecord* root = node->root;
    root->supplied = true;
    root->file = file;
    root->container = container;
    int st = CM_STATUS_OK;
    // An object alone is enough, as its container can be looked up. With neither given, the handle
    // stays zero and the call ends in BEN_E_CORRUPT.
    if (!root->container && object)
        root->container = bentoeng::GetObjectContainer(&st, object);
    HRESULT hr = ok(st, root->container) ? loadRoot(node, path, create, object) : BEN_E_CORRUPT;
    if (FAILED(hr)) {
        releaseHandles(node);
        endRoot(node);
        delete node;
        return hr;
    }
    *out = node;
    return S_OK;
}

// The element must be a slot of the parent. The node joins the parent's child list and the slot
// only after everything has succeeded, so the failure path has no links to undo.
HRESULT BenOpenChildStorage(CBenStorageNode* parent, CBenElement* element, DWORD mode, bool create,
                            CBenStorageNode** out) {
    *out = nullptr;
    CBenRootRecord* root = BenRootOf(parent);
    if (!root || !root->container)
        return BEN_E_CORRUPT;
    auto* node = new (std::nothrow) CBenStorageNode;
    if (!node)
        return E_OUTOFMEMORY;
    node->root = nullptr;
    node->session = parent->session;
    node->mode = mode;
    node->parent = parent;
    node->name = element->name;
    node->openFlags = create ? DWORD(kOpenCreate) : 0;
    node->storageObjects = 1;
    int st = CM_STATUS_OK;
    HRESULT hr = S_OK;
    if (create) {
        hr = newElementObject(root, parent, element, root->propStorage, root->typeDirectory,
                              &node->object, &node->directory);
        if (SUCCEEDED(hr)) {
            // A new storage holds one blank record until its directory is written.
            uint8_t blank[kDirRecordSize] = {};
            // Reading this record back gives the new storage one free slot, which the first
            // BenAddElement fills.
            bentoeng::WriteValueData(&st, node->directory, blank, 0, kDirRecordSize);
            hr = st == CM_STATUS_OK ? BenReadDirectory(node) : BenMapStatus(st, BEN_E_CORRUPT);
        }
    } else {
        hr = useElementObject(parent, element, root->propStorage, root->typeDirectory,
                              &node->object, &node->directory);
        if (SUCCEEDED(hr))
            hr = BenReadDirectory(node);
    }
    if (FAILED(hr)) {
        releaseHandles(node);
        delete node;
        return hr;
    }
    parent->children.push_back(node);
    element->node = node;
    *out = node;
    return S_OK;
}

// Child storages hold no root record, so this climbs to the nearest ancestor that does. The result
// is null for a null node or for a child cut off from its tree.
CBenRootRecord* BenRootOf(const CBenStorageNode* node) {
    while (node && !node->root)
        node = node->parent;
    return node ? node->root : nullptr;
}

// Follows the same pattern as a child storage, but the node is listed in the parent's streams and
// no pointer to it is put in the element.
HRESULT BenOpenStreamNode(CBenStorageNode* parent, CBenElement* element, DWORD mode, bool create,
                          CBenStreamNode** out) {
    *out = nullptr;
    CBenRootRecord* root = BenRootOf(parent);
    if (!root || !root->container)
        return BEN_E_CORRUPT;
    auto* node = new (std::nothrow) CBenStreamNode;
    if (!node)
        return E_OUTOFMEMORY;
    node->mode = mode;
    node->name = element->name;
    node->session = parent->session;
    node->storage = parent;
    int st = CM_STATUS_OK;
    HRESULT hr = S_OK;
    if (create) {
        node->created = true;
        element->ctime = element->mtime = element->atime = BenNow();
        hr = newElementObject(root, parent, element, root->propStream, root->typeStreamData,
                              &node->object, &node->value);
        if (SUCCEEDED(hr)) {
            // A zero-length write, so the new value starts with no data.
            bentoeng::WriteValueData(&st, node->value, "", 0, 0);
            hr = BenMapStatus(st, BEN_E_CORRUPT);
        }
    } else {
        hr = useElementObject(parent, element, root->propStream, root->typeStreamData,
                              &node->object, &node->value);
        if (SUCCEEDED(hr)) {
            node->size = bentoeng::GetValueSize(&st, node->value);
            hr = BenMapStatus(st, BEN_E_CORRUPT);
        }
    }
    if (FAILED(hr)) {
        st = CM_STATUS_OK;
        if (node->value)
            bentoeng::ReleaseValue(&st, node->value);
        if (node->object)
            bentoeng::ReleaseObject(&st, node->object);
        delete node;
        return hr;
    }
    // Newest first; the closing loops take from the back, so the stream opened earliest is closed
    // first.
    parent->streams.insert(parent->streams.begin(), node);
    *out = node;
    return S_OK;
}

// Releases the handles and leaves the parent's list, but does not delete the node, since its
// holder may still have a pointer to it. The gone flag makes a second call harmless.
void BenCloseStreamNode(CBenStreamNode* node) {
    if (node->gone)
        return;
    int st = CM_STATUS_OK;
    if (node->value)
        bentoeng::ReleaseValue(&st, node->value);
    st = CM_STATUS_OK;
    if (node->object)
        bentoeng::ReleaseObject(&st, node->object);
    node->value = node->object = 0;
    if (CBenStorageNode* s = node->storage) {
        auto& v = s->streams;
        // Callers loop until this list is empty, so without the removal they would not end.
        v.erase(std::remove(v.begin(), v.end(), node), v.end());
    }
    node->storage = nullptr;
    node->gone = true;
}

// Takes down a storage and everything below it, deepest first. Each child removes itself from the
// list through detachFromParent, which ends the loop. A dirty directory is still written, and that
// must precede the release of its handle.
void BenRevertTree(CBenStorageNode* node) {
    while (!node->children.empty())
        BenRevertTree(node->children.back());
    if (node->dirty && BenWritable(node) && !node->reverted)
        BenWriteDirectory(node);
    while (!node->streams.empty())
        BenCloseStreamNode(node->streams.back());
    releaseHandles(node);
    node->reverted = true;
    detachFromParent(node);
    // With storage objects still counted on it, the node stays allocated, marked reverted and
    // without handles or parent, and BenReleaseNode deletes it later.
    if (node->storageObjects == 0) {
        endRoot(node);
        delete node;
    }
}

// Final release of a storage. Children and streams go before its own handles, and the container,
// if this is a root, is ended last because those handles belong to it.
void BenReleaseNode(CBenStorageNode* node) {
    if (node->reverted) {
        delete node;
        return;
    }
    while (!node->children.empty())
        BenRevertTree(node->children.back());
    bool writable = BenWritable(node);
    if (node->dirty && writable)
        BenWriteDirectory(node);
    while (!node->streams.empty())
        BenCloseStreamNode(node->streams.back());
    CBenStorageNode* parent = node->parent;
    // The modification time lives in the parent's slot, so this must run before the node is
    // detached. It applies to writable, non-transacted children that BenMarkModified has flagged;
    // the dirty parent then carries the new time out with its own directory.
    if (parent && writable && !(node->mode & STGM_TRANSACTED)) {
        CBenElement* own = BenOwnElement(node);
        if (own && (own->flags & kElemModified)) {
            own->mtime = BenNow();
            parent->dirty = true;
        }
    }
    releaseHandles(node);
    detachFromParent(node);
    endRoot(node);
    delete node;
}

// Deletes the container object behind an element but leaves the slot in use, so BenFindElement
// still finds the name until its type is set to 0.
void BenDeleteElementObject(CBenStorageNode* parent, CBenElement* element) {
    if (!element->hasReference() || (element->flags & kElemNoObject))
        return;
    int st = CM_STATUS_OK;
    CMHandle object = bentoeng::GetReferencedObject(&st, parent->directory, element->reference);
    if (ok(st, object))
        bentoeng::DeleteObject(&st, object);
    // Set even when the lookup fails, so a later call returns at once instead of following the
    // same reference again.
    element->flags |= kElemNoObject;
}
