/*
 * Maps logical backslash paths onto host paths one component at a time, exact name first, then
 * without regard to case, and wraps descriptor and stdio I/O for reading. AtomicFile writes to a
 * temporary beside its target and renames it on commit, keeping each uncommitted writer in a
 * linked list that remove_files_in_progress can walk without unwinding; TextWriter writes to the
 * target itself and flushes every write. Opens for reading and finished writes go to the installed
 * FileWatch with absolute host paths. Calls that fail for want of memory are retried after
 * give_back_memory, then end in std::bad_alloc.
 */
#include "platform/platform.h"

#include "platform/out_of_memory.h"
#include "platform/text_case.h"
#include "platform/text_format.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

std::string upper(std::string s) {
    upper_case(s);
    return s;
}

// Runs a C library call that returns null on failure again after each give-back
// of memory while it fails for want of memory; throws std::bad_alloc when
// there is nothing more to give back.  Other failures return null, errno set.
template <typename Call>
auto retry_for_memory(Call call) {
    for (;;) {
        auto result = call();
        // errno is read only after a null result; a call that succeeds returns at once, whatever
        // errno an earlier failure left.
        if (result || errno != ENOMEM) return result;
        if (!give_back_memory()) throw_out_of_memory();
    }
}

// A folder open for listing, closed when it goes out of scope.
struct FolderCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using Folder = std::unique_ptr<DIR, FolderCloser>;

Folder open_folder(const std::string& host) {
    return Folder(retry_for_memory([&] { return ::opendir(host.c_str()); }));
}

// lstat, so a symbolic link that points nowhere still counts as existing and is taken by its exact
// name.
bool exists(const std::string& host) {
    struct stat st;
    return ::lstat(host.c_str(), &st) == 0;
}

// The entry of folder dir named like component: exact first, then the first
// match without regard to case in upper-cased order; the component itself when
// there is none (a file yet to be created).
std::string resolve_component(const std::string& dir, const std::string& component) {
    if (component == "." || component == "..") return component;
    std::string exact = dir.empty() ? component : dir + "/" + component;
    if (exists(exact)) return component;
    Folder d = open_folder(dir.empty() ? std::string(".") : dir);
    if (!d) return component;
    std::vector<std::string> matches;
    while (dirent* e = ::readdir(d.get())) {
        std::string name = e->d_name;
        if (equal_nocase(name, component)) matches.push_back(name);
    }
    d.reset();
    if (matches.empty()) return component;
    // Byte order makes the pick the same whatever order readdir gives: of "Data" and "DATA",
    // "DATA" wins, as 'A' sorts before 'a'.
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

// Both callbacks stay empty until set_file_watch fills them, and every report tests its callback
// first.
FileWatch file_watch;

FileIdentity identity_of(const struct stat& st) {
    FileIdentity id;
    id.exists = true;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<int64_t>(st.st_size);
    id.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

FileIdentity identity_at(const std::string& host) {
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 ? identity_of(st) : FileIdentity{};
}

// A host path made absolute, its "." and ".." steps taken.
std::string absolute_host(const std::string& host) {
    std::filesystem::path p(host);
    if (p.is_relative()) {
        std::error_code ec;
        std::filesystem::path cwd;
        for (;;) {
            cwd = std::filesystem::current_path(ec);
            if (ec != std::errc::not_enough_memory) break;
            if (!give_back_memory()) throw_out_of_memory();
        }
        // When the working folder cannot be had for a reason other than memory, the path stays
        // relative and is only normalised.
        if (!ec) p = cwd / p;
    }
    // lexically_normal works on the text alone: "a/../b" becomes "b" without looking at the disk
    // or following links.
    return p.lexically_normal().string();
}

// Tells the watcher about an attempt to open host for reading; fd is the
// opened file's descriptor, or -1.
void report_opened(const std::string& logical, const std::string& host, int fd) {
    if (!file_watch.opened) return;
    int saved = errno;  // the caller may report why the open failed
    FileIdentity id;
    struct stat st;
    // With a descriptor, fstat describes the very file opened even if the path has changed since;
    // without one the path is looked up again, and a missing file leaves exists false.
    if (fd >= 0 ? ::fstat(fd, &st) == 0 : ::stat(host.c_str(), &st) == 0) id = identity_of(st);
    file_watch.opened(logical, absolute_host(host), id);
    errno = saved;
}

void report_written(const std::string& host) {
    if (file_watch.written) file_watch.written(absolute_host(host));
}

}  // namespace

FileIdentity file_identity(const std::string& logical, std::string* host) {
    std::string resolved = host_path(logical);
    if (host) *host = absolute_host(resolved);
    return identity_at(resolved);
}

void set_file_watch(FileWatch watch) { file_watch = std::move(watch); }

std::string drive_root() {
    const char* drive = std::getenv("OSTREL_DRIVE");
    if (!drive || !*drive) return "/";
    return drive;
}

std::string host_path(const std::string& logical) {
    std::string base;
    size_t pos = 0;
    if (!logical.empty() && logical[0] == '\\') {
        base = drive_root();
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        pos = 1;
    } else if (!logical.empty() && logical[0] == '/') {
        base = "/";
        pos = 1;
    }
    std::string result = base;
    // pos <= size takes the last component, and empty ones from doubled or trailing separators are
    // skipped; with OSTREL_DRIVE "/mnt/d/", "\qm\sig\T2.sig" starts from "/mnt/d" and resolves
    // each component in the folder built so far, giving "/mnt/d/qm/SIG/T2.sig" when only SIG
    // exists there.
    while (pos <= logical.size()) {
        size_t end = logical.find_first_of("\\/", pos);
        if (end == std::string::npos) end = logical.size();
        std::string component = logical.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty()) continue;
        std::string found = resolve_component(result, component);
        // Empty only for a relative path before its first component, which resolve_component then
        // looks up in the working folder.
        if (result.empty())
            result = found;
        else if (result.back() == '/')
            result += found;
        else
            result += "/" + found;
    }
    return result.empty() ? std::string(".") : result;
}

std::string last_error_text() { return std::strerror(errno); }

BinaryFile::~BinaryFile() { close(); }

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool BinaryFile::open_read(const std::string& logical) {
    close();
    std::string host = host_path(logical);
    fd_ = ::open(host.c_str(), O_RDONLY);
    struct stat st;
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        // A folder never opens as a file, as with text files.
        ::close(fd_);
        fd_ = -1;
        errno = EISDIR;
    }
    // Reported on failure too, with fd_ at -1, so the watcher also learns of files that could not
    // be opened.
    report_opened(logical, host, fd_);
    return fd_ >= 0;
}

size_t BinaryFile::read(void* buffer, size_t n) {
    size_t total = 0;
    auto* p = static_cast<char*>(buffer);
    // read may return fewer bytes than asked, so it loops; EINTR is retried, while end of file and
    // errors both stop with the count so far.
    while (fd_ >= 0 && total < n) {
        ssize_t got = ::read(fd_, p + total, n - total);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<size_t>(got);
    }
    return total;
}

size_t BinaryFile::read_at(void* buffer, size_t n, int64_t offset) {
    size_t total = 0;
    auto* p = static_cast<char*>(buffer);
    while (fd_ >= 0 && total < n && offset >= 0) {
        ssize_t got = ::pread(fd_, p + total, n - total, static_cast<off_t>(offset) + static_cast<off_t>(total));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<size_t>(got);
    }
    return total;
}

int64_t BinaryFile::size() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool BinaryFile::seek(int64_t offset) {
    return fd_ >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

void BinaryFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

FILE* open_text_read(const std::string& logical) {
    std::string host = host_path(logical);
    struct stat st;
    if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // A folder never opens as a text file.
        report_opened(logical, host, -1);
        errno = EISDIR;
        return nullptr;
    }
    // The TextFile owns the stream while the watcher runs, so a throw there closes it; release
    // then hands the stream to the caller.
    TextFile f(retry_for_memory([&] { return std::fopen(host.c_str(), "rb"); }));
    report_opened(logical, host, f ? ::fileno(f.get()) : -1);
    return f.release();
}

int text_getc(FILE* f) {
    int c = std::getc(f);
    if (c == '\r') {
        int next = std::getc(f);
        if (next == '\n') return '\n';
        if (next != EOF) std::ungetc(next, f);
    }
    return c;
}

bool text_getline(FILE* f, std::string& line, size_t max_piece) {
    line.clear();
    size_t count = 0;
    while (count < max_piece) {
        int c = text_getc(f);
        if (c == EOF) break;
        // The line end counts: with max_piece 159, 158 characters and their LF fit one call, while
        // a 200-character line comes as 159 characters, then 41 with the LF.
        ++count;
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
    // An empty line returns true with line empty; false comes only at end of file with nothing
    // read.
    return count > 0;
}

void TextFileCloser::operator()(FILE* f) const {
    if (f) std::fclose(f);
}

namespace {
// Head of a doubly linked list through newer_ and older_, newest first: a writer leaves it from
// any place without a search, and nothing is allocated.
AtomicFile* newest_in_progress = nullptr;
}  // namespace

void AtomicFile::track(bool in_progress) {
    // Entering twice, or leaving when not entered, does nothing, so the destructor may call
    // track(false) after commit already did.
    if (in_progress == tracked_) return;
    if (in_progress) {
        newer_ = nullptr;
        older_ = newest_in_progress;
        if (older_) older_->newer_ = this;
        newest_in_progress = this;
    } else {
        if (newer_) newer_->older_ = older_;
        else newest_in_progress = older_;
        if (older_) older_->newer_ = newer_;
        newer_ = older_ = nullptr;
    }
    tracked_ = in_progress;
}

void remove_files_in_progress() {
    // Reads only pointers and stored names, so it needs no memory on the out-of-memory terminate
    // path.
    for (AtomicFile* f = newest_in_progress; f; f = f->older_)
        if (!f->temp_.empty()) ::unlink(f->temp_.c_str());
}

AtomicFile::~AtomicFile() {
    if (file_) std::fclose(file_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    track(false);
}

bool AtomicFile::open(const std::string& logical, Mode mode) {
    mode_ = mode;
    target_ = host_path(logical);
    size_t slash = target_.rfind('/');
    // dir keeps its slash, so the temporary sits beside the target and the rename stays on one
    // file system: "/d/qm/T2.sig" gets "/d/qm/.T2.sig.XXXXXX".
    std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    struct stat st;
    if (::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        error_ = last_error_text();
        return false;
    }
    // The temporary's name is in place before the file exists, so that
    // nothing that may fail stands between its creation and the writer's
    // knowing it.
    temp_ = dir + "." + name + ".XXXXXX";
    // mkstemp fills in the XXXXXX of temp_ itself and creates the file exclusively with mode 0600,
    // widened by the fchmod below.
    int fd = ::mkstemp(temp_.data());
    if (fd < 0) {
        temp_.clear();
        error_ = last_error_text();
        return false;
    }
    // Entered before anything below can throw, so remove_files_in_progress also finds this
    // temporary.
    track(true);
    ::fchmod(fd, 0644);
    for (;;) {
        file_ = ::fdopen(fd, "wb");
        if (file_ || errno != ENOMEM) break;
        if (!give_back_memory()) {
            ::close(fd);
            throw_out_of_memory();
        }
    }
    if (!file_) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        error_ = last_error_text();
        return false;
    }
    return true;
}

void AtomicFile::fail() {
    // Only the first failure's text is kept, so a close failing after a failed write does not hide
    // why the write failed.
    if (!failed_) error_ = last_error_text();
    failed_ = true;
}

void AtomicFile::write(const void* data, size_t n) {
    if (!file_ || failed_) return;
    if (mode_ == Binary) {
        if (std::fwrite(data, 1, n, file_) != n) fail();
        return;
    }
    const char* p = static_cast<const char*>(data);
    for (size_t i = 0; i < n && !failed_; ++i) {
        // Text mode sends CR before each LF: "a\nb" goes out as "a\r\nb".
        if (p[i] == '\n' && std::fputc('\r', file_) == EOF) fail();
        if (std::fputc(p[i], file_) == EOF) fail();
    }
}

void AtomicFile::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write(vformat_text(format, args));
    va_end(args);
}

bool AtomicFile::commit() {
    if (!file_) return false;
    // Buffered write errors may first show at flush or close, so both are checked; file_ is
    // cleared either way so the stream is closed only once.
    if (std::fflush(file_) != 0) fail();
    if (std::fclose(file_) != 0) fail();
    file_ = nullptr;
    if (failed_) return false;
    // rename replaces the target in one step, so readers see the old file or the whole new one; on
    // failure the temporary stays for the destructor to remove.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        fail();
        return false;
    }
    temp_.clear();
    track(false);
    report_written(target_);
    return true;
}

bool write_whole_file(const std::string& logical, AtomicFile::Mode mode,
                      const std::function<void(AtomicFile&)>& body, std::string& error) {
    AtomicFile out;
    if (!out.open(logical, mode)) {
        error = out.error();
        return false;
    }
    // If body throws, out's destructor removes the temporary and the target stays as it was.
    body(out);
    if (!out.commit()) {
        error = out.error();
        return false;
    }
    return true;
}

TextWriter::~TextWriter() { close(); }

bool TextWriter::open(const std::string& logical) {
    close();
    failed_ = false;
    error_.clear();
    std::string host = host_path(logical);
    file_ = retry_for_memory([&] { return std::fopen(host.c_str(), "wb"); });
    if (!file_) {
        error_ = last_error_text();
        return false;
    }
    report_written(host);
    return true;
}

void TextWriter::write(const std::string& text) {
    if (!file_ || failed_) return;
    std::string bytes;
    bytes.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    // Flushed on each write so every finished line is in the file even when the program ends
    // without close.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fflush(file_) != 0) {
        failed_ = true;
        error_ = last_error_text();
    }
}

void TextWriter::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write(vformat_text(format, args));
    va_end(args);
}

bool TextWriter::close() {
    if (!file_) return !failed_;
    if (std::fclose(file_) != 0 && !failed_) {
        failed_ = true;
        error_ = last_error_text();
    }
    file_ = nullptr;
    return !failed_;
}

std::vector<std::string> list_files(const std::string& logical_dir, const std::string& pattern) {
    std::vector<std::string> names;
    std::string dir = host_path(logical_dir);
    Folder d = open_folder(dir);
    if (!d) return names;
    while (dirent* e = ::readdir(d.get())) {
        std::string name = e->d_name;
        // FNM_CASEFOLD ignores case; FNM_PERIOD keeps wildcards from matching a leading dot, which
        // leaves out hidden files and AtomicFile temporaries.
        if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0) continue;
        struct stat st;
        if (::stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(name);
    }
    d.reset();
    // Names equal once upper-cased fall back to byte order: "X.qdl" comes before "x.qdl".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        std::string ua = upper(a), ub = upper(b);
        return ua != ub ? ua < ub : a < b;
    });
    return names;
}

void local_date(int& month, int& day, int& year) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
    year = tm.tm_year + 1900;
}

std::string local_date_time_text() {
    std::time_t now = std::time(nullptr);
    char buf[32] = {};
    ::ctime_r(&now, buf);
    std::string text = buf;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace plat
