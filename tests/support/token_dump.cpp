/*
 * Maps the lexer's token codes to readable words, for dumping a token stream. token_table holds
 * one entry per code from 258 to 392, in code order, so a code is found by position. take_token
 * turns one code into a word and, for tokens that carry a value, reads it from yylval and frees
 * it, so it must be called once for each token just returned by the lexer and before the next one
 * is lexed.
 */
#include "tests/support/token_dump.h"

#include <cstdlib>

#include "script/lexer.h"

const std::vector<TokenInfo>& token_table() {
    // Entry k must hold code 258 + k, since take_token indexes by code - 258 without checking the
    // stored code; inserting or removing an entry shifts every later lookup. The third field is
    // the spelling in a script, or null for tokens with no fixed spelling.
    static const std::vector<TokenInfo> table = {
        {258, "TOK_DATE", nullptr},
        {259, "TOK_NUMBER", nullptr},
        {260, "KW_CorvRank", "CorvRank"},
        {261, "KW_SlopeRank", "SlopeRank"},
        {262, "KW_CombineRank", "CombineRank"},
        {263, "KW_CorvFamilyTrade", "CorvFamilyTrade"},
        {264, "KW_SlopeFamilyTrade", "SlopeFamilyTrade"},
        {265, "KW_CombineFamilyTrade", "CombineFamilyTrade"},
        {266, "KW_ExprFamilyTrade", "ExprFamilyTrade"},
        {267, "KW_CorvPairTrade", "CorvPairTrade"},
        {268, "KW_SignalPairTrade", "SignalPairTrade"},
        {269, "KW_BBandTrade", "BBandTrade"},
        {270, "TOK_T76", nullptr},
        {271, "TOK_T17", nullptr},
        {272, "TOK_T87", nullptr},
        {273, "KW_Portfolio", "Portfolio"},
        {274, "KW_RsiTrade", "RsiTrade"},
        {275, "KW_FamPrint", "FamPrint"},
        {276, "KW_LinearRegTrade", "LinearRegTrade"},
        {277, "KW_CorvFamilyPeriod", "CorvFamilyPeriod"},
        {278, "KW_CorvFamilyEval", "CorvFamilyEval"},
        {279, "KW_SlopeRankType", "SlopeRankType"},
        {280, "KW_DisplayRankPositions", "DisplayRankPositions"},
        {281, "KW_DeltaPosition", "DeltaPosition"},
        {282, "KW_DeltaValue", "DeltaValue"},
        {283, "KW_DeltaValueEMA", "DeltaValueEMA"},
        {284, "KW_CorvFilter", "CorvFilter"},
        {285, "KW_SlopeFilter", "SlopeFilter"},
        {286, "KW_Combine", "Combine"},
        {287, "KW_Family", "Family"},
        {288, "KW_RankInterval", "RankInterval"},
        {289, "KW_Corv", "Corv"},
        {290, "KW_Delay", "Delay"},
        {291, "TOK_NAME", nullptr},
        {292, "KW_MMarket", "MMarket"},
        {293, "KW_HistoryDays", "HistoryDays"},
        {294, "TOK_STRING", nullptr},
        {295, "KW_Print", "Print"},
        {296, "KW_StartDate", "StartDate"},
        {297, "KW_StopDate", "StopDate"},
        {298, "KW_BuyMinRank", "BuyMinRank"},
        {299, "KW_HoldMaxRank", "HoldMaxRank"},
        {300, "KW_Positions", "Positions"},
        {301, "KW_HoldMinDays", "HoldMinDays"},
        {302, "KW_PenaltyDays", "PenaltyDays"},
        {303, "KW_Penalty", "Penalty"},
        {304, "KW_SlopeDays", "SlopeDays"},
        {305, "KW_RelativeRankSell", "RelativeRankSell"},
        {306, "KW_DumpDate", "DumpDate"},
        {307, "KW_FilterDays", "FilterDays"},
        {308, "KW_LookbackDays", "LookbackDays"},
        {309, "KW_Days", "Days"},
        {310, "KW_PellCompatibility", "PellCompatibility"},
        {311, "KW_TaxLots", "TaxLots"},
        {312, "KW_MarginLoanFund", "MarginLoanFund"},
        {313, "KW_Fund", "Fund"},
        {314, "KW_Index", "Index"},
        {315, "KW_QdlFile", "QdlFile"},
        {316, "KW_Signal", "Signal"},
        {317, "KW_InitPosition", "InitPosition"},
        {318, "KW_CreateSignal", "CreateSignal"},
        {319, "KW_AdjustedQdlFile", "AdjustedQdlFile"},
        {320, "KW_Name", "Name"},
        {321, "KW_Iterate", "Iterate"},
        {322, "TOK_LPAREN", "("},
        {323, "TOK_RPAREN", ")"},
        {324, "TOK_DOTDOT", ".."},
        {325, "TOK_EQUALS", "="},
        {326, "TOK_LBRACKET", "["},
        {327, "TOK_RBRACKET", "]"},
        {328, "TOK_COMMA", ","},
        {329, "TOK_EOL_TOKEN", nullptr},
        {330, "KW_Buy", "Buy"},
        {331, "KW_Sell", "Sell"},
        {332, "KW_BuySellLevel", "BuySellLevel"},
        {333, "KW_Total", "Total"},
        {334, "KW_Shares", "Shares"},
        {335, "KW_PerShare", "PerShare"},
        {336, "KW_CashIn", "CashIn"},
        {337, "KW_CashOut", "CashOut"},
        {338, "KW_Lreg", "Lreg"},
        {339, "KW_Roc", "Roc"},
        {340, "KW_Ema", "Ema"},
        {341, "KW_Rsi", "Rsi"},
        {342, "KW_Sum", "Sum"},
        {343, "TOK_PLUS", "+"},
        {344, "TOK_MINUS", "-"},
        {345, "TOK_STAR", "*"},
        {346, "TOK_SLASH", "/"},
        {347, "KW_Sma", "Sma"},
        {348, "KW_WriteFile", "WriteFile"},
        {349, "KW_Save", "Save"},
        {350, "TOK_PERCENT", "%"},
        {351, "KW_Max", "Max"},
        {352, "KW_Min", "Min"},
        {353, "KW_Warp", "Warp"},
        {354, "KW_Irate", "Irate"},
        {355, "KW_First", "First"},
        {356, "KW_Last", "Last"},
        {357, "KW_And", "And"},
        {358, "KW_Or", "Or"},
        {359, "KW_Not", "Not"},
        {360, "KW_Vector", "Vector"},
        {361, "KW_Edit", "Edit"},
        {362, "KW_Stdev", "Stdev"},
        {363, "KW_Sgn", "Sgn"},
        {364, "KW_Avg", "Avg"},
        {365, "KW_FamAvg", "FamAvg"},
        {366, "KW_Raw", "Raw"},
        {367, "KW_Expression", "Expression"},
        {368, "KW_Shift", "Shift"},
        {369, "KW_Stretch", "Stretch"},
        {370, "KW_Emaz", "Emaz"},
        {371, "KW_ZigZag", "ZigZag"},
        {372, "KW_Log", "Log"},
        {373, "KW_Pow", "Pow"},
        {374, "KW_Sort", "Sort"},
        {375, "TOK_GT", ">"},
        {376, "TOK_GE", ">="},
        {377, "TOK_LT", "<"},
        {378, "TOK_LE", "<="},
        {379, "KW_Select", "Select"},
        {380, "KW_FamPos", "FamPos"},
        {381, "KW_FamAD", "FamAD"},
        {382, "KW_Delete", "Delete"},
        {383, "KW_GetMember", "GetMember"},
        {384, "KW_FamAnd", "FamAnd"},
        {385, "KW_FamOr", "FamOr"},
        {386, "KW_FamAndNot", "FamAndNot"},
        {387, "KW_FamSum", "FamSum"},
        {388, "KW_FamCast", "FamCast"},
        {389, "KW_If", "If"},
        {390, "KW_Else", "Else"},
        {391, "KW_EndIf", "EndIf"},
        {392, "TOK_UNUSED", nullptr},
    };
    // The static is built once, on the first call, and the reference stays valid for the rest of
    // the run.
    return table;
}

// Returns "END" for code 0, "?" plus the code outside 258..392, the category and value for value
// tokens, and otherwise the fixed spelling or the name.
std::string take_token(int code) {
    if (code == 0) return "END";
    // A nonzero code below 258 or above 392, such as 65 or 400, comes back as "?65" or "?400" and
    // leaves yylval untouched.
    if (code < 258 || code > 392) return std::string(1, '?').append(std::to_string(code));
    // Code 300 gives entry 42, KW_Positions.
    const TokenInfo& info = token_table()[static_cast<size_t>(code - 258)];
    switch (code) {
    case TOK_DATE:
    case TOK_NUMBER:
    case TOK_NAME: {
        // The first 4 characters of the name are dropped, so TOK_NUMBER with text "12.5" yields
        // "NUMBER:12.5".
        std::string word = std::string(info.name + 4) + ":" + yylval.text;
        // The text is freed here, so a second call for the same token would read freed memory.
        std::free(yylval.text);
        return word;
    }
    case TOK_STRING: {
        std::string text = yylval.text;
        std::free(yylval.text);
        // Long strings are shown by length only: 100 characters give "STRING:<100 chars>".
        if (text.size() > 64) return "STRING:<" + std::to_string(text.size()) + " chars>";
        std::string word = "STRING:";
        // Newlines are written as backslash-n so that each word stays on one line of the dump.
        for (char c : text) word += c == '\n' ? std::string("\\n") : std::string(1, c);
        return word;
    }
    case TOK_GT:
    case TOK_GE:
    case TOK_LT:
    case TOK_LE: {
        // Comparison tokens carry a pointer to an integer rather than text; ">=" with a stored 3
        // gives ">=:3".
        std::string word = std::string(info.text) + ":" + std::to_string(*yylval.code);
        std::free(yylval.code);
        return word;
    }
    default:
        // Tokens without a spelling, such as TOK_EOL_TOKEN, TOK_UNUSED or TOK_T76, fall back to
        // their name.
        return info.text ? info.text : info.name;
    }
}
