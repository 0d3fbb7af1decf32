#include "db/fund_family.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/le_fields.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/platform.h"
#include "platform/text_case.h"
// Reaches up into the interpreter's core for the If stack alone: a writer of
// script values does nothing while the current If branch does not execute.
#include "script_core/if_stack.h"

const char* const FAMILY_FOLDERS[FAMILY_FOLDER_COUNT] = {"userdef", "qmdef", "qmdesk\\sqmdef"};
const char* const USER_FAMILY_FOLDER = FAMILY_FOLDERS[0];

std::vector<ExprPtr> saved_families;
int32_t next_family_id = 1;

namespace {

// A member symbol ends at its first blank (or terminator) within its 5 characters.
std::string member_symbol(const unsigned char* bytes) {
    std::string symbol;
    for (size_t i = 0; i < FAM_SYMBOL_SIZE && bytes[i] != ' ' && bytes[i] != '\0'; ++i)
        symbol += static_cast<char>(bytes[i]);
    return symbol;
}

}  // namespace

void FAM_HEADER::Decode(const unsigned char* b) {
    le::get_array(name, b, 0);
    le::get_array(description, b, 8);
    count = le::get<int16_t>(b, 80);
    one = le::get<int16_t>(b, 82);
    date1 = le::get<int32_t>(b, 84);
    date2 = le::get<int32_t>(b, 88);
    low_mark = le::get<float>(b, 108);
    high_mark = le::get<float>(b, 112);
}

void FAM_HEADER::Encode(unsigned char* b) const {
    std::memset(b, 0, FAM_HEADER_SIZE);
    le::put_array(b, 0, name);
    le::put_array(b, 8, description);
    le::put<int16_t>(b, 80, count);
    le::put<int16_t>(b, 82, one);
    le::put<int32_t>(b, 84, date1);
    le::put<int32_t>(b, 88, date2);
    le::put<float>(b, 108, low_mark);
    le::put<float>(b, 112, high_mark);
}

std::string family_file_path(const char* folder, const std::string& name) {
    return std::string(DATABASE_ROOT) + "\\" + folder + "\\" + name + ".fam";
}

void FundFamily::Reset() {
    members.clear();
    source = nullptr;
    header = FAM_HEADER();
}

int FundFamily::Read(FundDatabase& db, const std::string& name, int flags,
                     const std::function<void(int32_t)>& on_member) {
    Reset();
    db_ = &db;

    plat::BinaryFile file;
    for (const char* folder : FAMILY_FOLDERS) {
        path = family_file_path(folder, name);
        if (file.open_read(path)) break;  // a folder of that name does not open
    }
    if (!file.is_open()) {
        if (!(flags & FAMILY_QUIET_NOT_FOUND)) {
            print_error_banner();
            std::printf("Family %s not found\n", name.c_str());
        }
        return 1;
    }

    auto unreadable = [this]() {
        print_error_banner();
        std::printf("Error reading file %s\n", path.c_str());
        members.clear();
        header.count = 0;
        return 1;
    };

    unsigned char head[FAM_HEADER_SIZE];
    if (file.read(head, sizeof head) != sizeof head) return unreadable();
    header.Decode(head);
    // A negative count names no member that could be read: the file is unreadable.
    if (header.count < 0) return unreadable();

    int16_t records = header.count;
    members.reserve(static_cast<size_t>(records));
    for (int16_t k = 0; k < records; ++k) {
        unsigned char rec[FAM_MEMBER_SIZE];
        if (file.read(rec, sizeof rec) != sizeof rec) return unreadable();
        std::string symbol = member_symbol(rec);
        std::string lookup = symbol;
        int32_t index = flags & FAMILY_CALLER_LOADS ? db.ResolveSymbol(lookup) : db.FindSymbol(lookup);
        if (index != FUND_NOT_FOUND) {
            members.push_back(index);
            if (on_member) on_member(index);
            continue;
        }
        --header.count;
        if (!(flags & FAMILY_QUIET_MEMBERS)) {
            print_error_banner();
            std::printf("%s not found, referenced in family %s\n", symbol.c_str(), name.c_str());
        }
    }
    return 0;  // the file closes as it goes out of scope, on every path
}

int FundFamily::FromSavedFamily(FundDatabase& db, const std::string& name) {
    Reset();
    db_ = &db;
    for (const ExprPtr& saved : saved_families)
        if (equal_nocase(saved->name, name)) {
            source = saved.get();
            break;
        }
    if (!source) {
        print_error_banner();
        std::printf("Family %s not found\n", name.c_str());
        return 1;
    }

    // Members resolve in order up to the first that does not, so member k of
    // this family always belongs with member k of the source.
    members.reserve(source->members.size());
    for (ExprPtr& member : source->members) {
        std::string symbol = member->name;
        int32_t index = db.FindSymbol(symbol);
        member->set_name(symbol);  // the lookup upper-cases the name
        if (index == FUND_NOT_FOUND) break;
        members.push_back(index);
    }
    header.count = static_cast<int16_t>(members.size());
    return 0;
}

int32_t FundFamily::AddSymbol(std::string& symbol) {
    int32_t index = db_->FindSymbol(symbol);
    if (index == FUND_NOT_FOUND) return index;
    for (int32_t m : members)
        if (m == index) return index;
    members.push_back(index);
    header.count = static_cast<int16_t>(members.size());

    if (source) {
        // The new member vector stands where the fund stands among the resolved
        // members; members of the source that did not resolve stay after it.
        ExprPtr vector = new_expr(VECTOR);
        vector->set_name(symbol);
        vector->set_description(std::string(db_->record.name, strnlen(db_->record.name, sizeof db_->record.name)));
        vector->first_day = db_->DateToIndex(db_->record.first_date);
        vector->values.assign(vector->values.size(), FILL_VALUE);
        size_t at = members.size() - 1;
        if (at > source->members.size()) at = source->members.size();
        source->members.insert(source->members.begin() + static_cast<std::ptrdiff_t>(at), std::move(vector));
    }
    return index;
}

void write_family_file(const EXPR& family, const std::string& name, const char* description) {
    if (!if_stack.IsActive()) return;

    std::string path = family_file_path(USER_FAMILY_FOLDER, name);
    plat::AtomicFile out;
    if (!out.open(path, plat::AtomicFile::Binary)) {
        fatal_error("Cannot open %s for writing\n", path.c_str());
    }
    if (family.members.size() > 32767) {  // the count field holds no more
        fatal_error("Error writing %s, %s\n", path.c_str(), "too many members for a family file");
    }

    std::string text;
    if (description)
        text = description;
    else if (family.description[0] != '\0')
        text = family.description;
    else
        text = format_default_description();

    FAM_HEADER header;
    std::memcpy(header.name, name.data(), name.size() < FAM_NAME_SIZE ? name.size() : FAM_NAME_SIZE);
    std::memcpy(header.description, text.data(),
                text.size() < FAM_DESCRIPTION_SIZE ? text.size() : FAM_DESCRIPTION_SIZE);
    header.count = static_cast<int16_t>(family.members.size());
    header.one = 1;
    header.date1 = header.date2 = fund_db.dates[fund_db.ndays > 0 ? fund_db.ndays - 1 : 0];
    header.low_mark = 100.0f;
    header.high_mark = 200.0f;

    unsigned char head[FAM_HEADER_SIZE];
    header.Encode(head);
    out.write(head, sizeof head);
    for (const ExprPtr& member : family.members) {
        // Symbols are 5 characters in a family file: longer names are cut.
        unsigned char rec[FAM_MEMBER_SIZE] = {};
        size_t n = strnlen(member->name, sizeof member->name);
        for (size_t i = 0; i < FAM_SYMBOL_SIZE; ++i) rec[i] = i < n ? static_cast<unsigned char>(member->name[i]) : ' ';
        out.write(rec, sizeof rec);
    }
    if (!out.commit()) {
        fatal_error("Error writing %s, %s\n", path.c_str(), out.error().c_str());
    }
    std::printf("%s created\n", path.c_str());
}
