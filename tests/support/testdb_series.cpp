// Price-series and signal files in a database description.
//
//   qdl NAME "description" [from=DAY] [dist=DAY:AMOUNT ...] VALUE ...
//       Writes qm\NAME.qdl: the line NAME, the description line, then one
//       data line "mm/dd/yyyy",VALUE,0 per market day of the current calendar,
//       starting at DAY (default: market day 0), one VALUE per day.  VALUE*N
//       stands for N days of VALUE; a VALUE of - writes no line for its day (a
//       gap).  dist= puts AMOUNT in place of the 0 on the line of that day
//       (a day that must have a line).
//       Values and amounts are written as given.
//   sig NAME "description" [B DAY | S DAY] ...
//       Writes qm\sig\NAME (".sig" appended when NAME holds no "."): the line
//       "314 description" in double quotes, then B,mm/dd/yyyy or
//       S,mm/dd/yyyy per change, in the order given.
//
//   DAY is a date (mm/dd/yyyy; any date, a market day or not) or @N, market
//   day N of the current calendar.  Every line ends in CR LF.  Files of any
//   other shape (broken headers, odd lines) use the generic file directive.
#include <stdexcept>

#include "db/dates.h"
#include "tests/support/testdb.h"
#include "tests/support/testdb_extra.h"
#include "tests/support/testdb_series.h"

namespace testdb {

std::string qdl_text(const std::string& name, const std::string& description, const std::vector<SeriesLine>& lines) {
    std::string text = name + "\r\n" + description + "\r\n";
    for (const SeriesLine& l : lines) {
        text += '"';
        text += format_date(l.date);
        text += "\",";
        text += l.price;
        text += ',';
        text += l.dist;
        text += "\r\n";
    }
    return text;
}

std::string sig_text(const std::string& description, const std::vector<std::pair<char, int32_t>>& changes) {
    std::string text = "\"314 " + description + "\"\r\n";
    for (const auto& [kind, date] : changes) text += std::string(1, kind) + "," + format_date(date) + "\r\n";
    return text;
}

namespace {

int32_t day_date(const std::string& token, const std::vector<int32_t>& calendar) {
    if (!token.empty() && token[0] == '@') {
        size_t n = std::stoul(token.substr(1));
        if (n >= calendar.size()) throw std::runtime_error("market day " + token + " beyond the calendar");
        return calendar[n];
    }
    return parse_date(token);
}

size_t day_index(const std::string& token, const std::vector<int32_t>& calendar) {
    int32_t date = day_date(token, calendar);
    for (size_t i = 0; i < calendar.size(); ++i)
        if (calendar[i] == date) return i;
    throw std::runtime_error(token + " is not a market day of the calendar");
}

void qdl_directive(const std::vector<std::string>& t, DirectiveContext& ctx) {
    if (t.size() < 3) throw std::runtime_error("qdl needs a name and a description");
    size_t day = 0;
    std::vector<std::pair<size_t, std::string>> dists;
    std::vector<std::string> values;
    for (size_t i = 3; i < t.size(); ++i) {
        const std::string& tok = t[i];
        if (tok.rfind("from=", 0) == 0) {
            day = day_index(tok.substr(5), ctx.calendar);
        } else if (tok.rfind("dist=", 0) == 0) {
            size_t colon = tok.rfind(':');
            if (colon == std::string::npos || colon < 5) throw std::runtime_error("dist=DAY:AMOUNT expected: " + tok);
            dists.emplace_back(day_index(tok.substr(5, colon - 5), ctx.calendar), tok.substr(colon + 1));
        } else {
            size_t star = tok.find('*');
            long times = star == std::string::npos ? 1 : std::stol(tok.substr(star + 1));
            for (long k = 0; k < times; ++k) values.push_back(tok.substr(0, star));
        }
    }
    std::vector<SeriesLine> lines;
    size_t placed = 0;
    for (const std::string& v : values) {
        if (day >= ctx.calendar.size()) throw std::runtime_error("qdl " + t[1] + ": more values than market days");
        if (v != "-") {
            SeriesLine line{ctx.calendar[day], v, "0"};
            for (const auto& [d, amount] : dists)
                if (d == day) {
                    line.dist = amount;
                    ++placed;
                }
            lines.push_back(line);
        }
        ++day;
    }
    if (placed != dists.size()) throw std::runtime_error("qdl " + t[1] + ": a dist= day has no line");
    write_file(ctx.host("qm\\" + t[1] + ".qdl"), qdl_text(t[1], t[2], lines));
}

void sig_directive(const std::vector<std::string>& t, DirectiveContext& ctx) {
    if (t.size() < 3 || (t.size() - 3) % 2 != 0) throw std::runtime_error("sig needs a name, a description and B/S DAY pairs");
    std::vector<std::pair<char, int32_t>> changes;
    for (size_t i = 3; i < t.size(); i += 2) {
        if (t[i] != "B" && t[i] != "S") throw std::runtime_error("sig: B or S expected, not " + t[i]);
        changes.emplace_back(t[i][0], day_date(t[i + 1], ctx.calendar));
    }
    std::string file = t[1].find('.') == std::string::npos ? t[1] + ".sig" : t[1];
    write_file(ctx.host("qm\\sig\\" + file), sig_text(t[2], changes));
}

}  // namespace

bool series_directive(const std::vector<std::string>& tokens, DirectiveContext& ctx) {
    if (tokens.empty()) return false;
    if (tokens[0] == "qdl") {
        qdl_directive(tokens, ctx);
        return true;
    }
    if (tokens[0] == "sig") {
        sig_directive(tokens, ctx);
        return true;
    }
    return false;
}

}  // namespace testdb
