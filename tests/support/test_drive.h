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

// Makes a new folder and works in it while the object lives; the folder
// worked in before comes back when it goes.  Throws when either fails.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& path);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

}  // namespace testdb
