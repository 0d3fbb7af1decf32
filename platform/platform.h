// The program's layer over the host for files, folders and time: logical
// paths with backslashes rooted at the drive ($OSTREL_DRIVE), file names found
// without regard to case, wildcard listings, text files with CR LF line ends,
// and the local date and time.  Nothing outside this folder calls the
// operating system for files, folders or time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// The folder that stands for the root of the current drive: $OSTREL_DRIVE, or "/".
std::string drive_root();

// Maps a logical path to a host path.  "\qm\sig\T2.sig" is taken from the
// drive root; a relative path from the working folder.  Backslashes separate
// components; each component that exists is found exact-first, then without
// regard to case, so a file created over one whose name differs only in case
// replaces that file.
std::string host_path(const std::string& logical);

// Text of the last failed operation's system error (strerror of errno).
std::string last_error_text();

// A file as the host sees it: whether it exists, its device and inode, its
// size and its modification and change times in nanoseconds.  A file written,
// replaced, created or removed in between has another identity.
struct FileIdentity {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The file at a logical path as it is now; with host, also the absolute host
// path it resolves to now.
FileIdentity file_identity(const std::string& logical, std::string* host = nullptr);

// Watchers of the program's own file traffic, for a caller that keeps what it
// read for a while (the store of a parameter sweep).  Host paths are absolute.
struct FileWatch {
    // Every attempt to open a file for reading: its logical path, the host
    // path it resolved to, and the file as it was opened, or as it was found
    // when it could not be opened.
    std::function<void(const std::string& logical, const std::string& host, const FileIdentity& file)> opened;
    // Every file written or replaced, by its host path, once it is in place
    // (a text file written as it goes: when it is created or emptied).
    std::function<void(const std::string& host)> written;
};
// Installs the watchers; a default FileWatch watches nothing.
void set_file_watch(FileWatch watch);

// A binary file read through descriptor I/O.
class BinaryFile {
public:
    BinaryFile() = default;
    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;
    BinaryFile(BinaryFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    BinaryFile& operator=(BinaryFile&& other) noexcept;

    // Opens a file for reading; false when it cannot be opened, with the
    // reason in last_error_text() ("Is a directory" for a folder).
    bool open_read(const std::string& logical);
    bool is_open() const { return fd_ >= 0; }
    // Reads up to n bytes at the current position; returns the count read.
    size_t read(void* buffer, size_t n);
    // Reads up to n bytes from a byte offset, leaving the current position
    // where it was; returns the count read.
    size_t read_at(void* buffer, size_t n, int64_t offset);
    bool seek(int64_t offset);
    // The file's size in bytes as it is now, or -1 when it cannot be told.
    int64_t size() const;
    void close();

private:
    int fd_ = -1;
};

// Opens a text file for reading (nullptr when it cannot be opened).  Read it
// with text_getline or text_getc, which take CR LF as LF.
FILE* open_text_read(const std::string& logical);
// getc that drops a carriage return standing before a line feed.
int text_getc(FILE* f);
// Reads the next line into line, without its line end (LF or CR LF); false at
// the end of the file when nothing was read.  With max_piece, a longer line
// comes in pieces of at most max_piece characters, its line end counted as
// one: the file formats that are read in fixed pieces keep their pieces.
bool text_getline(FILE* f, std::string& line, size_t max_piece = SIZE_MAX);
// The pieces in which the price-series, signal and saved report files are
// read: 159 characters, the line end counted.
constexpr size_t TEXT_LINE_PIECE = 159;

// Closes a text file opened by open_text_read when it goes out of scope.
struct TextFileCloser {
    void operator()(FILE* f) const;
};
using TextFile = std::unique_ptr<FILE, TextFileCloser>;

// A file written whole or not at all: the bytes go to a temporary file in the
// target's folder, and commit() checks every write and the close, then renames
// it over the target.  A text file turns each "\n" into CR LF.  An uncommitted
// file is removed when the writer goes away, or by remove_files_in_progress.
class AtomicFile {
public:
    enum Mode { Text, Binary };
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool open(const std::string& logical, Mode mode);
    void write(const void* data, size_t n);
    void write(const std::string& text) { write(text.data(), text.size()); }
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Returns true when the file is in place; else error() tells why.
    bool commit();
    const std::string& error() const { return error_; }

private:
    friend void remove_files_in_progress();
    void fail();
    // Enters the writer into the list of those whose temporary exists, or
    // takes it out.
    void track(bool in_progress);
    FILE* file_ = nullptr;
    Mode mode_ = Text;
    bool failed_ = false;
    std::string target_, temp_, error_;
    bool tracked_ = false;
    AtomicFile* newer_ = nullptr;
    AtomicFile* older_ = nullptr;
};

// Removes the temporary of every AtomicFile not committed, for an end of the
// program that runs no destructor (memory that ran out where the program
// cannot unwind).  Allocates nothing.
void remove_files_in_progress();

// Writes a file whole: body writes into it, then it is committed.  False with
// the reason in error when it could not be opened or written.
bool write_whole_file(const std::string& logical, AtomicFile::Mode mode,
                      const std::function<void(AtomicFile&)>& body, std::string& error);

// A text file written as it goes, for output that must keep every finished
// line when the program ends partway (a sweep's summary file): open creates or
// empties the file, "\n" becomes CR LF, and every write is flushed at once.
class TextWriter {
public:
    TextWriter() = default;
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    bool open(const std::string& logical);
    bool is_open() const { return file_ != nullptr; }
    void write(const std::string& text);
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Closes the file; true when every write and the close succeeded, else
    // error() tells why.
    bool close();
    const std::string& error() const { return error_; }

private:
    FILE* file_ = nullptr;
    bool failed_ = false;
    std::string error_;
};

// Names of the regular files in a logical folder that match a wildcard
// pattern ("*.qdl") without regard to case, sorted by their upper-cased form.
std::vector<std::string> list_files(const std::string& logical_dir, const std::string& pattern);

// Today's local date.
void local_date(int& month, int& day, int& year);
// The local date and time in the 24-character form "Fri Dec  4 10:05:03 2026".
std::string local_date_time_text();

}  // namespace plat
