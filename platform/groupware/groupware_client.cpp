// The groupware client over SQLite. A database file holds two tables:
//   notes(id)                                   one row per note
//   items(note, seq, name, flags, type, value)  the note's items in order
// Opening a note reads its items into memory; updating it replaces its
// rows in one transaction, so a note is never seen half written. Every
// statement takes its values as bound parameters.
#include "platform/groupware/groupware_client.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMaxValue = 65535;

struct Item {
    std::string name;
    uint16_t flags = 0;
    std::shared_ptr<std::vector<uint8_t>> stored; // type word, then the value
};

struct Note {
    uint32_t db = 0;
    int64_t id = 0;
    std::vector<Item> items;
};

struct Client {
    std::mutex lock;
    bool initialised = false;
    uint32_t next = 1;
    std::map<uint32_t, sqlite3*> dbs;
    std::map<uint32_t, Note> notes;
    std::map<uint32_t, std::pair<uint32_t, std::shared_ptr<std::vector<uint8_t>>>> blocks;
};

Client& client() {
    static Client c;
    return c;
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Statement() { sqlite3_finalize(s); }
    explicit operator bool() const { return s != nullptr; }
};

Note* noteOf(Client& c, uint32_t note) {
    auto it = c.notes.find(note);
    return it == c.notes.end() ? nullptr : &it->second;
}

sqlite3* dbOf(Client& c, uint32_t db) {
    auto it = c.dbs.find(db);
    return it == c.dbs.end() ? nullptr : it->second;
}

Item* findItem(Note& n, const char* name, uint16_t length) {
    for (Item& i : n.items)
        if (i.name.size() == length && std::memcmp(i.name.data(), name, length) == 0)
            return &i;
    return nullptr;
}

void dropBlocksOf(Client& c, uint32_t note) {
    for (auto it = c.blocks.begin(); it != c.blocks.end();)
        it = it->second.first == note ? c.blocks.erase(it) : std::next(it);
}

// Replaces the note's rows by its items in memory.
uint16_t writeNote(sqlite3* db, Note& n) {
    if (!exec(db, "BEGIN IMMEDIATE"))
        return TS_ERR_DATABASE;
    Statement del(db, "DELETE FROM items WHERE note = ?1");
    bool ok = del && sqlite3_bind_int64(del.s, 1, n.id) == SQLITE_OK &&
              sqlite3_step(del.s) == SQLITE_DONE;
    Statement ins(db, "INSERT INTO items(note, seq, name, flags, type, value) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    ok = ok && ins;
    for (size_t i = 0; ok && i < n.items.size(); ++i) {
        const Item& item = n.items[i];
        const std::vector<uint8_t>& v = *item.stored;
        uint16_t type = uint16_t(v[0] | v[1] << 8);
        sqlite3_reset(ins.s);
        ok = sqlite3_bind_int64(ins.s, 1, n.id) == SQLITE_OK &&
             sqlite3_bind_int64(ins.s, 2, int64_t(i)) == SQLITE_OK &&
             sqlite3_bind_text(ins.s, 3, item.name.data(), int(item.name.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_bind_int(ins.s, 4, item.flags) == SQLITE_OK &&
             sqlite3_bind_int(ins.s, 5, type) == SQLITE_OK &&
             sqlite3_bind_blob(ins.s, 6, v.data() + 2, int(v.size() - 2), SQLITE_TRANSIENT) ==
                 SQLITE_OK &&
             sqlite3_step(ins.s) == SQLITE_DONE;
    }
    if (!ok) {
        exec(db, "ROLLBACK");
        return TS_ERR_DATABASE;
    }
    return exec(db, "COMMIT") ? TS_OK : (exec(db, "ROLLBACK"), TS_ERR_DATABASE);
}

const char* textOf(uint16_t status) {
    switch (status) {
    case TS_OK:
        return "No error";
    case TS_ERR_ITEM_NOT_FOUND:
        return "Note item not found";
    case TS_ERR_BAD_HANDLE:
        return "Invalid handle";
    case TS_ERR_DATABASE:
        return "The database could not be read or written";
    case TS_ERR_NO_MEMORY:
        return "Insufficient memory";
    case TS_ERR_NOTE_NOT_FOUND:
        return "Note not found";
    case TS_ERR_NOT_INITIALISED:
        return "The client is not initialised";
    case TS_ERR_TOO_LARGE:
        return "The item value is too large";
    default:
        return "Unknown error";
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) uint16_t TsInit() {
    Client& c = client();
    std::lock_guard<std::mutex> g(c.lock);
    c.initialised = true;
    return TS_OK;
}

__attribute__((visibility("default"))) uint16_t TsTerm() {
    Client& c = client();
    std::lock_guard<std::mutex> g(c.lock);
    c.blocks.clear();
    c.notes.clear();
    for (auto& [h, db] : c.dbs)
        sqlite3_close(db);
    c.dbs.clear();
    c.initialised = false;
    return TS_OK;
}

__attribute__((visibility("default"))) uint16_t TsDbOpen(const char* path, uint32_t* out) {
    Client& c = client();
    std::lock_guard<std::mutex> g(c.lock);
    if (!out || !path)
        return TS_ERR_BAD_HANDLE;
    *out = 0;
    if (!c.initialised)
        return TS_ERR_NOT_INITIALISED;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return TS_ERR_DATABASE;
    }
    sqlite3_busy_timeout(db, 2000);
    if (!exec(db, "PRAGMA foreign_keys = ON;"
                  "CREATE TABLE IF NOT EXISTS notes(id INTEGER PRIMARY KEY);"
                  "CREATE TABLE IF NOT EXISTS items(note INTEGER NOT NULL REFERENCES notes(id) "
                  "ON DELETE CASCADE, seq INTEGER NOT NULL, name TEXT NOT NULL, flags INTEGER "
                  "NOT NULL, type INTEGER NOT NULL, value BLOB NOT NULL, PRIMARY KEY(note, seq))")) {
        sqlite3_close(db);
        return TS_ERR_DATABASE;
    }
    *out = c.next++;
    c.dbs[*out] = db;
    return TS_OK;
}

__attribute__((visibility("default"))) uint16_t TsDbClose(uint32_t db) {
    Client& c = client();
    std::lock_guard<std::mutex> g(c.lock);
    auto it = c.dbs.find(db);
    if (it == c.dbs.end())
        return TS_ERR_BAD_HANDLE;
    for (auto n = c.notes.begin(); n != c.notes.end();) {
        if (n->second.db == db) {
            dropBlocksOf(c, n->first);
            n = c.notes.erase(n);
        } else {
            ++n;
        }
    }
    sqlite3_close(it->second);
    c.dbs.erase(it);
    return TS_OK;
}

__attribute__((visibility("default"))) uint16_t TsNoteCreate(uint32_t db, uint32_t* out) {
    Client& c = client();
    std::lock_guard<std::mutex> g(c.lock);
    sqlite3* d = dbOf(c, db);
    if (!out || !d)
        return TS_ERR_BAD_HANDLE;
    *out = 0;
    // The note has its row, and so its id, from the start.
    if (!exec(d, "INSERT INTO notes DEFAULT VALUES"))
        return TS_ERR_DATABASE;
    *out = c.next++;
    Note& n = c.notes[*out];
    n.db = db;
    n.id = sqlite3_last_insert_rowid(d);
    return TS_OK;
}

__attribute__((visibility("default"))) uint16_t TsNoteOpen(uint32_t db, uint32_t noteId,
                                                           uint16_t, uint32_t* out) {
    Client& c = client();
    std::lock_guard<std::mutex> g(c.lock);
    sqlite3* d = dbOf(c, db);
    if (!out || !d)
        return TS_ERR_BAD_HANDLE;
    *out = 0;
    Statement q(d, "SELECT id FROM notes WHERE id = ?1");
    if (!q || sqlite3_bind_int64(q.s, 1, noteId) != SQLITE_OK)
        return TS_ERR_DATABASE;
    int rc = sqlite3_step(q.s);
    if (rc == SQLITE_DONE)
        return TS_ERR_NOTE_NOT_FOUND;
    if (rc != SQLITE_ROW)
        return TS_ERR_DATABASE;
    Note n;
    n.db = db;
    n.id = noteId;
    Statement items(d, "SELECT name, flags, type, value FROM items WHERE note = ?1 ORDER BY seq");
    if (!items || sqlite3_bind_int64(items.s, 1, noteId) != SQLITE_OK)
        return TS_ERR_DATABASE;
    while ((rc = sqlite3_step(items.s)) == SQLITE_ROW) {
        Item item;
        const auto* name = sqlite3_column_text(items.s, 0);
        item.name.assign(reinterpret_cast<const char*>(name), size_t(sqlite3_column_bytes(items.s, 0)));
        item.flags = uint16_t(sqlite3_column_int(items.s, 1));
        uint16_t type = uint16_t(sqlite3_column_int(items.s, 2));
        const auto* value = static_cast<const uint8_t*>(sqlite3_column_blob(items.s, 3));
        size_t length = size_t(sqlite3_column_bytes(items.s, 3));
        if (length > kMaxValue)
            return TS_ERR_TOO_LARGE;
        auto stored = std::make_shared<std::vector<uint8_t>>(length + 2);
        (*stored)[0] = uint8_t(type);
        (*stored)[1] = uint8_t(type >> 8);
        if (length)
            std::memcpy(stored->data() + 2, value, length);
        item.stored = std::move(stored);
        n.items.push_back(std::move(item));
    }
    if (rc != SQLITE_DONE)
        return TS_ERR_DATABASE;
    *out = c.next++;
    c.notes[*out] = std::move(n);
    return TS_OK;
}

__attribute__((visibility("default"))) uint16_t TsNoteUpdate(uint32_t note, uint16_t) {
    Client& c = client();
    std::lock_guard<std::mutex> g(c.lock);
    Note* n = noteOf(c, note);
    sqlite3* d = n ? dbOf(c, n->db) : nullptr;
    if (!d)
        return TS_ERR_BAD_HANDLE;
    return writeNote(d, *n);
}

__attribute__((visibility("default"))) uint16_t TsNoteClose(uint32_t note) {
    Client& c = client();
    std::lock_guard<std::mutex> g(c.lock);
    if (!noteOf(c, note))
        return TS_ERR_BAD_HANDLE;
    dropBlocksOf(c, note);
    c.notes.erase(note);
    return TS_OK;
}

__attribute__((visibility("default"))) uint16_t TsNoteDelete(uint32_t db, uint32_t noteId,
                                                             uint16_t) {
    Client& c = client();
    std::lock_guard<std::mutex> g(c.lock);
    sqlite3* d = dbOf(c, db);
    if (!d)
        return TS_ERR_BAD_HANDLE;
    Statement del(d, "DELETE FROM notes WHERE id = ?1");
    if (!del || sqlite3_bind_int64(del.s, 1, noteId) != SQLITE_OK ||
        sqlite3_step(del.s) != SQLITE_DONE)
        return TS_ERR_DATABASE;
    return sqlite3_changes(d) ? TS_OK : TS_ERR_NOTE_NOT_FOUND;
}

__attribute__((visibility("default"))) uint16_t TsNoteId(uint32_t note, uint32_t* noteId) {
    Client& c = client();
    std::lock_guard<std::mutex> g(c.lock);
    Note* n = noteOf(c, note);
    if (!n || !noteId)
        return TS_ERR_BAD_HANDLE;
    *noteId = uint32_t(n->id);
    return TS_OK;
}

__attribute__((visibility("default"))) uint16_t TsItemInfo(uint32_t note, const char* name,
                                                           uint16_t nameLength, uint16_t* type,
                                                           uint32_t* valueBlock,
                                                           uint32_t* valueLength) {
    Client& c = client();
    std::lock_guard<std::mutex> g(c.lock);
    Note* n = noteOf(c, note);
    if (!n || (!name && nameLength))
        return TS_ERR_BAD_HANDLE;
    Item* item = findItem(*n, name, nameLength);
    if (!item)
        return TS_ERR_ITEM_NOT_FOUND;
    const std::vector<uint8_t>& v = *item->stored;
    if (type)
        *type = uint16_t(v[0] | v[1] << 8);
    if (valueLength)
        *valueLength = uint32_t(v.size());
    if (valueBlock) {
        *valueBlock = c.next++;
        c.blocks[*valueBlock] = {note, item->stored};
    }
    return TS_OK;
}

__attribute__((visibility("default"))) uint16_t TsItemAppend(uint32_t note, uint16_t flags,
                                                             const char* name,
                                                             uint16_t nameLength, uint16_t type,
                                                             const void* value,
                                                             uint32_t valueLength) {
    Client& c = client();
    std::lock_guard<std::mutex> g(c.lock);
    Note* n = noteOf(c, note);
    if (!n || (!name && nameLength) || (!value && valueLength))
        return TS_ERR_BAD_HANDLE;
    if (valueLength > kMaxValue)
        return TS_ERR_TOO_LARGE;
    auto stored = std::make_shared<std::vector<uint8_t>>(size_t(valueLength) + 2);
    (*stored)[0] = uint8_t(type);
    (*stored)[1] = uint8_t(type >> 8);
    if (valueLength)
        std::memcpy(stored->data() + 2, value, valueLength);
    // One item per name: appending a name that exists replaces its value.
    if (Item* old = findItem(*n, name, nameLength)) {
        old->flags = flags;
        old->stored = std::move(stored);
        return TS_OK;
    }
    n->items.push_back(Item{std::string(name, nameLength), flags, std::move(stored)});
    return TS_OK;
}

__attribute__((visibility("default"))) uint16_t TsItemDelete(uint32_t note, const char* name,
                                                             uint16_t nameLength) {
    Client& c = client();
    std::lock_guard<std::mutex> g(c.lock);
    Note* n = noteOf(c, note);
    if (!n || (!name && nameLength))
        return TS_ERR_BAD_HANDLE;
    for (auto it = n->items.begin(); it != n->items.end(); ++it)
        if (it->name.size() == nameLength && std::memcmp(it->name.data(), name, nameLength) == 0) {
            n->items.erase(it);
            return TS_OK;
        }
    return TS_ERR_ITEM_NOT_FOUND;
}

__attribute__((visibility("default"))) void* TsLockObject(uint32_t block) {
    Client& c = client();
    std::lock_guard<std::mutex> g(c.lock);
    auto it = c.blocks.find(block);
    return it == c.blocks.end() ? nullptr : it->second.second->data();
}

__attribute__((visibility("default"))) uint16_t TsUnlockObject(uint32_t block) {
    Client& c = client();
    std::lock_guard<std::mutex> g(c.lock);
    // A block is taken for one look: unlocking it lets it go.
    return c.blocks.erase(block) ? TS_OK : TS_ERR_BAD_HANDLE;
}

__attribute__((visibility("default"))) uint16_t TsLoadString(uint16_t status, char* buffer,
                                                             uint16_t size) {
    if (!buffer || !size)
        return 0;
    int n = std::snprintf(buffer, size, "%s", textOf(status));
    return uint16_t(n < 0 ? 0 : std::min<int>(n, size - 1));
}

// The client keeps text in the same character set as the player.
__attribute__((visibility("default"))) uint16_t TsTranslate(uint16_t, const char* text,
                                                            uint16_t length, char* out,
                                                            uint16_t size) {
    if (!out || !size)
        return 0;
    uint16_t n = text ? std::min<uint16_t>(length, uint16_t(size - 1)) : 0;
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

} // extern "C"
