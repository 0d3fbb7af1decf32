// A scratch drive root for tests: a temporary folder named by OSTREL_DRIVE
// while the object lives.
#pragma once

#include <string>

namespace testdb {

class TestDrive {
public:
    TestDrive();
    ~TestDrive();
    TestDrive(const TestDrive&) = delete;
    TestDrive& operator=(const TestDrive&) = delete;

    const std::string& root() const { return root_; }
    // Host path of a path under the drive root ("qm/qmf61.dat").
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    // Builds the files of a database description (the mkdb format).
    void Build(const std::string& description) const;

private:
    std::string root_;
    std::string old_drive_;
    bool had_old_ = false;
};

}  // namespace testdb
