/*
 * Draws one randomized sweep case from a seed and a scenario. A Drawing seeded with the seed first
 * builds a database description sized to the scenario. It then builds a script of two to four
 * blocks drawn by Block, sometimes a second script, and finally the program's arguments. Every
 * random choice goes through the one generator in the Drawing, so the order of draws decides the
 * case: adding or moving a draw changes everything drawn after it for the same seed. Blocks share
 * state through the Drawing, where qdl_ carries a scenario's QdlFile to the next block that reads
 * it and written_signals_ collects signals that later blocks may read or sweep.
 */
#include "tests/support/sweep_cases.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>

#include "db/dates.h"
#include "tests/support/testdb.h"

namespace sweep_cases {

namespace {

// Draws one case: Make() fills db, scripts and args.
class Drawing {
public:
    // The seed fixes every draw, and scenario_ is one of the Scenario values and steers which
    // blocks and names are drawn.
    Drawing(unsigned seed, int scenario) : rng_(seed), scenario_(scenario) {}

    std::string db;                    // the mkdb description
    std::vector<std::string> scripts;  // the script files, in order
    std::vector<std::string> args;

    void Make() {
        // A long sweep runs over a history long enough for the tables of
        // every ranking, by value too, to repay their memory.
        days_ = scenario_ == LONG_SWEEP ? Pick(400, 600) : Pick(36, 64);
        // The calendar starts at the same date that MakeDatabase writes, so Date(k) names day k of
        // the database; weekdays yields exactly days_ dates.
        dates_ = testdb::weekdays(parse_date("01/04/2016"), static_cast<size_t>(days_));
        MakeDatabase();
        std::string script;
        // Blocks are numbered so that Block(0) can be the scenario's own block.
        const int blocks = Pick(2, 4);
        for (int b = 0; b < blocks; ++b) script += Block(b);
        scripts.push_back(script);
        // One case in four gets a second script, which continues the block numbering so it is
        // never taken for block 0.
        if (Chance(4)) scripts.push_back(Block(blocks));
        // The -d day lies between half the history and two days before its end: with 40 days it is
        // drawn from 20 to 38.
        if (scenario_ == SHORT_HISTORY || Chance(6)) {
            args.push_back("-d");
            args.push_back(Date(Pick(days_ / 2, days_ - 2)));
        }
        // Script names come after every other argument, as s0.ost, s1.ost, matching the files that
        // write makes.
        for (size_t k = 0; k < scripts.size(); ++k) args.push_back(script_name(k));
    }

private:
    // Both bounds are inclusive, so Pick(2, 4) yields 2, 3 or 4.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // True with probability one in one_in; Chance(1) is always true.
    bool Chance(int one_in) { return Pick(1, one_in) == 1; }
    template <typename T>
    const T& OneOf(const std::vector<T>& v) {
        // The vector must not be empty, since the upper bound would then be -1.
        return v[static_cast<size_t>(Pick(0, static_cast<int>(v.size()) - 1))];
    }
    // day indexes dates_, so it must lie in 0..days_-1.
    std::string Date(int day) { return format_date_short(dates_[static_cast<size_t>(day)]); }

    // A random walk of prices with two decimals, flat until day `from`.
    std::string Walk(double start, int from) {
        std::ostringstream out;
        double p = start;
        for (int d = 0; d < days_; ++d) {
            // From the day after `from`, each day moves the price by -0.40 to +0.44, which gives a
            // slight upward drift.
            if (d > from) p += Pick(-40, 44) / 100.0;
            // A price below 1.00 is reset to a drawn value from 1.00 to 1.50 rather than held at a
            // floor, so a walk never reaches zero.
            if (p < 1.0) p = 1.0 + Pick(0, 50) / 100.0;
            char buf[32];
            // Each value gets a leading space so the whole string can follow a keyword such as
            // prices directly.
            std::snprintf(buf, sizeof buf, " %.2f", p);
            out << buf;
        }
        return out.str();
    }

    void MakeDatabase() {
        std::ostringstream d;
        // The calendar line repeats the start date and days_ used by Make, and the funds that
        // follow belong to the table qmf61.dat.
        d << "calendar 01/04/2016 " << days_ << "\nfolder qm/sig\ntable qmf61.dat\n";
        for (int f = 1; f <= 6; ++f) d << "fund F" << f << "\nprices" << Walk(Pick(8, 30), 0) << "\n";
        // LATE stays flat at 12.00 until a day in the first third of the history and walks from
        // then on.
        d << "fund LATE\nprices" << Walk(12, Pick(3, days_ / 3)) << "\n";
        // MMF is 1.00 on every day, written with the value*count form.
        d << "fund MMF\nprices 1.00*" << days_ << "\n";
        // The funds of the wide family (with F2, S1 and NEWQ 17 to 38 members
        // that resolve), a few of them with a later first date.
        const int wide = Pick(15, 36);
        std::vector<std::string> wide_members = {"F2", "NEWQ", "S1"};
        for (int g = 1; g <= wide; ++g) {
            d << "fund G" << g;
            // About one G fund in four gets a first date between day 1 and a third of the way in.
            if (Chance(4)) d << " first_date=" << Date(Pick(1, days_ / 3));
            d << "\nprices" << Walk(Pick(8, 30), 0) << "\n";
            wide_members.push_back(std::string("G").append(std::to_string(g)));
        }
        // The shuffle lets the family line list F2, NEWQ and S1 anywhere among the G funds.
        std::shuffle(wide_members.begin(), wide_members.end(), rng_);
        d << "qdl S1 \"series one\"" << Walk(15, 0) << "\n";
        // S2 starts at day s2_from and gets only days_ - s2_from values: with 40 days and s2_from
        // 3, the first 37 values of the walk are kept and the loop stops there.
        const int s2_from = Pick(1, 6);
        d << "qdl S2 \"series two\" from=@" << s2_from;
        std::string walk = Walk(20, 0);
        std::istringstream values(walk);
        std::string v;
        for (int k = 0; k < days_ - s2_from && values >> v; ++k) d << " " << v;
        d << "\n";
        // A member whose series file cannot be read: its message is printed
        // by every combination that reads the family.
        d << "file qm/BADQ.qdl\nBADQ\nno data\nnot a data line\nend\n";
        const char* breadth[] = {"$NYNH", "$NYNL", "$UVOL", "$DVOL", "$INDU", "$NADV", "$DECL", "SP-CP"};
        // Each breadth series walks from its own start, drawn between 50 and 400.
        for (const char* b : breadth) d << "qdl " << b << " \"breadth\"" << Walk(Pick(50, 400), 0) << "\n";
        // NEWQ and NOPE have no fund or series behind them (yet).
        d << "family userdef FA F1 F2 F3 S1 NEWQ NOPE F4\n";
        d << "family qmdef FB F2 F5 LATE S2 MMF\n";
        d << "family userdef FC F1 BADQ F3 F6 NEWQ\n";
        // The kind of FG is drawn, so the wide family is met as both kinds.
        d << "family " << (Chance(2) ? "userdef" : "qmdef") << " FG";
        for (const std::string& m : wide_members) d << " " << m;
        d << "\n";
        // GATE is the signal present from the start, and Signal always offers it; its second day
        // is drawn no later than five days before the end.
        d << "sig GATE \"gate\" S @" << Pick(2, 8) << " B @" << Pick(10, days_ - 5) << "\n";
        db = d.str();
    }

    // The value of a sweepable setting, or an Iterate over a few of them.
    std::string Values(const std::vector<std::string>& choices, bool sweep) {
        // Without a sweep, the setting gets one plain choice.
        if (!sweep) return OneOf(choices);
        std::vector<std::string> pool = choices;
        std::shuffle(pool.begin(), pool.end(), rng_);
        // A sweep takes two or three distinct choices but never more than the pool holds: with
        // {"1", "2"} and a draw of 3, the Iterate lists both in shuffled order.
        size_t n = std::min<size_t>(pool.size(), static_cast<size_t>(Pick(2, 3)));
        std::string text = "Iterate(";
        for (size_t k = 0; k < n; ++k) text += (k ? ", " : "") + pool[k];
        return text + ")";
    }

    // Settings of a block: each may be swept; at most `sweeps` of them are.
    struct Lines {
        // text holds the setting lines in order, and sweeps_left is how many settings may still be
        // swept.
        std::vector<std::string> text;
        int sweeps_left = 0;
    };
    bool Sweep(Lines& lines, int one_in) {
        // Once the budget is spent no Chance is drawn, so the generator advances less than it does
        // while a sweep is still possible.
        if (lines.sweeps_left <= 0 || !Chance(one_in)) return false;
        --lines.sweeps_left;
        return true;
    }
    void Set(Lines& lines, const std::string& key, const std::vector<std::string>& choices, int sweep_one_in = 3) {
        // The sweep decision is drawn before the value, and a swept value then draws its own
        // shuffle and count.
        lines.text.push_back(key + " = " + Values(choices, Sweep(lines, sweep_one_in)));
    }
    void CorvFilter(Lines& lines) {
        const std::vector<std::string> lengths = {"1", "2", "3", "5"};
        // The two lengths are decided separately, the second less often swept, so one CorvFilter
        // line can use the whole budget.
        std::string first = Values(lengths, Sweep(lines, 3));
        std::string second = Values(lengths, Sweep(lines, 4));
        lines.text.push_back("CorvFilter = " + first + ", " + second);
    }
    void Slope(Lines& lines, bool required) {
        // An optional slope appears one time in three.
        if (!required && !Chance(3)) return;
        const std::vector<std::string> types = {"DeltaPosition", "DeltaValue", "DeltaValueEMA"};
        const std::string& type = OneOf(types);
        lines.text.push_back("SlopeRankType = " + type);
        // The EMA type reads SlopeFilter, and the other types read SlopeDays.
        if (type == "DeltaValueEMA")
            Set(lines, "SlopeFilter", {"2", "3", "6"});
        else
            Set(lines, "SlopeDays", {"1", "2", "4"});
    }
    void StartDate(Lines& lines) {
        // A swept StartDate iterates from a day in 1–4 to a day in 6–12 in 2 to 4 steps; an
        // unswept one is one of the first nine days.
        if (Sweep(lines, 5)) {
            lines.text.push_back("StartDate = Iterate(" + Date(Pick(1, 4)) + " .. " + Date(Pick(6, 12)) + ", " +
                                 std::to_string(Pick(2, 4)) + ")");
        } else {
            lines.text.push_back("StartDate = " + Date(Pick(0, 8)));
        }
    }
    void Common(Lines& lines) {
        // Each of these settings is added independently: PellCompatibility one time in five and
        // HistoryDays one time in three.
        if (Chance(5)) lines.text.push_back("PellCompatibility = 1");
        if (Chance(3)) lines.text.push_back("HistoryDays = " + OneOf(std::vector<std::string>{"0", "3", "12"}));
    }
    // Settings that no block of this kind reads, swept all the same.
    void Idle(Lines& lines) {
        if (Sweep(lines, 6)) lines.text.push_back("FilterDays = Iterate(2, 3)");
    }

    std::string Family(bool study) {
        // FA, FC and FG all list NEWQ, so the block writes a missing member of its own family; the
        // study scenario does this only for study blocks.
        if (scenario_ == QDL_NAMES_A_MISSING_MEMBER || (study && scenario_ == STUDY_WRITES_A_MEMBER)) {
            qdl_ = "NEWQ";
            return OneOf(std::vector<std::string>{"FA", "FC", "FG"});
        }
        if (scenario_ == QDL_NAMES_A_MEMBER) {
            // S1 is a member of both FA and FG, so the block rewrites an existing member.
            qdl_ = "S1";
            return OneOf(std::vector<std::string>{"FA", "FG"});
        }
        // The lowercase fg checks that family names match regardless of case.
        if (scenario_ == WIDE_FAMILY) return OneOf(std::vector<std::string>{"FG", "fg"});
        return OneOf(std::vector<std::string>{"FA", "FB", "FC", "fb", "FG"});
    }
    // A name as a script may write it: names are matched without regard to
    // case, so a file written as "s1" replaces S1.qdl and is the member S1.
    std::string AnyCase(const std::string& name) {
        // Cases 0 and 1 change the case, while cases 2 and 3 keep it, so the name comes back
        // unchanged half the time.
        switch (Pick(0, 3)) {
            case 0: {
                std::string lower = name;
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return lower;
            }
            case 1: {
                std::string mixed = name;
                // Every second letter is lowercased, so NEWQ becomes NeWq.
                for (size_t k = 1; k < mixed.size(); k += 2)
                    mixed[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(mixed[k])));
                return mixed;
            }
            default: return name;
        }
    }
    void Qdl(Lines& lines) {
        // A scenario's name is used once and then cleared, so only the first block that calls Qdl
        // after Family writes it.
        if (!qdl_.empty()) {
            lines.text.push_back("QdlFile = " + AnyCase(qdl_));
            qdl_.clear();
        } else if (Chance(3)) {
            // Otherwise one block in three names a file, such as EQT, which the database does not
            // hold, or an existing member or fund.
            lines.text.push_back("QdlFile = " + AnyCase(OneOf(std::vector<std::string>{"EQT", "NEWQ", "S2", "F1"})));
        }
    }
    std::string SignalChoice() {
        std::vector<std::string> signals = {"GATE"};
        signals.insert(signals.end(), written_signals_.begin(), written_signals_.end());
        return OneOf(signals);
    }
    void Signal(Lines& lines, bool required) {
        // In this scenario, once a signal has been written and the budget allows, GATE is swept
        // against the most recently written signal, which uses up one sweep.
        if (scenario_ == SIGNAL_WRITTEN_EARLIER && !written_signals_.empty() && lines.sweeps_left > 0) {
            lines.text.push_back("Signal = Iterate(GATE, " + written_signals_.back() + ")");
            --lines.sweeps_left;
            return;
        }
        if (!required && !Chance(3)) return;
        // The offer is GATE plus every signal written by earlier blocks, and Set may sweep among
        // them.
        std::vector<std::string> signals = {"GATE"};
        signals.insert(signals.end(), written_signals_.begin(), written_signals_.end());
        Set(lines, "Signal", signals);
    }

    std::string FamilyTrade(int kind) {
        static const char* headers[] = {"[CorvFamilyTrade]", "[SlopeFamilyTrade]", "[CombineFamilyTrade]",
                                        "[ExprFamilyTrade]"};
        Lines lines;
        // The budget is one or two, so at most two settings of the block are swept.
        lines.sweeps_left = Pick(1, 2);
        std::string pre;
        // Kind 3 puts an [Expression] block before its header that defines kept and saves it, and
        // the trade block then names the family KEPT.
        if (kind == 3) {
            pre = "[Expression]\n" + KeptFamily() + "Save(kept)\n";
            lines.text.push_back("Family = KEPT");
        } else {
            lines.text.push_back("Family = " + Family(false));
        }
        // MMF is listed twice, so it is drawn half the time, and mmf a quarter of the time.
        lines.text.push_back("MMarket = " + OneOf(std::vector<std::string>{"MMF", "mmf", "MMF", "S2"}));
        // Kind 3 has no CorvFilter, while kinds 1 and 2 always carry a slope ranking.
        if (kind != 3) CorvFilter(lines);
        if (kind == 1 || kind == 2) Slope(lines, true);
        if (kind == 2) {
            // The first Combine value may be swept; the second is one of two fixed values.
            std::string first = Values({"1", "2"}, Sweep(lines, 3));
            lines.text.push_back("Combine = " + first + ", " + OneOf(std::vector<std::string>{"1", "3"}));
        }
        Set(lines, "Positions", {"1", "2", "3"});
        Set(lines, "HoldMinDays", {"1", "3", "7"});
        Set(lines, "BuyMinRank", {"1", "2", "3"});
        // One time in four HoldMaxRank is a percentage that is never swept; otherwise it is a rank
        // that may be swept.
        lines.text.push_back("HoldMaxRank = " +
                             (Chance(4) ? std::string("60%") : Values({"2", "3", "4"}, Sweep(lines, 3))));
        if (Chance(3)) Set(lines, "RelativeRankSell", {"0", "1"});
        StartDate(lines);
        if (Chance(4)) {
            lines.text.push_back("Penalty = 1");
            Set(lines, "PenaltyDays", {"5", "30"});
        }
        // The initial position names f2 in lowercase or the series S1, on day 1.
        if (Chance(4)) lines.text.push_back("InitPosition = " + OneOf(std::vector<std::string>{"f2", "S1"}) + ", " + Date(1));
        Signal(lines, false);
        Qdl(lines);
        Common(lines);
        Idle(lines);
        // pre stays empty unless kind is 3, and kind indexes headers, so it must be 0 to 3.
        return pre + headers[kind] + "\n" + Join(lines);
    }

    // The statements of an [Expression] block that make the family "kept".
    // A family built from a list may hold a member whose name resolves to no
    // fund or series (a named value, or an unnamed one with no name at all):
    // the family block takes the members before it and leaves the rest out.
    std::string KeptFamily() {
        // Outside the scenario that needs a name that resolves to nothing, three times in four
        // kept is just Roc over an existing family, and the wide-family scenario always uses FG.
        if (scenario_ != SAVED_NAME_RESOLVES_NOT && !Chance(4)) {
            const std::string source = scenario_ == WIDE_FAMILY ? "FG" : OneOf(std::vector<std::string>{"FA", "FB", "FG"});
            return "kept = Roc(" + source + ", " + std::to_string(Pick(1, 3)) + ")\n";
        }
        std::vector<std::string> items = {"F1", "S1", "F2", "LATE", "F5", "G1"};
        std::shuffle(items.begin(), items.end(), rng_);
        // Two to five of the six shuffled names are kept.
        items.resize(static_cast<size_t>(Pick(2, 5)));
        std::string text;
        // The insert position runs from the front to just past the last item, so the odd member
        // may come first, last or anywhere between.
        const auto at = items.begin() + Pick(0, static_cast<int>(items.size()));
        // Half the time the odd member is the named value made, defined in a line before the
        // family: items S1, G1 with the position 1 give made = F3 * 1.5 and then Family(S1, made,
        // G1). Otherwise it is the unnamed expression F4 + 1.
        if (Chance(2)) {
            text = "made = F3 * 1.5\n";
            items.insert(at, "made");
        } else {
            items.insert(at, "F4 + 1");
        }
        std::string list = "Family(";
        for (size_t k = 0; k < items.size(); ++k) list += (k ? ", " : "") + items[k];
        list += ")";
        // The list is used bare or wrapped in Roc with a period of 1 to 3, half the time each.
        if (Chance(2)) return text + "kept = " + list + "\n";
        return text + "kept = Roc(" + list + ", " + std::to_string(Pick(1, 3)) + ")\n";
    }

    std::string Study(bool eval) {
        Lines lines;
        lines.sweeps_left = Pick(1, 2);
        lines.text.push_back("Family = " + Family(true));
        CorvFilter(lines);
        Set(lines, "BuyMinRank", {"1", "2", "3"});
        Set(lines, "HoldMaxRank", {"2", "3", "5"});
        // The eval form reads HoldMinDays and the period form reads LookbackDays; both call
        // Family(true), so STUDY_WRITES_A_MEMBER takes effect here.
        if (eval)
            Set(lines, "HoldMinDays", {"1", "4"});
        else
            Set(lines, "LookbackDays", {"2", "5"});
        StartDate(lines);
        Qdl(lines);
        Common(lines);
        Idle(lines);
        return std::string(eval ? "[CorvFamilyEval]" : "[CorvFamilyPeriod]") + "\n" + Join(lines);
    }

    std::string Rank(int kind) {
        static const char* headers[] = {"[CorvRank]", "[SlopeRank]", "[CombineRank]"};
        Lines lines;
        lines.sweeps_left = Pick(1, 2);
        // The wide-family scenario always ranks FG, and other cases draw among FA, FB, FC and FG.
        lines.text.push_back("Family = " + (scenario_ == WIDE_FAMILY ? std::string("FG")
                                                                      : OneOf(std::vector<std::string>{"FA", "FB", "FC", "FG"})));
        CorvFilter(lines);
        // Kind 0 only sometimes has a slope, while kinds 1 and 2 always do.
        Slope(lines, kind != 0);
        if (kind == 2) lines.text.push_back("Combine = " + Values({"1", "2"}, Sweep(lines, 2)) + ", 1");
        // RankInterval is given to every kind except the combined one.
        if (kind != 2) lines.text.push_back("RankInterval = " + std::to_string(Pick(1, 3)));
        // StartDate is always day 0 and is never swept here.
        lines.text.push_back("StartDate = " + Date(0));
        if (Chance(3)) lines.text.push_back("DisplayRankPositions = 1");
        Set(lines, "Positions", {"1", "2"});  // read by no rank report
        Common(lines);
        return std::string(headers[kind]) + "\n" + Join(lines);
    }

    std::string Pair(int kind) {
        static const char* headers[] = {"[CorvPairTrade]", "[SignalPairTrade]", "[BBandTrade]", "[RsiTrade]",
                                        "[LinearRegTrade]"};
        Lines lines;
        lines.sweeps_left = Pick(1, 2);
        // f3 is lowercase to exercise names that match without regard to case.
        std::string fund = OneOf(std::vector<std::string>{"F1", "S1", "LATE", "f3"});
        // This override makes the QdlFile added further down rewrite the block's own Fund.
        if (scenario_ == QDL_NAMES_THE_FUND) fund = "S1";
        lines.text.push_back("Fund = " + fund);
        lines.text.push_back("Index = " + OneOf(std::vector<std::string>{"F2", "S2", "F4"}));
        std::string created;
        // Every kind except 1 may create a signal, named by the count of signals written so far,
        // such as SW2 after two.
        if (kind != 1 && (scenario_ == SIGNAL_CREATED_AND_READ || scenario_ == SIGNAL_WRITTEN_EARLIER || Chance(3)))
            created = "SW" + std::to_string(written_signals_.size());
        switch (kind) {
            case 0: CorvFilter(lines); break;
            case 1: Signal(lines, true); break;
            case 2:
                Set(lines, "FilterDays", {"2", "3"});
                Set(lines, "LookbackDays", {"2", "3", "5"});
                Set(lines, "BuySellLevel", {"0.5", "1", "2"});
                break;
            case 3:
                Set(lines, "LookbackDays", {"2", "3", "5"});
                Set(lines, "BuySellLevel", {"20", "30"});
                break;
            default:
                Set(lines, "LookbackDays", {"3", "5"});
                Set(lines, "BuySellLevel", {"1", "2"});
                break;
        }
        if (kind != 1) {
            // In SIGNAL_CREATED_AND_READ, the block sweeps GATE against the signal it creates
            // itself; otherwise it reads a signal one time in three, each time with MMF as money
            // market.
            if (scenario_ == SIGNAL_CREATED_AND_READ && lines.sweeps_left > 0) {
                lines.text.push_back("Signal = Iterate(GATE, " + created + ")");
                lines.text.push_back("MMarket = MMF");
                --lines.sweeps_left;
            } else if (Chance(3)) {
                Signal(lines, true);
                lines.text.push_back("MMarket = MMF");
            }
        }
        Set(lines, "Delay", {"0", "1"});
        Set(lines, "HoldMinDays", {"1", "3"});
        StartDate(lines);
        lines.text.push_back("HistoryDays = " + OneOf(std::vector<std::string>{"5", "40", "0"}));
        if (scenario_ == QDL_NAMES_THE_FUND)
            lines.text.push_back("QdlFile = " + AnyCase(fund));
        else
            Qdl(lines);
        // The created name is recorded only after the block's lines, so later blocks can read or
        // sweep it.
        if (!created.empty()) {
            lines.text.push_back("CreateSignal = " + created);
            written_signals_.push_back(created);
        }
        if (Chance(5)) lines.text.push_back("PellCompatibility = 1");
        return std::string(headers[kind]) + "\n" + Join(lines);
    }

    // A family block with ninety-six combinations of settings that none of
    // its rankings read (enough for a table of the order by value, which the
    // runs otherwise read on demand), and sometimes a second sweep of a
    // filter length.
    std::string Long() {
        std::string text;
        const bool study = Chance(3);
        // The study form has 4 BuyMinRank values times 24 HoldMaxRank values, which gives 96
        // combinations.
        if (study) {
            text = std::string(Chance(2) ? "[CorvFamilyEval]\nHoldMinDays = 2\n" : "[CorvFamilyPeriod]\nLookbackDays = 3\n");
            text += "BuyMinRank = Iterate(1 .. 4)\nHoldMaxRank = Iterate(2 .. 25)\n";
        } else {
            static const char* headers[] = {"[CorvFamilyTrade]", "[SlopeFamilyTrade]", "[CombineFamilyTrade]"};
            const int kind = Pick(0, 2);
            text = std::string(headers[kind]) + "\nMMarket = MMF\nBuyMinRank = 3\nHoldMaxRank = 4\n";
            // The trade form has 4 Positions values times 24 HoldMinDays values, again 96.
            text += "Positions = Iterate(1 .. 4)\nHoldMinDays = Iterate(1 .. 24)\n";
            if (kind > 0) text += "SlopeRankType = DeltaPosition\nSlopeDays = 2\n";
            if (kind == 2) text += "Combine = 1, 2\n";
        }
        text += "Family = " + Family(true) + "\n";
        // Half the time the second filter length is swept over 2 and 3, which doubles the
        // combinations to 192.
        text += Chance(2) ? "CorvFilter = 2, 3\n" : "CorvFilter = 2, Iterate(2, 3)\n";
        text += "StartDate = " + Date(Pick(0, 5)) + "\nHistoryDays = " + std::to_string(Pick(0, 3)) + "\n";
        // An empty Lines only receives the scenario's pending QdlFile, if there is one.
        Lines lines;
        Qdl(lines);
        return text + Join(lines);
    }

    std::string Breadth() {
        static const char* headers[] = {"[T76]", "[T17]", "[T87]"};
        static const char* names[] = {"T76", "T17", "T87"};
        // headers and names share the index k.
        int k = Pick(0, 2);
        Lines lines;
        lines.sweeps_left = 1;
        lines.text.push_back("HistoryDays = " + OneOf(std::vector<std::string>{"0", "3"}));
        // With a budget of one and one_in of 1, Positions is always swept, as an Iterate over 1
        // and 2 in shuffled order.
        Set(lines, "Positions", {"1", "2"}, 1);
        // The block's name joins the written signals, so later blocks may read it through Signal.
        written_signals_.push_back(names[k]);
        return std::string(headers[k]) + "\n" + Join(lines);
    }

    std::string Portfolio() {
        Lines lines;
        lines.sweeps_left = 1;
        lines.text.push_back("Name = Book");
        lines.text.push_back("MMarket = MMF");
        lines.text.push_back("MarginLoanFund = MMF + 1");
        lines.text.push_back("CashIn = 2000, " + Date(1));
        lines.text.push_back("Buy = " + OneOf(std::vector<std::string>{"F1", "S1"}) + ", " + Date(3) + ", Total = 1000");
        if (Chance(2)) lines.text.push_back("QdlFile = PRAW");
        // As in Breadth, Positions is always swept here.
        Set(lines, "Positions", {"1", "2"}, 1);
        return "[Portfolio]\n" + Join(lines);
    }

    // An [Expression] block that writes a signal file a later block may sweep.
    std::string SignalWriter() {
        // The name is SE plus the count of signals written so far, and it is recorded at once so
        // later blocks see it.
        std::string name = "SE" + std::to_string(written_signals_.size());
        written_signals_.push_back(name);
        return "[Expression]\nWriteFile(Signal(" + OneOf(std::vector<std::string>{"F1", "S1"}) + " - " +
               std::to_string(Pick(10, 20)) + "), " + name + ", \"written\")\n";
    }

    std::string Block(int number) {
        // The scenario's own block comes first, the others after it.
        if (number == 0) {
            switch (scenario_) {
                case QDL_NAMES_A_MISSING_MEMBER:
                case QDL_NAMES_A_MEMBER: return FamilyTrade(Pick(0, 2));
                case QDL_NAMES_THE_FUND: return Pair(OneOf(std::vector<int>{0, 2, 3, 4}));
                case SIGNAL_WRITTEN_EARLIER: {
                    // This case gives either a CorvPairTrade whose created signal a later block
                    // reads, or a signal writer followed by a BBand pair in the same block text.
                    if (Chance(2)) return Pair(0);
                    std::string writer = SignalWriter();
                    return writer + Pair(2);
                }
                case SIGNAL_CREATED_AND_READ: return Pair(OneOf(std::vector<int>{0, 2, 3, 4}));
                case SAVED_FAMILY:
                case SAVED_NAME_RESOLVES_NOT: return FamilyTrade(3);
                case WIDE_FAMILY:
                    switch (Pick(0, 4)) {
                        case 0: return Study(Chance(2));
                        case 1: return Rank(Pick(0, 2));
                        case 2: return Long();
                        default: return FamilyTrade(Pick(0, 3));
                    }
                case STUDY_WRITES_A_MEMBER: return Study(Chance(2));
                case LONG_SWEEP: return Long();
                default: break;
            }
        }
        // Block 1 of this scenario reads a signal, either through a family trade's Signal while
        // its sweep budget lasts or through a SignalPairTrade.
        if (number == 1 && scenario_ == SIGNAL_WRITTEN_EARLIER) return Chance(2) ? FamilyTrade(Pick(0, 2)) : Pair(1);
        // Of ten outcomes, family trades get 3 plus half of the last, pair trades 2 plus the other
        // half, and studies, ranks, breadth or writer blocks and portfolios get 1 each.
        switch (Pick(0, 9)) {
            case 0: case 1: case 2: return FamilyTrade(Pick(0, 3));
            case 3: return Study(Chance(2));
            case 4: return Rank(Pick(0, 2));
            case 5: case 6: return Pair(Pick(0, 4));
            case 7: return Chance(2) ? Breadth() : SignalWriter();
            case 8: return Portfolio();
            default: return Chance(2) ? FamilyTrade(Pick(0, 2)) : Pair(1);
        }
    }

    // Every line ends in a newline, so joined blocks can be concatenated directly.
    static std::string Join(const Lines& lines) {
        std::string text;
        for (const std::string& l : lines.text) text += l + "\n";
        return text;
    }

    std::mt19937 rng_;
    int scenario_;
    // Make sets this before any block is drawn, and Date and Walk depend on it.
    int days_ = 0;
    std::vector<int32_t> dates_;
    std::string qdl_;  // the QdlFile the scenario gives the next family block
    // Holds the signals written or created by earlier blocks in the order they were drawn; the
    // list only grows.
    std::vector<std::string> written_signals_;
};

}  // namespace

// The Drawing lives only for this call, and its three parts are returned as the case.
Case draw(unsigned seed, int scenario) {
    Drawing d(seed, scenario);
    d.Make();
    return {d.db, d.scripts, d.args};
}

const char* scenario_name(int scenario) {
    static const char* const names[] = {
        "QdlFile names a missing member", "QdlFile names a member", "QdlFile names the Fund",
        "signal written earlier",          "signal created and read", "short history",
        "saved family",                    "saved name resolves not", "wide family",
        "study writes a member",           "long sweep",
    };
    // This keeps the name list in step with the enum.
    static_assert(sizeof names / sizeof names[0] == SCENARIO_COUNT);
    // A number outside the enum range gives "?".
    return scenario >= 0 && scenario < SCENARIO_COUNT ? names[scenario] : "?";
}

std::string script_name(size_t k) { return std::string("s").append(std::to_string(k)).append(".ost"); }

void write(const Case& c, const std::filesystem::path& drive) {
    // The description is read with "." as base folder, so its include lines resolve from the
    // current folder, and write_file creates drive/work for the scripts.
    testdb::build_from_text(c.db, ".", drive.string());
    for (size_t s = 0; s < c.scripts.size(); ++s)
        testdb::write_file((drive / "work" / script_name(s)).string(), c.scripts[s]);
}

}  // namespace sweep_cases
