/*
 * Scratch drive and working folder guards. TestDrive makes a unique temporary folder with mkdtemp
 * and points OSTREL_DRIVE at it, and its destructor deletes the folder and then puts back the
 * earlier value or unsets it. WorkingFolder creates a new folder, changes into it and changes back
 * on destruction.
 */
#include "tests/support/test_drive.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tests/support/testdb.h"

namespace testdb {

TestDrive::TestDrive() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-drive-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("cannot make a scratch drive");
    root_ = buf.data();
    if (const char* old = std::getenv("OSTREL_DRIVE")) {
        old_drive_ = old;
        had_old_ = true;
    }
    ::setenv("OSTREL_DRIVE", root_.c_str(), 1);
}

TestDrive::~TestDrive() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    if (had_old_)
        ::setenv("OSTREL_DRIVE", old_drive_.c_str(), 1);
    else
        ::unsetenv("OSTREL_DRIVE");
}

WorkingFolder::WorkingFolder(const std::string& path) : path_(path) {
    std::error_code ec;
    previous_ = std::filesystem::current_path(ec).string();
    // create_directory returns false for a folder that already exists, so reusing a path throws.
    if (ec || !std::filesystem::create_directory(path, ec) || ec) throw std::runtime_error("cannot make folder " + path);
    std::filesystem::current_path(path, ec);
    if (ec) throw std::runtime_error("cannot work in " + path);
}

WorkingFolder::~WorkingFolder() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
}

void TestDrive::Build(const std::string& description) const { build_from_text(description, ".", root_); }

}  // namespace testdb
