/* The script grammar.  The parser builds no tree: each production's action
   runs when the production is reduced, so statements execute, settings are
   stored and finished blocks run while the file is being read.  Actions are
   one call each; the work lives in parser_actions and the statement modules.

   Built with bison's yacc.c skeleton and compiled as C++.  The stack starts
   with room for 200 entries and doubles up to 10000; a parse that fills the
   last entry stops with "parser stack overflow".  Room that cannot be had
   ends the parse as memory that runs out anywhere else does. */

%code requires {
#include "script/tokens.h"
}

%{
#include <cstdlib>

#include "portfolio/transactions.h"
#include "script/lexer.h"
#include "script/parser.h"
#include "script/parser_actions.h"
#include "script/settings_actions.h"
#include "script/statements.h"
#include "script_core/discard.h"
#include "sweep/iterate.h"

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define YYMALLOC parser_stack_alloc
#define YYFREE parser_stack_free
%}

%union {
    char* text;
    int32_t* code;
    int32_t flag;
    EXPR* expr;
}

/* The lexer's token codes, each with its fixed number. */
%token <text> TOK_DATE 258
%token <text> TOK_NUMBER 259
%token KW_CorvRank 260
%token KW_SlopeRank 261
%token KW_CombineRank 262
%token KW_CorvFamilyTrade 263
%token KW_SlopeFamilyTrade 264
%token KW_CombineFamilyTrade 265
%token KW_ExprFamilyTrade 266
%token KW_CorvPairTrade 267
%token KW_SignalPairTrade 268
%token KW_BBandTrade 269
%token TOK_T76 270
%token TOK_T17 271
%token TOK_T87 272
%token KW_Portfolio 273
%token KW_RsiTrade 274
%token KW_FamPrint 275
%token KW_LinearRegTrade 276
%token KW_CorvFamilyPeriod 277
%token KW_CorvFamilyEval 278
%token KW_SlopeRankType 279
%token KW_DisplayRankPositions 280
%token KW_DeltaPosition 281
%token KW_DeltaValue 282
%token KW_DeltaValueEMA 283
%token KW_CorvFilter 284
%token KW_SlopeFilter 285
%token KW_Combine 286
%token KW_Family 287
%token KW_RankInterval 288
%token KW_Corv 289
%token KW_Delay 290
%token <text> TOK_NAME 291
%token KW_MMarket 292
%token KW_HistoryDays 293
%token <text> TOK_STRING 294
%token KW_Print 295
%token KW_StartDate 296
%token KW_StopDate 297
%token KW_BuyMinRank 298
%token KW_HoldMaxRank 299
%token KW_Positions 300
%token KW_HoldMinDays 301
%token KW_PenaltyDays 302
%token KW_Penalty 303
%token KW_SlopeDays 304
%token KW_RelativeRankSell 305
%token KW_DumpDate 306
%token KW_FilterDays 307
%token KW_LookbackDays 308
%token KW_Days 309
%token KW_PellCompatibility 310
%token KW_TaxLots 311
%token KW_MarginLoanFund 312
%token KW_Fund 313
%token KW_Index 314
%token KW_QdlFile 315
%token KW_Signal 316
%token KW_InitPosition 317
%token KW_CreateSignal 318
%token KW_AdjustedQdlFile 319
%token KW_Name 320
%token KW_Iterate 321
%token TOK_LPAREN 322
%token TOK_RPAREN 323
%token TOK_DOTDOT 324
%token TOK_EQUALS 325
%token TOK_LBRACKET 326
%token TOK_RBRACKET 327
%token TOK_COMMA 328
%token TOK_EOL_TOKEN 329
%token KW_Buy 330
%token KW_Sell 331
%token KW_BuySellLevel 332
%token KW_Total 333
%token KW_Shares 334
%token KW_PerShare 335
%token KW_CashIn 336
%token KW_CashOut 337
%token KW_Lreg 338
%token KW_Roc 339
%token KW_Ema 340
%token KW_Rsi 341
%token KW_Sum 342
%token TOK_PLUS 343
%token TOK_MINUS 344
%token TOK_STAR 345
%token TOK_SLASH 346
%token KW_Sma 347
%token KW_WriteFile 348
%token KW_Save 349
%token TOK_PERCENT 350
%token KW_Max 351
%token KW_Min 352
%token KW_Warp 353
%token KW_Irate 354
%token KW_First 355
%token KW_Last 356
%token KW_And 357
%token KW_Or 358
%token KW_Not 359
%token KW_Vector 360
%token KW_Edit 361
%token KW_Stdev 362
%token KW_Sgn 363
%token KW_Avg 364
%token KW_FamAvg 365
%token KW_Raw 366
%token KW_Expression 367
%token KW_Shift 368
%token KW_Stretch 369
%token KW_Emaz 370
%token KW_ZigZag 371
%token KW_Log 372
%token KW_Pow 373
%token KW_Sort 374
%token <code> TOK_GT 375
%token <code> TOK_GE 376
%token <code> TOK_LT 377
%token <code> TOK_LE 378
%token KW_Select 379
%token KW_FamPos 380
%token KW_FamAD 381
%token KW_Delete 382
%token KW_GetMember 383
%token KW_FamAnd 384
%token KW_FamOr 385
%token KW_FamAndNot 386
%token KW_FamSum 387
%token KW_FamCast 388
%token KW_If 389
%token KW_Else 390
%token KW_EndIf 391
%token TOK_UNUSED 392

%type <expr> expr edit_day buy_or_sell
%type <code> comparison
%type <text> number_value date_value signal_value name_or_number
%type <flag> percent_mark

/* Values left on the stack by an abandoned parse are released. */
%destructor { std::free($$); } <text> <code>
%destructor { discard_expr($$); } <expr>

/* Lowest first; every binary operator is left-associative.  Unary minus
   takes the precedence of Not, above every binary operator. */
%left TOK_PLUS TOK_MINUS
%left TOK_STAR TOK_SLASH
%left KW_FamAnd KW_FamAndNot KW_FamOr
%left KW_Or
%left KW_And
%precedence KW_Not

%expect 0
%start blocks

%%

blocks
    : command_block blocks
    | expression_block blocks
    | command_block
    | expression_block
    ;

expression_block
    : expression_header statements
    | expression_header
    ;

command_block
    : command_header settings
    | command_header
    ;

statements
    : statement statements
    | statement
    ;

settings
    : setting settings
    | setting
    ;

expression_header
    : TOK_LBRACKET KW_Expression TOK_RBRACKET   { begin_expression_block(); }
    ;

command_header
    : TOK_LBRACKET block_name TOK_RBRACKET      { begin_command_block(); }
    ;

block_name
    : KW_CorvRank             { choose_block_kind(KW_CorvRank); }
    | KW_SlopeRank            { choose_block_kind(KW_SlopeRank); }
    | KW_CombineRank          { choose_block_kind(KW_CombineRank); }
    | KW_CorvFamilyTrade      { choose_block_kind(KW_CorvFamilyTrade); }
    | KW_SlopeFamilyTrade     { choose_block_kind(KW_SlopeFamilyTrade); }
    | KW_CombineFamilyTrade   { choose_block_kind(KW_CombineFamilyTrade); }
    | KW_ExprFamilyTrade      { choose_block_kind(KW_ExprFamilyTrade); }
    | KW_CorvPairTrade        { choose_block_kind(KW_CorvPairTrade); }
    | KW_SignalPairTrade      { choose_block_kind(KW_SignalPairTrade); }
    | KW_Portfolio            { choose_block_kind(KW_Portfolio); }
    | KW_RsiTrade             { choose_block_kind(KW_RsiTrade); }
    | KW_BBandTrade           { choose_block_kind(KW_BBandTrade); }
    | KW_LinearRegTrade       { choose_block_kind(KW_LinearRegTrade); }
    | KW_CorvFamilyPeriod     { choose_block_kind(KW_CorvFamilyPeriod); }
    | KW_CorvFamilyEval       { choose_block_kind(KW_CorvFamilyEval); }
    | TOK_NAME                { choose_named_block($1); }
    ;

/* Settings lines and portfolio statements: each starts with its key.  A
   value that may be swept is stored, or bound to its pending Iterate, as soon
   as it is complete: the first of two values before the "," that follows it,
   so a second Iterate( on the line never replaces the first one's. */
setting
    : KW_SlopeRankType TOK_EQUALS slope_rank_type
    | KW_CorvFilter TOK_EQUALS number_value { store_number_setting(KW_CorvFilter, 0, $3); }
          TOK_COMMA number_value                            { store_number_setting(KW_CorvFilter, 1, $6); }
    | KW_SlopeFilter TOK_EQUALS number_value                { store_number_setting(KW_SlopeFilter, 0, $3); }
    | KW_SlopeDays TOK_EQUALS number_value                  { store_number_setting(KW_SlopeDays, 0, $3); }
    | KW_FilterDays TOK_EQUALS number_value                 { store_number_setting(KW_FilterDays, 0, $3); }
    | KW_LookbackDays TOK_EQUALS number_value               { store_number_setting(KW_LookbackDays, 0, $3); }
    | KW_Combine TOK_EQUALS number_value { store_number_setting(KW_Combine, 0, $3); }
          TOK_COMMA number_value                            { store_number_setting(KW_Combine, 1, $6); }
    | KW_BuySellLevel TOK_EQUALS number_value               { store_number_setting(KW_BuySellLevel, 0, $3); }
    | KW_BuySellLevel TOK_EQUALS number_value { store_number_setting(KW_BuySellLevel, 0, $3); }
          TOK_COMMA number_value                            { store_number_setting(KW_BuySellLevel, 1, $6); }
    | KW_StartDate TOK_EQUALS date_value                    { store_start_date($3); }
    | KW_StopDate TOK_EQUALS TOK_DATE                       { store_date_setting(KW_StopDate, $3); }
    | KW_DumpDate TOK_EQUALS TOK_DATE                       { store_date_setting(KW_DumpDate, $3); }
    | KW_TaxLots TOK_EQUALS TOK_NUMBER                      { store_integer_setting(KW_TaxLots, $3); }
    | KW_BuyMinRank TOK_EQUALS number_value percent_mark    { store_rank_setting(KW_BuyMinRank, $3, $4); }
    | KW_HoldMaxRank TOK_EQUALS number_value percent_mark   { store_rank_setting(KW_HoldMaxRank, $3, $4); }
    | KW_RelativeRankSell TOK_EQUALS number_value           { store_number_setting(KW_RelativeRankSell, 0, $3); }
    | KW_DisplayRankPositions TOK_EQUALS TOK_NUMBER         { store_integer_setting(KW_DisplayRankPositions, $3); }
    | KW_RankInterval TOK_EQUALS TOK_NUMBER                 { store_integer_setting(KW_RankInterval, $3); }
    | KW_PellCompatibility TOK_EQUALS TOK_NUMBER            { store_integer_setting(KW_PellCompatibility, $3); }
    | KW_Positions TOK_EQUALS number_value                  { store_number_setting(KW_Positions, 0, $3); }
    | KW_HoldMinDays TOK_EQUALS number_value                { store_number_setting(KW_HoldMinDays, 0, $3); }
    | KW_PenaltyDays TOK_EQUALS number_value                { store_number_setting(KW_PenaltyDays, 0, $3); }
    /* Penalty cannot be swept: Iterate( after it is a syntax error rather
       than an Iterate that no setting binds. */
    | KW_Penalty TOK_EQUALS TOK_NUMBER                      { store_penalty($3); }
    | KW_Delay TOK_EQUALS number_value                      { store_number_setting(KW_Delay, 0, $3); }
    | KW_HistoryDays TOK_EQUALS TOK_NUMBER                  { store_integer_setting(KW_HistoryDays, $3); }
    | KW_Family TOK_EQUALS name_or_number                   { store_text_setting(KW_Family, $3); }
    | KW_MMarket TOK_EQUALS name_or_number                  { store_text_setting(KW_MMarket, $3); }
    | KW_Signal TOK_EQUALS signal_value                     { store_signal($3); }
    | KW_CreateSignal TOK_EQUALS name_or_number             { store_text_setting(KW_CreateSignal, $3); }
    | KW_QdlFile TOK_EQUALS name_or_number                  { store_text_setting(KW_QdlFile, $3); }
    | KW_AdjustedQdlFile TOK_EQUALS TOK_NAME                { store_text_setting(KW_AdjustedQdlFile, $3); }
    | KW_Fund TOK_EQUALS name_or_number                     { store_text_setting(KW_Fund, $3); }
    | KW_Index TOK_EQUALS name_or_number                    { store_text_setting(KW_Index, $3); }
    | KW_Name TOK_EQUALS TOK_NAME                           { store_text_setting(KW_Name, $3); }
    | KW_MarginLoanFund TOK_EQUALS TOK_NAME                 { store_text_setting(KW_MarginLoanFund, $3); }
    | KW_MarginLoanFund TOK_EQUALS TOK_NAME TOK_PLUS TOK_NUMBER
                                                            { store_margin_loan($3, $5); }
    | KW_InitPosition TOK_EQUALS name_or_number { init_position_fund($3); }
          TOK_COMMA TOK_DATE                                { init_position_date($6); }
    | KW_Buy { begin_transaction(); } TOK_EQUALS TOK_NAME TOK_COMMA TOK_DATE amounts
                                                            { buy_statement($4, $6); }
    | KW_Sell { begin_transaction(); } TOK_EQUALS TOK_NAME TOK_COMMA TOK_DATE amounts
                                                            { sell_statement($4, $6); }
    | KW_CashIn TOK_EQUALS TOK_NUMBER TOK_COMMA TOK_DATE    { cash_in_statement($3, $5); }
    | KW_CashOut TOK_EQUALS TOK_NUMBER TOK_COMMA TOK_DATE   { cash_out_statement($3, $5); }
    ;

slope_rank_type
    : KW_DeltaPosition                          { store_slope_rank_type(KW_DeltaPosition); }
    | KW_DeltaValue                             { store_slope_rank_type(KW_DeltaValue); }
    | KW_DeltaValueEMA                          { store_slope_rank_type(KW_DeltaValueEMA); }
    ;

percent_mark
    : TOK_PERCENT                               { $$ = 1; }
    | %empty                                    { $$ = 0; }
    ;

/* A plain value carries its text; an Iterate(...) carries none, its values
   going to the pending Iterate as they are read. */
number_value
    : TOK_NUMBER                                { $$ = $1; }
    | KW_Iterate TOK_LPAREN { begin_iterate(); } number_iterate TOK_RPAREN
                                                { $$ = nullptr; }
    ;

number_iterate
    : number_list
    | number_range
    ;

number_list
    : TOK_NUMBER                                { iterate_value($1); }
    | TOK_NUMBER { iterate_value($1); } TOK_COMMA number_list
    ;

number_range
    : TOK_NUMBER { iterate_range_from($1); } TOK_DOTDOT TOK_NUMBER range_step
                                                { iterate_range_to($4); }
    ;

date_value
    : TOK_DATE                                  { $$ = $1; }
    | KW_Iterate TOK_LPAREN { begin_iterate(); } date_iterate TOK_RPAREN
                                                { $$ = nullptr; }
    ;

date_iterate
    : date_list
    | date_range
    ;

date_list
    : TOK_DATE                                  { iterate_value($1); }
    | TOK_DATE { iterate_value($1); } TOK_COMMA date_list
    ;

date_range
    : TOK_DATE { iterate_range_from($1); } TOK_DOTDOT TOK_DATE range_step
                                                { iterate_range_to($4); }
    ;

range_step
    : TOK_COMMA TOK_NUMBER                      { iterate_range_step($2); }
    | %empty                                    { iterate_default_step(); }
    ;

signal_value
    : name_or_number                            { $$ = $1; }
    | KW_Iterate TOK_LPAREN { begin_iterate(); } name_list TOK_RPAREN
                                                { $$ = nullptr; }
    ;

name_list
    : name_or_number                            { iterate_value($1); }
    | name_or_number { iterate_value($1); } TOK_COMMA name_list
    ;

name_or_number
    : TOK_NAME                                  { $$ = $1; }
    | TOK_NUMBER                                { $$ = $1; }
    ;

/* At most two different amount keys, in either order. */
amounts
    : TOK_COMMA KW_Total TOK_EQUALS TOK_NUMBER { transaction_amount(KW_Total, $4); } amounts_after_total
    | TOK_COMMA KW_Shares TOK_EQUALS TOK_NUMBER { transaction_amount(KW_Shares, $4); } amounts_after_shares
    | TOK_COMMA KW_PerShare TOK_EQUALS TOK_NUMBER { transaction_amount(KW_PerShare, $4); } amounts_after_per_share
    | %empty
    ;

amounts_after_total
    : TOK_COMMA KW_Shares TOK_EQUALS TOK_NUMBER     { transaction_amount(KW_Shares, $4); }
    | TOK_COMMA KW_PerShare TOK_EQUALS TOK_NUMBER   { transaction_amount(KW_PerShare, $4); }
    | %empty
    ;

amounts_after_shares
    : TOK_COMMA KW_Total TOK_EQUALS TOK_NUMBER      { transaction_amount(KW_Total, $4); }
    | TOK_COMMA KW_PerShare TOK_EQUALS TOK_NUMBER   { transaction_amount(KW_PerShare, $4); }
    | %empty
    ;

amounts_after_per_share
    : TOK_COMMA KW_Shares TOK_EQUALS TOK_NUMBER     { transaction_amount(KW_Shares, $4); }
    | TOK_COMMA KW_Total TOK_EQUALS TOK_NUMBER      { transaction_amount(KW_Total, $4); }
    | %empty
    ;

statement
    : TOK_NAME TOK_EQUALS expr                                      { statement_assign($1, $3); }
    | KW_WriteFile TOK_LPAREN expr TOK_COMMA TOK_NAME TOK_RPAREN    { statement_write_file($3, $5, nullptr); }
    | KW_WriteFile TOK_LPAREN expr TOK_COMMA TOK_NAME TOK_COMMA TOK_STRING TOK_RPAREN
                                                                    { statement_write_file($3, $5, $7); }
    | KW_Print TOK_LPAREN print_items TOK_RPAREN                    { statement_print(); }
    | KW_FamPrint TOK_LPAREN fam_print_items TOK_RPAREN             { statement_fam_print(); }
    | KW_Delete TOK_LPAREN expr_list TOK_RPAREN                     { delete_symbols(); }
    | KW_Save TOK_LPAREN expr TOK_RPAREN                            { statement_save($3); }
    | KW_If TOK_LPAREN expr TOK_RPAREN                              { stmt_if($3); }
    | KW_Else                                                       { stmt_else(); }
    | KW_EndIf                                                      { stmt_endif(); }
    ;

print_items
    : expr TOK_COMMA TOK_STRING TOK_COMMA print_items               { print_item($1, $3); }
    | TOK_STRING TOK_COMMA print_items                              { print_item(nullptr, $1); }
    | expr TOK_COMMA TOK_STRING                                     { print_last_item($1, $3, nullptr); }
    | TOK_STRING                                                    { print_last_item(nullptr, $1, nullptr); }
    | expr TOK_COMMA TOK_STRING TOK_COMMA TOK_NUMBER                { print_last_item($1, $3, $5); }
    ;

fam_print_items
    : fam_print_item
    | fam_print_items TOK_COMMA fam_print_item
    ;

fam_print_item
    : expr TOK_COMMA TOK_STRING                                     { fam_print_item($1, $3); }
    ;

expr_list
    : expr                                                          { list_item($1); }
    | expr_list TOK_COMMA expr                                      { list_item($3); }
    ;

expr
    : TOK_NAME                                  { $$ = expr_name($1); }
    | TOK_NUMBER                                { $$ = expr_number($1); }
    | TOK_LPAREN expr TOK_RPAREN                { $$ = $2; }
    | TOK_MINUS expr %prec KW_Not               { $$ = expr_unary(TOK_MINUS, $2); }
    | KW_Not expr                               { $$ = expr_unary(KW_Not, $2); }
    | expr TOK_PLUS expr                        { $$ = expr_binary(TOK_PLUS, $1, $3); }
    | expr TOK_MINUS expr                       { $$ = expr_binary(TOK_MINUS, $1, $3); }
    | expr TOK_STAR expr                        { $$ = expr_binary(TOK_STAR, $1, $3); }
    | expr TOK_SLASH expr                       { $$ = expr_binary(TOK_SLASH, $1, $3); }
    | expr KW_And expr                          { $$ = expr_binary(KW_And, $1, $3); }
    | expr KW_Or expr                           { $$ = expr_binary(KW_Or, $1, $3); }
    | expr KW_FamAnd expr                       { $$ = expr_fam_and($1, $3); }
    | expr KW_FamAndNot expr                    { $$ = expr_fam_and_not($1, $3); }
    | expr KW_FamOr expr                        { $$ = expr_fam_or($1, $3); }
    | KW_Sum TOK_LPAREN expr TOK_RPAREN                             { $$ = expr_call1(KW_Sum, $3); }
    | KW_Irate TOK_LPAREN expr TOK_RPAREN                           { $$ = expr_call1(KW_Irate, $3); }
    | KW_Max TOK_LPAREN expr TOK_RPAREN                             { $$ = expr_call1(KW_Max, $3); }
    | KW_Min TOK_LPAREN expr TOK_RPAREN                             { $$ = expr_call1(KW_Min, $3); }
    | KW_First TOK_LPAREN expr TOK_RPAREN                           { $$ = expr_call1(KW_First, $3); }
    | KW_Last TOK_LPAREN expr TOK_RPAREN                            { $$ = expr_call1(KW_Last, $3); }
    | KW_Days TOK_LPAREN expr TOK_RPAREN                            { $$ = expr_call1(KW_Days, $3); }
    | KW_Sgn TOK_LPAREN expr TOK_RPAREN                             { $$ = expr_call1(KW_Sgn, $3); }
    | KW_FamAvg TOK_LPAREN expr TOK_RPAREN                          { $$ = expr_call1(KW_FamAvg, $3); }
    | KW_FamSum TOK_LPAREN expr TOK_RPAREN                          { $$ = expr_call1(KW_FamSum, $3); }
    | KW_FamPos TOK_LPAREN expr TOK_RPAREN                          { $$ = expr_call1(KW_FamPos, $3); }
    | KW_FamAD TOK_LPAREN expr TOK_RPAREN                           { $$ = expr_call1(KW_FamAD, $3); }
    | KW_Log TOK_LPAREN expr TOK_RPAREN                             { $$ = expr_call1(KW_Log, $3); }
    | KW_Signal TOK_LPAREN expr TOK_RPAREN                          { $$ = expr_call1(KW_Signal, $3); }
    | KW_Vector TOK_LPAREN expr TOK_RPAREN                          { $$ = expr_call1(KW_Vector, $3); }
    | KW_Sort TOK_LPAREN expr TOK_RPAREN                            { $$ = expr_call1(KW_Sort, $3); }
    | KW_Lreg TOK_LPAREN expr TOK_COMMA expr TOK_RPAREN             { $$ = expr_call2(KW_Lreg, $3, $5); }
    | KW_Roc TOK_LPAREN expr TOK_COMMA expr TOK_RPAREN              { $$ = expr_call2(KW_Roc, $3, $5); }
    | KW_Ema TOK_LPAREN expr TOK_COMMA expr TOK_RPAREN              { $$ = expr_call2(KW_Ema, $3, $5); }
    | KW_Emaz TOK_LPAREN expr TOK_COMMA expr TOK_RPAREN             { $$ = expr_call2(KW_Emaz, $3, $5); }
    | KW_Sma TOK_LPAREN expr TOK_COMMA expr TOK_RPAREN              { $$ = expr_call2(KW_Sma, $3, $5); }
    | KW_Rsi TOK_LPAREN expr TOK_COMMA expr TOK_RPAREN              { $$ = expr_call2(KW_Rsi, $3, $5); }
    | KW_Max TOK_LPAREN expr TOK_COMMA expr TOK_RPAREN              { $$ = expr_call2(KW_Max, $3, $5); }
    | KW_Min TOK_LPAREN expr TOK_COMMA expr TOK_RPAREN              { $$ = expr_call2(KW_Min, $3, $5); }
    | KW_Stdev TOK_LPAREN expr TOK_COMMA expr TOK_RPAREN            { $$ = expr_call2(KW_Stdev, $3, $5); }
    | KW_Shift TOK_LPAREN expr TOK_COMMA expr TOK_RPAREN            { $$ = expr_call2(KW_Shift, $3, $5); }
    | KW_Stretch TOK_LPAREN expr TOK_COMMA expr TOK_RPAREN          { $$ = expr_call2(KW_Stretch, $3, $5); }
    | KW_ZigZag TOK_LPAREN expr TOK_COMMA expr TOK_RPAREN           { $$ = expr_call2(KW_ZigZag, $3, $5); }
    | KW_Pow TOK_LPAREN expr TOK_COMMA expr TOK_RPAREN              { $$ = expr_call2(KW_Pow, $3, $5); }
    | KW_Warp TOK_LPAREN expr TOK_COMMA expr TOK_COMMA expr TOK_RPAREN
                                                                    { $$ = expr_warp($3, $5, $7); }
    | KW_Corv TOK_LPAREN expr TOK_COMMA expr TOK_COMMA expr TOK_COMMA expr TOK_RPAREN
                                                                    { $$ = expr_corv($3, $5, $7, $9); }
    | KW_Avg TOK_LPAREN expr_list TOK_RPAREN                        { $$ = expr_avg(); }
    | KW_Family TOK_LPAREN expr_list TOK_RPAREN                     { $$ = expr_family(); }
    | KW_FamCast TOK_LPAREN expr TOK_COMMA expr TOK_RPAREN          { $$ = expr_fam_cast($3, $5); }
    | KW_Select TOK_LPAREN expr comparison expr TOK_RPAREN          { $$ = expr_select($3, $4, $5); }
    | KW_GetMember TOK_LPAREN expr TOK_COMMA TOK_NAME TOK_RPAREN    { $$ = expr_get_member($3, $5); }
    | KW_Raw TOK_LPAREN TOK_NAME TOK_RPAREN                         { $$ = expr_raw($3); }
    | KW_SignalPairTrade TOK_LPAREN expr TOK_COMMA expr TOK_COMMA expr TOK_RPAREN
                                                                    { $$ = expr_signal_pair_trade($3, $5, $7, nullptr); }
    | KW_SignalPairTrade TOK_LPAREN expr TOK_COMMA expr TOK_COMMA expr TOK_COMMA expr TOK_RPAREN
                                                                    { $$ = expr_signal_pair_trade($3, $5, $7, $9); }
    | KW_Edit TOK_LPAREN expr TOK_COMMA edit_day TOK_COMMA buy_or_sell TOK_RPAREN
                                                                    { $$ = expr_edit_signal($3, $5, nullptr, $7); }
    | KW_Edit TOK_LPAREN expr TOK_COMMA edit_day TOK_DOTDOT edit_day TOK_COMMA buy_or_sell TOK_RPAREN
                                                                    { $$ = expr_edit_signal($3, $5, $7, $9); }
    | KW_Edit TOK_LPAREN expr TOK_COMMA edit_day TOK_COMMA expr TOK_RPAREN
                                                                    { $$ = expr_edit_vector($3, $5, nullptr, $7); }
    | KW_Edit TOK_LPAREN expr TOK_COMMA edit_day TOK_DOTDOT edit_day TOK_COMMA expr TOK_RPAREN
                                                                    { $$ = expr_edit_vector($3, $5, $7, $9); }
    ;

edit_day
    : TOK_DATE                                  { $$ = edit_day_from_date($1); }
    | expr                                      { $$ = $1; }
    ;

buy_or_sell
    : KW_Buy                                    { $$ = new_mark_expr(1.0f); }
    | KW_Sell                                   { $$ = new_mark_expr(-1.0f); }
    ;

comparison
    : TOK_GT                                    { $$ = $1; }
    | TOK_GE                                    { $$ = $1; }
    | TOK_LT                                    { $$ = $1; }
    | TOK_LE                                    { $$ = $1; }
    ;

%%
