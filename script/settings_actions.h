// The work behind the settings lines of command blocks and the portfolio
// statements: each settings value is converted and stored into block_settings,
// or, when it was written as Iterate(...), the pending Iterate is bound to its
// setting instead.  Every function takes over the token text it is given and
// clears the parser's reference to it, so nothing is released twice when a
// later syntax error abandons the line.
#pragma once

#include <cstdint>

// --- settings, by the key's token code
// A number key that may be swept; which is 0 or 1 for the two values of
// CorvFilter, Combine and BuySellLevel, 0 for the others.  text is null when
// the value was written as Iterate(...).
void store_number_setting(int32_t key, int32_t which, char*& text);
// BuyMinRank or HoldMaxRank with its percent mark (1 when "%" was written).
void store_rank_setting(int32_t key, char*& text, int32_t percent);
// StartDate (a date or an Iterate of dates) and Signal (a name or number, or
// an Iterate of them).
void store_start_date(char*& text);
void store_signal(char*& text);
// StopDate and DumpDate.
void store_date_setting(int32_t key, char*& text);
// The integer keys that cannot be swept: TaxLots, DisplayRankPositions,
// RankInterval, PellCompatibility, HistoryDays.
void store_integer_setting(int32_t key, char*& text);
void store_penalty(char*& text);
// Family, MMarket, CreateSignal, QdlFile, AdjustedQdlFile, Fund, Index, Name,
// MarginLoanFund: cut to what the field holds.
void store_text_setting(int32_t key, char*& text);
// MarginLoanFund written with a rate after "+".
void store_margin_loan(char*& fund, char*& rate);
// DeltaPosition, DeltaValue or DeltaValueEMA, by its code.
void store_slope_rank_type(int32_t code);
// InitPosition: the fund after the name, the entry at the end of the line.
void init_position_fund(char*& text);
void init_position_date(char*& text);

// --- values of an Iterate(...)
void iterate_value(char*& text);
void iterate_range_from(char*& text);
void iterate_range_to(char*& text);
void iterate_range_step(char*& text);
void iterate_default_step();

// --- portfolio statements
// Total, Shares or PerShare of the statement being read, by the key's code.
void transaction_amount(int32_t key, char*& text);
void buy_statement(char*& fund, char*& date);
void sell_statement(char*& fund, char*& date);
void cash_in_statement(char*& amount, char*& date);
void cash_out_statement(char*& amount, char*& date);
