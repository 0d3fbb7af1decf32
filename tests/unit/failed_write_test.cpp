// Every file writer of a script value driven into a failed write: the folder
// is missing or read-only, the target is a folder, or the file-size limit is
// reached part-way.  The old file stays whole, no temporary file is left, no
// "created" is printed, and the program ends with the writer's message and
// exit code 1.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/fund_family.h"
#include "db/qdl_file.h"
#include "db/signal_file.h"
#include "tests/support/exit_capture.h"
#include "tests/support/testdb.h"
#include "tests/unit/family_fixture.h"
#include "values/expr.h"

namespace {

namespace fs = std::filesystem;

// The calendar gives 200 days, so each written file exceeds the 300-byte limit used below; the
// folder lines ask for the sig and userdef folders the writers use.
const char* const kDatabase =
    "calendar 01/06/2020 200\n"
    "table qmf61.dat\n"
    "fund AB\nprices 20\n"
    "folder qm\\sig\n"
    "folder qm\\userdef\n";

// Values rise from 10 by one a day with data from day 0, so the whole calendar is written.
ExprPtr a_vector() {
    ExprPtr v = new_expr(VECTOR);
    for (size_t i = 0; i < v->values.size(); ++i) v->values[i] = 10.0f + static_cast<float>(i);
    v->first_day = 0;
    return v;
}

// Buys on even days and sells on odd days, so every day carries a mark.
ExprPtr a_signal() {
    ExprPtr s = new_expr(SIGNAL);
    for (size_t i = 0; i < s->buy.size(); i += 2) s->buy[i] = 1;
    for (size_t i = 1; i < s->sell.size(); i += 2) s->sell[i] = 1;
    return s;
}

// Forty full vectors named F0 to F39, so the family file also passes the size limit.
ExprPtr a_family() {
    ExprPtr f = new_expr(VECTOR_FAMILY);
    for (int i = 0; i < 40; ++i) {
        ExprPtr m = a_vector();
        m->set_name("F" + std::to_string(i));
        f->members.push_back(std::move(m));
    }
    return f;
}

// One row per writer: where its file goes and the two messages it prints, each taking the printed
// path and then the system's reason for %s.
struct Writer {
    const char* kind;
    const char* folder;     // under the drive root
    const char* extension;
    std::function<void(const std::string& name)> write;
    const char* cannot_create;  // message when the file cannot be made, %s the path
    const char* cannot_write;   // message when a write fails part-way
};

// Sorted names of a folder's entries, or none when it is not a folder; comparing lists before and
// after a run shows no stray file was left.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Patterns with one %s, such as "Cannot open %s for writing", leave why unused; output longer than
// 511 characters is cut.
std::string format(const char* pattern, const std::string& path, const char* why = "") {
    char buf[512];
    std::snprintf(buf, sizeof buf, pattern, path.c_str(), why);
    return buf;
}

class FailedWrite : public testing::Test {
protected:
    FailedWrite() : db(kDatabase) {}
    OpenDatabase db;
    ExprPtr vector = a_vector(), signal = a_signal(), family = a_family();
    // Each lambda captures this, so it writes the fixture's own vector, signal or family.
    std::vector<Writer> writers{
        {"price series", "qm", ".qdl", [this](const std::string& n) { write_qdl_file(*vector, n, "new"); },
         "Cannot open %s, %s\n", "Cannot open %s, %s\n"},
        {"signal", "qm/sig", ".sig", [this](const std::string& n) { write_signal_file(*signal, n, "new"); },
         "Cannot open %s, %s\n", "Cannot open %s, %s\n"},
        {"family", "qm/userdef", ".fam", [this](const std::string& n) { write_family_file(*family, n, "new"); },
         "Cannot open %s for writing\n", "Error writing %s, %s\n"},
    };

    // The path as the program prints it: a leading backslash, the folder with backslashes, the
    // name and extension, so qm/sig and KEEP give \qm\sig\KEEP.sig.
    static std::string logical(const Writer& w, const std::string& name) {
        std::string path = std::string("\\") + w.folder + "\\" + name + w.extension;
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }
};

TEST_F(FailedWrite, AFileSizeLimitPartWayKeepsTheOldFile) {
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.kind);
        const std::string folder = db.drive.path(w.folder);
        const std::string old = "old contents\r\n";
        testdb::write_file(folder + "/KEEP" + w.extension, old);
        auto before = entries(folder);
        auto e = testdb::run_to_exit([&] {
            // Ignoring SIGXFSZ turns a write past the limit into an error ("File too large")
            // instead of a killed process; both settings are made inside the run so the rest of
            // the tests keep their usual limits.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{300, 300};  // the files are larger
            setrlimit(RLIMIT_FSIZE, &limit);
            w.write("KEEP");
        });
        EXPECT_EQ(e.code, 1);
        EXPECT_EQ(e.out, kBanner + format(w.cannot_write, logical(w, "KEEP"), "File too large"));
        // The old contents survive whole although the new write failed part-way.
        EXPECT_EQ(db.bytes_of(std::string(w.folder) + "/KEEP" + w.extension), old);
        EXPECT_EQ(entries(folder), before);  // no temporary left
    }
}

TEST_F(FailedWrite, AMissingFolderEndsTheProgram) {
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.kind);
        const std::string folder = db.drive.path(w.folder);
        // Removing qm also takes the sig and userdef folders under it, so each writer finds its
        // folder gone; the folder is made again after each run.
        fs::remove_all(folder);
        auto e = testdb::run_to_exit([&] { w.write("GONE"); });
        EXPECT_EQ(e.code, 1);
        EXPECT_EQ(e.out, kBanner + format(w.cannot_create, logical(w, "GONE"), "No such file or directory"));
        // The writer must not make a missing folder itself.
        EXPECT_FALSE(fs::exists(folder));
        fs::create_directories(folder);
    }
}

TEST_F(FailedWrite, ATargetThatIsAFolderStaysAndEndsTheProgram) {
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.kind);
        const std::string folder = db.drive.path(w.folder);
        // A folder with the target's name, holding a file, stands where the writer would put its
        // file; only the banner, the absence of "created" and the untouched folder are checked,
        // not the message.
        fs::create_directories(folder + "/BUSY" + w.extension);
        testdb::write_file(folder + "/BUSY" + w.extension + "/inside", std::string("kept"));
        auto before = entries(folder);
        auto e = testdb::run_to_exit([&] { w.write("BUSY"); });
        EXPECT_EQ(e.code, 1);
        EXPECT_EQ(e.out.rfind(kBanner, 0), 0u) << e.out;
        EXPECT_EQ(e.out.find("created"), std::string::npos) << e.out;
        EXPECT_EQ(entries(folder), before);
        EXPECT_EQ(db.bytes_of(std::string(w.folder) + "/BUSY" + w.extension + "/inside"), "kept");
    }
}

TEST_F(FailedWrite, AReadOnlyFolderEndsTheProgram) {
    // The superuser ignores folder permissions, so the write would succeed and there would be
    // nothing to check.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.kind);
        const std::string folder = db.drive.path(w.folder);
        testdb::write_file(folder + "/KEEP" + w.extension, std::string("old"));
        auto before = entries(folder);
        // Read and search only, so the old file is still reachable but nothing can be made in the
        // folder; permissions are restored before any check so a failed expectation cannot leave
        // the folder locked.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        auto e = testdb::run_to_exit([&] { w.write("KEEP"); });
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(e.code, 1);
        EXPECT_EQ(e.out, kBanner + format(w.cannot_create, logical(w, "KEEP"), "Permission denied"));
        EXPECT_EQ(db.bytes_of(std::string(w.folder) + "/KEEP" + w.extension), "old");
        EXPECT_EQ(entries(folder), before);
    }
}

}  // namespace
