// Family definition files in a database description.
//
//   family FOLDER NAME [key=value ...] [SYMBOL ...]
//
// writes qm\FOLDER\NAME.fam (FOLDER is "userdef", "qmdef" or "qmdesk\sqmdef",
// or any other folder) as the family writer does: a 116-byte header, then one
// 19-byte record per SYMBOL (cut or padded with blanks to 5, then 14 zero
// bytes).  Quote a symbol to keep blanks in it ("AB   "); a symbol of "-"
// stands for five blanks.  Keys, for headers of any kind and broken files:
//   desc=TEXT      the description (default "NAME family"; quote the whole
//                  token for blanks: "desc=Two words")
//   hname=TEXT     the header name (default NAME; the first 8 characters are kept)
//   count=N        the stored member count (default the number of symbols;
//                  may be negative or disagree with the records)
//   date=DATE      both header dates (default the calendar's last day)
//   size=N         cut the file to N bytes, or extend it with zeros
#include "tests/support/testdb_families.h"

#include <cstring>
#include <stdexcept>

#include "db/dates.h"
#include "tests/support/testdb.h"
#include "tests/support/testdb_extra.h"
#include "tests/support/bytes.h"

namespace testdb {

namespace {

constexpr size_t kHeaderSize = 116;
constexpr size_t kMemberSize = 19;

}  // namespace

std::vector<unsigned char> FamilyFile::Bytes() const {
    std::vector<unsigned char> bytes(kHeaderSize + members.size() * kMemberSize, 0);
    put_text(bytes, 0, 8, name, '\0');
    put_text(bytes, 8, 72, description, '\0');
    put<int16_t>(bytes, 80, count.value_or(static_cast<int16_t>(members.size())));
    put<int16_t>(bytes, 82, 1);
    put<int32_t>(bytes, 84, date);
    put<int32_t>(bytes, 88, date);
    put<float>(bytes, 108, 100.0f);
    put<float>(bytes, 112, 200.0f);
    for (size_t k = 0; k < members.size(); ++k) put_text(bytes, kHeaderSize + k * kMemberSize, 5, members[k], ' ');
    if (size) bytes.resize(*size, 0);
    return bytes;
}

bool family_directive(const std::vector<std::string>& t, DirectiveContext& ctx) {
    if (t.empty() || t[0] != "family") return false;
    if (t.size() < 3) throw std::runtime_error("family needs a folder and a name");
    const std::string& folder = t[1];
    FamilyFile f;
    f.name = t[2];
    f.description = t[2] + " family";
    f.date = ctx.calendar.empty() ? 0 : ctx.calendar.back();
    for (size_t i = 3; i < t.size(); ++i) {
        size_t eq = t[i].find('=');
        if (eq == std::string::npos) {
            f.members.push_back(t[i] == "-" ? std::string(5, ' ') : t[i]);
            continue;
        }
        std::string key = t[i].substr(0, eq), value = t[i].substr(eq + 1);
        if (key == "desc") f.description = value;
        else if (key == "hname") f.name = value;
        else if (key == "count") f.count = static_cast<int16_t>(std::stol(value, nullptr, 0));
        else if (key == "date") f.date = parse_date(value);
        else if (key == "size") f.size = static_cast<size_t>(std::stoul(value, nullptr, 0));
        else throw std::runtime_error("unknown family key " + key);
    }
    write_file(ctx.host("qm\\" + folder + "\\" + t[2] + ".fam"), f.Bytes());
    return true;
}

}  // namespace testdb
