/*
 * Builds one scratch drive per process from a text database description and lets each fuzz input
 * start from the same files. drive() makes the folder, builds the database, moves the process into
 * "work" and records every file's bytes and write time in snapshot_. restore_drive() then compares
 * the drive with that snapshot. It removes files the input added and rewrites files whose time
 * changed or that are no longer regular files.
 */
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tests/support/testdb.h"

namespace fuzz {

namespace fs = std::filesystem;

const char* const kDatabase =
    "calendar 01/04/2016 40\n"
    "table qmf61.dat\n"
    "fund FSELX \"name=Select Electronics\" code=SEL\n"
    "prices 10.00 10.10 10.20 10.30 10.40 10.50 10.60 10.70 10.80 10.90 11 11.2 11.1 10.9 10.8 10.7\n"
    "dist 01/12/2016 0.25\n"
    "fund AB \"name=Ab Growth\" code=AB\n"
    "prices 20*3 20.50*7 21 22 23 22 21 20 19 18\n"
    "dist 01/20/2016 2 Z\n"
    "dist 01/25/2016 19.5 P\n"
    "table qmf62.dat\n"
    "fund VFINX \"name=Index 500\" code=IDX exp=2\n"
    "prices 50.25 50.5 51 50 49 48 50 52 53\n"
    "dist 01/08/2016 0.30\n"
    "table qms61.dat\n"
    "fund FDRXX \"name=Money Market\" code=MM\n"
    "units 100\n"
    "dist 01/05/2016 0.001\n"
    "dist 01/29/2016 0.001\n"
    "dist 02/12/2016 0.001\n"
    "fund VMFXX \"name=Cash\"\n"
    "units 100\n"
    "file qm\\SERIES.qdl\n"
    "SERIES\n"
    "A series\n"
    "\"01/04/2016\",10,0\n"
    "\"01/05/2016\",11,0.5\n"
    "\"01/08/2016\",12,0\n"
    "end\n"
    "file qm\\sig\\TURNS.sig\n"
    "\"314 turns\"\n"
    "B,01/05/2016\n"
    "S,01/12/2016\n"
    "B,01/20/2016\n"
    "end\n"
    "family userdef TECH FSELX AB VFINX\n"
    "family qmdef ALL FSELX AB VFINX FDRXX SERIES\n"
    "folder qm\\qmdesk\\sqmdef\n"
    "folder work\n";

namespace {

std::string root_;

struct Kept {
    std::string bytes;
    // Compared by restore_drive to tell whether a run touched the file.
    fs::file_time_type time;
};
std::map<std::string, Kept> snapshot_;  // every file of the drive, by host path

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

const std::string& drive(const char* description) {
    // Later calls return the first root and ignore their description.
    if (!root_.empty()) return root_;
    // Under TMPDIR when it is set, so that a run that ends by a crash leaves
    // its drive where the caller clears up.
    std::string name = (fs::temp_directory_path() / "ostrel-fuzz-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, so name becomes the real folder
    // path.
    if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a scratch folder");
    root_ = name;
    ::setenv("OSTREL_DRIVE", root_.c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    testdb::build_from_text(description, ".", root_);
    fs::create_directories(root_ + "/work");
    // Relative names then resolve inside work; for example, run_script_file("fuzz.ost") finds the
    // file written as "work/fuzz.ost".
    if (::chdir((root_ + "/work").c_str()) != 0) throw std::runtime_error("cannot work in the scratch folder");
    // The snapshot is taken after "work" exists and before any input runs, so restore_drive treats
    // exactly this state as the sound one.
    for (const auto& e : fs::recursive_directory_iterator(root_))
        if (e.is_regular_file()) snapshot_[e.path().string()] = {slurp(e.path().string()), e.last_write_time()};
    if (!std::getenv("OSTREL_FUZZ_VERBOSE")) {
        // Flushed first so output already buffered goes to the old stdout rather than into
        // /dev/null.
        std::fflush(stdout);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
    }
    std::atexit([] { fs::remove_all(root_); });
    return root_;
}

std::string host_path(const std::string& relative) { return root_ + "/" + relative; }

void write_file(const std::string& relative, const uint8_t* data, size_t size) {
    std::ofstream out(host_path(relative), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void restore_drive() {
    std::fflush(stdout);
    std::vector<fs::path> extra;
    // Paths are only collected here and removed afterwards, because removing entries while the
    // recursive iterator walks them would disturb the walk.
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
        if (e.is_directory()) {
            // Folders made by a run hold nothing of the snapshot's.
            continue;
        }
        auto kept = snapshot_.find(e.path().string());
        if (kept == snapshot_.end()) extra.push_back(e.path());
    }
    for (const fs::path& p : extra) fs::remove_all(p);
    for (const auto& [path, kept] : snapshot_) {
        std::error_code ec;
        auto time = fs::last_write_time(path, ec);
        if (!ec && time == kept.time && fs::is_regular_file(path)) continue;
        // Clears whatever now sits at the path, even a folder, before the kept bytes are written
        // back.
        fs::remove_all(path, ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(kept.bytes.data(), static_cast<std::streamsize>(kept.bytes.size()));
        out.close();
        // Stores the rewritten file's own time, so the next restore does not count this rewrite as
        // a change.
        snapshot_[path].time = fs::last_write_time(path, ec);
    }
}

}  // namespace fuzz
