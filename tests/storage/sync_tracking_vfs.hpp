#pragma once
// A pass-through SQLite VFS, made the default while it lives, that notes for every database and log file whether
// bytes were written to it since its last sync, and counts the syncs. Files opened before it was made the default
// are not seen.
#include <sqlite3.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm::storage::testing {

class SyncTrackingVfs {
public:
    // real_ is looked up before registration, so it is the default VFS in use before this object
    // took over.
    SyncTrackingVfs() : real_(sqlite3_vfs_find(nullptr)) {
        // The static callbacks find their instance only through current_, so a second live object
        // would take over the first one's records.
        if (current_ != nullptr) throw std::logic_error("one SyncTrackingVfs at a time");
        // Copying the whole structure keeps every call except xOpen identical to the previous
        // default.
        vfs_ = *real_;
        vfs_.zName = "qm-sync-tracking";
        // SQLite allocates szOsFile bytes for each file, so the real file's storage sits right
        // after the header, where real() points; with a 16-byte header and a real size of 100,
        // each file gets 116 bytes.
        vfs_.szOsFile = static_cast<int>(sizeof(TrackedFile)) + real_->szOsFile;
        vfs_.xOpen = &open;
        current_ = this;
        sqlite3_vfs_register(&vfs_, /*makeDflt=*/1);
    }
    SyncTrackingVfs(const SyncTrackingVfs&) = delete;
    SyncTrackingVfs& operator=(const SyncTrackingVfs&) = delete;
    // Makes the previous VFS the default again and clears current_.
    ~SyncTrackingVfs() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, /*makeDflt=*/1);
        current_ = nullptr;
    }

    // The files (by path) that were written to after their last sync.
    std::vector<std::string> unsynced_files() const {
        const std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& [name, unsynced] : unsynced_) {
            if (unsynced) names.push_back(name);
        }
        return names;
    }

    int syncs() const {
        const std::lock_guard lock(mutex_);
        return syncs_;
    }

private:
    struct TrackedFile {
        sqlite3_file base;
        const char* name;  // SQLite keeps the text valid until the file is closed
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    static TrackedFile& tracked(sqlite3_file* file) { return *reinterpret_cast<TrackedFile*>(file); }
    static sqlite3_file* real(sqlite3_file* file) { return tracked(file).real(); }

    // Any write marks a path unsynced and a sync marks it synced, so only the latest event counts;
    // every recorded sync is counted, even one with nothing written before it.
    void note(const std::string& name, bool written) {
        const std::lock_guard lock(mutex_);
        unsynced_[name] = written;
        if (!written) ++syncs_;
    }

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
        TrackedFile& self = tracked(file);
        // If the open fails, the wrapper keeps a null method table, so SQLite does not call close
        // through it.
        self.base.pMethods = nullptr;
        const int code = current_->real_->xOpen(current_->real_, name, self.real(), flags, out_flags);
        // An open that succeeds but leaves no methods on the real file is passed back as it
        // stands.
        if (code != SQLITE_OK || self.real()->pMethods == nullptr) return code;
        // A file opened without a name is recorded under the empty path, so all such files share
        // one entry.
        self.name = name != nullptr ? name : "";
        // The wrapper's table has the real file's version, so SQLite calls only the methods that
        // the real file provides.
        self.base.pMethods = &methods_for(self.real()->pMethods->iVersion);
        return code;
    }

    static const sqlite3_io_methods& methods_for(int version) {
        // Tables live for the whole program and are cached per version, so every file keeps a
        // valid pointer; the mutex covers first opens that happen at the same time.
        static std::map<int, sqlite3_io_methods> tables;
        static std::mutex mutex;
        const std::lock_guard lock(mutex);
        auto [place, added] = tables.try_emplace(version);
        if (!added) return place->second;
        sqlite3_io_methods& m = place->second;
        m.iVersion = version;
        m.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
        m.xRead = [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
            return real(f)->pMethods->xRead(real(f), data, amount, offset);
        };
        m.xWrite = [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
            const int code = real(f)->pMethods->xWrite(real(f), data, amount, offset);
            // The write is recorded even when the real write failed.
            current_->note(tracked(f).name, true);
            return code;
        };
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); };
        m.xSync = [](sqlite3_file* f, int flags) {
            const int code = real(f)->pMethods->xSync(real(f), flags);
            // Only a sync that succeeded clears the mark.
            if (code == SQLITE_OK) current_->note(tracked(f).name, false);
            return code;
        };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); };
        m.xLock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); };
        m.xUnlock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); };
        m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
            return real(f)->pMethods->xCheckReservedLock(real(f), out);
        };
        m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            return real(f)->pMethods->xFileControl(real(f), op, arg);
        };
        m.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
        m.xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
        m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
            return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
        };
        m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
        };
        m.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
        m.xShmUnmap = [](sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); };
        m.xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
            return real(f)->pMethods->xFetch(real(f), offset, amount, out);
        };
        m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
            return real(f)->pMethods->xUnfetch(real(f), offset, page);
        };
        return m;
    }

    static inline SyncTrackingVfs* current_ = nullptr;
    sqlite3_vfs* real_;
    sqlite3_vfs vfs_{};
    mutable std::mutex mutex_;
    std::map<std::string, bool> unsynced_;
    int syncs_ = 0;
};

}  // namespace qm::storage::testing
