// Family definition files (named lists of funds in the three definition
// folders) and FundFamily, a family resolved against the fund database.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/fund_database.h"
#include "values/expr.h"

constexpr size_t FAM_HEADER_SIZE = 116;
constexpr size_t FAM_MEMBER_SIZE = 19;
constexpr size_t FAM_NAME_SIZE = 8;
constexpr size_t FAM_DESCRIPTION_SIZE = 72;
constexpr size_t FAM_SYMBOL_SIZE = 5;

// The definition folders under the database root, in the order they are
// searched; files are written into the first only.
constexpr int FAMILY_FOLDER_COUNT = 3;
extern const char* const FAMILY_FOLDERS[FAMILY_FOLDER_COUNT];  // "userdef", "qmdef", "qmdesk\sqmdef"
extern const char* const USER_FAMILY_FOLDER;                  // "userdef"

// Flags of FundFamily::Read.
constexpr int FAMILY_QUIET_MEMBERS = 1;    // members that do not resolve are dropped without a word
constexpr int FAMILY_QUIET_NOT_FOUND = 2;  // a family that is not found is not reported
// The caller loads the members itself: table funds resolve without their
// prices being built (FundDatabase::ResolveSymbol), and the loaded fund after
// the reading is not the last member.  Not for a reader with on_member.
constexpr int FAMILY_CALLER_LOADS = 4;

// The 116-byte header of a family file.
struct FAM_HEADER {
    char name[FAM_NAME_SIZE] = {};                // not terminated when 8 characters long
    char description[FAM_DESCRIPTION_SIZE] = {};
    int16_t count = 0;                            // member records that follow
    int16_t one = 0;                              // written as 1
    int32_t date1 = 0, date2 = 0;                 // written as the last working market day
    float low_mark = 0.0f, high_mark = 0.0f;      // written as 100.0 and 200.0

    void Decode(const unsigned char* bytes);
    void Encode(unsigned char* bytes) const;      // all 116 bytes, unused ones zero
};

class FundFamily {
public:
    // 0 when the family was read, 1 when it was not found or cannot be read.
    // on_member, when given, is called with each member's fund index as soon
    // as the member resolves, while its prices are the loaded ones.
    int Read(FundDatabase& db, const std::string& name, int flags,
             const std::function<void(int32_t)>& on_member = nullptr);
    // 0 when saved_families holds the family, 1 after reporting that it does not.
    int FromSavedFamily(FundDatabase& db, const std::string& name);
    // The fund index of the symbol (upper-cased in place), added to the family
    // when it is not yet a member; FUND_NOT_FOUND when it does not resolve.
    int32_t AddSymbol(std::string& symbol);

    int32_t count() const { return static_cast<int32_t>(members.size()); }

    std::vector<int32_t> members;  // fund indexes, in file order
    EXPR* source = nullptr;        // the saved script family it was built from; not owned
    std::string path;              // the last file the reader tried
    FAM_HEADER header;             // count: the members that resolved

private:
    void Reset();
    FundDatabase* db_ = &fund_db;
};

// Writes a family value as root\userdef\<name>.fam and announces it.  A file
// that cannot be created or written ends the program with exit code 1.
// description may be null (none given).
void write_family_file(const EXPR& family, const std::string& name, const char* description);

// Path of a family file: root, folder and name.
std::string family_file_path(const char* folder, const std::string& name);
