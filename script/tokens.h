// Token codes of the script language and the value a token carries.
//
// The codes 258 to 392 keep their numbers outside the parser: 260 to 278 are
// the block kinds, 281 to 283 the stored values of SlopeRankType (329 when it
// is not set), 375 to 378 the comparison codes that Select receives, and 291,
// 325 and 329 what the reader of saved family-trade reports returns for a
// word, an equals sign and the end of a line.
//
// The lexer, the parser and every other user include this header.  A bison
// parser emits the same token enumeration and value type, each guarded by
// YYTOKENTYPE and YYSTYPE_IS_DECLARED: the grammar includes this header in its
// `%code requires`, so the definitions here come first and bison's own are
// skipped (a %union in the grammar is then only the list of the members
// below, which its type tags name).  Were the generated enumeration read
// first, this one steps aside; the checks below hold the numbers either way.
#pragma once

#include <cstdint>

struct EXPR;

#ifndef YYTOKENTYPE
#define YYTOKENTYPE
enum yytokentype {
    YYEMPTY = -2,               // no look-ahead token
    YYEOF = 0,                  // end of the input
    YYerror = 256,
    YYUNDEF = 257,
    TOK_DATE = 258,             // date
    TOK_NUMBER = 259,           // number
    KW_CorvRank = 260,          // "CorvRank"
    KW_SlopeRank = 261,         // "SlopeRank"
    KW_CombineRank = 262,       // "CombineRank"
    KW_CorvFamilyTrade = 263,   // "CorvFamilyTrade"
    KW_SlopeFamilyTrade = 264,  // "SlopeFamilyTrade"
    KW_CombineFamilyTrade = 265,// "CombineFamilyTrade"
    KW_ExprFamilyTrade = 266,   // "ExprFamilyTrade"
    KW_CorvPairTrade = 267,     // "CorvPairTrade"
    KW_SignalPairTrade = 268,   // "SignalPairTrade"
    KW_BBandTrade = 269,        // "BBandTrade"
    TOK_T76 = 270,              // block kind of the header name T76
    TOK_T17 = 271,              // block kind of the header name T17
    TOK_T87 = 272,              // block kind of the header name T87
    KW_Portfolio = 273,         // "Portfolio"
    KW_RsiTrade = 274,          // "RsiTrade"
    KW_FamPrint = 275,          // "FamPrint"
    KW_LinearRegTrade = 276,    // "LinearRegTrade"
    KW_CorvFamilyPeriod = 277,  // "CorvFamilyPeriod"
    KW_CorvFamilyEval = 278,    // "CorvFamilyEval"
    KW_SlopeRankType = 279,     // "SlopeRankType"
    KW_DisplayRankPositions = 280,// "DisplayRankPositions"
    KW_DeltaPosition = 281,     // "DeltaPosition"
    KW_DeltaValue = 282,        // "DeltaValue"
    KW_DeltaValueEMA = 283,     // "DeltaValueEMA"
    KW_CorvFilter = 284,        // "CorvFilter"
    KW_SlopeFilter = 285,       // "SlopeFilter"
    KW_Combine = 286,           // "Combine"
    KW_Family = 287,            // "Family"
    KW_RankInterval = 288,      // "RankInterval"
    KW_Corv = 289,              // "Corv"
    KW_Delay = 290,             // "Delay"
    TOK_NAME = 291,             // name
    KW_MMarket = 292,           // "MMarket"
    KW_HistoryDays = 293,       // "HistoryDays"
    TOK_STRING = 294,           // quoted text
    KW_Print = 295,             // "Print"
    KW_StartDate = 296,         // "StartDate"
    KW_StopDate = 297,          // "StopDate"
    KW_BuyMinRank = 298,        // "BuyMinRank"
    KW_HoldMaxRank = 299,       // "HoldMaxRank"
    KW_Positions = 300,         // "Positions"
    KW_HoldMinDays = 301,       // "HoldMinDays"
    KW_PenaltyDays = 302,       // "PenaltyDays"
    KW_Penalty = 303,           // "Penalty"
    KW_SlopeDays = 304,         // "SlopeDays"
    KW_RelativeRankSell = 305,  // "RelativeRankSell"
    KW_DumpDate = 306,          // "DumpDate"
    KW_FilterDays = 307,        // "FilterDays"
    KW_LookbackDays = 308,      // "LookbackDays"
    KW_Days = 309,              // "Days"
    KW_PellCompatibility = 310, // "PellCompatibility"
    KW_TaxLots = 311,           // "TaxLots"
    KW_MarginLoanFund = 312,    // "MarginLoanFund"
    KW_Fund = 313,              // "Fund"
    KW_Index = 314,             // "Index"
    KW_QdlFile = 315,           // "QdlFile"
    KW_Signal = 316,            // "Signal"
    KW_InitPosition = 317,      // "InitPosition"
    KW_CreateSignal = 318,      // "CreateSignal"
    KW_AdjustedQdlFile = 319,   // "AdjustedQdlFile"
    KW_Name = 320,              // "Name"
    KW_Iterate = 321,           // "Iterate"
    TOK_LPAREN = 322,           // "("
    TOK_RPAREN = 323,           // ")"
    TOK_DOTDOT = 324,           // ".."
    TOK_EQUALS = 325,           // "="
    TOK_LBRACKET = 326,         // "["
    TOK_RBRACKET = 327,         // "]"
    TOK_COMMA = 328,            // ","
    TOK_EOL_TOKEN = 329,        // end of a line; never scanned
    KW_Buy = 330,               // "Buy"
    KW_Sell = 331,              // "Sell"
    KW_BuySellLevel = 332,      // "BuySellLevel"
    KW_Total = 333,             // "Total"
    KW_Shares = 334,            // "Shares"
    KW_PerShare = 335,          // "PerShare"
    KW_CashIn = 336,            // "CashIn"
    KW_CashOut = 337,           // "CashOut"
    KW_Lreg = 338,              // "Lreg"
    KW_Roc = 339,               // "Roc"
    KW_Ema = 340,               // "Ema"
    KW_Rsi = 341,               // "Rsi"
    KW_Sum = 342,               // "Sum"
    TOK_PLUS = 343,             // "+"
    TOK_MINUS = 344,            // "-"
    TOK_STAR = 345,             // "*"
    TOK_SLASH = 346,            // "/"
    KW_Sma = 347,               // "Sma"
    KW_WriteFile = 348,         // "WriteFile"
    KW_Save = 349,              // "Save"
    TOK_PERCENT = 350,          // "%"
    KW_Max = 351,               // "Max"
    KW_Min = 352,               // "Min"
    KW_Warp = 353,              // "Warp"
    KW_Irate = 354,             // "Irate"
    KW_First = 355,             // "First"
    KW_Last = 356,              // "Last"
    KW_And = 357,               // "And"
    KW_Or = 358,                // "Or"
    KW_Not = 359,               // "Not"
    KW_Vector = 360,            // "Vector"
    KW_Edit = 361,              // "Edit"
    KW_Stdev = 362,             // "Stdev"
    KW_Sgn = 363,               // "Sgn"
    KW_Avg = 364,               // "Avg"
    KW_FamAvg = 365,            // "FamAvg"
    KW_Raw = 366,               // "Raw"
    KW_Expression = 367,        // "Expression"
    KW_Shift = 368,             // "Shift"
    KW_Stretch = 369,           // "Stretch"
    KW_Emaz = 370,              // "Emaz"
    KW_ZigZag = 371,            // "ZigZag"
    KW_Log = 372,               // "Log"
    KW_Pow = 373,               // "Pow"
    KW_Sort = 374,              // "Sort"
    TOK_GT = 375,               // ">"
    TOK_GE = 376,               // ">="
    TOK_LT = 377,               // "<"
    TOK_LE = 378,               // "<="
    KW_Select = 379,            // "Select"
    KW_FamPos = 380,            // "FamPos"
    KW_FamAD = 381,             // "FamAD"
    KW_Delete = 382,            // "Delete"
    KW_GetMember = 383,         // "GetMember"
    KW_FamAnd = 384,            // "FamAnd"
    KW_FamOr = 385,             // "FamOr"
    KW_FamAndNot = 386,         // "FamAndNot"
    KW_FamSum = 387,            // "FamSum"
    KW_FamCast = 388,           // "FamCast"
    KW_If = 389,                // "If"
    KW_Else = 390,              // "Else"
    KW_EndIf = 391,             // "EndIf"
    TOK_UNUSED = 392,           // never scanned
};
typedef enum yytokentype yytoken_kind_t;
#endif

static_assert(TOK_DATE == 258 && TOK_UNUSED == 392, "token codes run from 258 to 392");
static_assert(KW_CorvRank == 260 && KW_CorvFamilyEval == 278, "block kinds");
static_assert(TOK_T76 == 270 && TOK_T17 == 271 && TOK_T87 == 272, "block kinds of T76, T17, T87");
static_assert(KW_DeltaPosition == 281 && KW_DeltaValue == 282 && KW_DeltaValueEMA == 283, "SlopeRankType values");
static_assert(TOK_NAME == 291 && TOK_EQUALS == 325 && TOK_EOL_TOKEN == 329, "report reader codes");
static_assert(TOK_GT == 375 && TOK_GE == 376 && TOK_LT == 377 && TOK_LE == 378, "comparison codes");

// The value of a token, one word: for DATE, NUMBER and NAME a heap copy of the
// token's text, for STRING a heap copy of the text between the quotes, for the
// comparisons a heap cell holding the token's own code; every other token
// carries none.  The lexer allocates both kinds with malloc, and the action
// that consumes the token releases them with free (or keeps them).  `expr` is
// the parser's: the value of an expression on its stack; so is `flag`, the
// percent mark of a rank setting.
#if !defined YYSTYPE && !defined YYSTYPE_IS_DECLARED
union YYSTYPE {
    char* text;
    int32_t* code;
    int32_t flag;
    EXPR* expr;
};
typedef union YYSTYPE YYSTYPE;
#define YYSTYPE_IS_TRIVIAL 1
#define YYSTYPE_IS_DECLARED 1
#endif
