#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "db/fund_database.h"
#include "platform/fatal.h"
#include "script/lexer.h"
#include "script/parser.h"
#include "script/parser_actions.h"
#include "script/script_runner.h"
#include "script/statements.h"
#include "script_core/symbol_table.h"
#include "tests/support/capture.h"
#include "tests/support/test_drive.h"

namespace {

// Writes a script into the scratch drive and returns its host path.
std::string write_script(const testdb::TestDrive& drive, const std::string& text) {
    std::string path = drive.path("script.ost");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

// Parses a script file and returns yyparse's result; standard output captured.
int parse_file(const std::string& path, std::string& out) {
    testdb::StdoutCapture capture;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    line_number = 1;
    block_state = NO_BLOCK;
    yyrestart(f);
    int rc = yyparse();
    std::fclose(f);
    out = capture.Text();
    reset_expression_state();
    return rc;
}

std::string assignments(int count) {
    std::string text = "[Expression]\n";
    for (int i = 0; i < count; ++i) text += "x = 5\n";
    return text;
}

TEST(ParserStack, HoldsNineThousandNineHundredNinetyFiveStatements) {
    testdb::TestDrive drive;
    std::string out;
    EXPECT_EQ(parse_file(write_script(drive, assignments(9995)), out), 0);
    EXPECT_EQ(out, "");
}

TEST(ParserStack, OverflowsAtTheLastOfNineThousandNineHundredNinetySix) {
    testdb::TestDrive drive;
    std::string out;
    EXPECT_EQ(parse_file(write_script(drive, assignments(9996)), out), 2);
    EXPECT_EQ(out, "\n***********************\nparser stack overflow, line 9997, input '5'\n");
}

TEST(Parser, SyntaxErrorReturnsOneAndQuotesTheToken) {
    testdb::TestDrive drive;
    std::string out;
    EXPECT_EQ(parse_file(write_script(drive, "[Expression]\nx = Ema(y)\n"), out), 1);
    EXPECT_EQ(out, "\n***********************\nparse error, line 2, input ')'\n");
}

TEST(Parser, HeaderNameIsJudgedBeforeItsBracket) {
    // Without the "]" the block neither runs nor resets anything; the kind is chosen.
    struct Case {
        const char* header;
        int32_t kind;
    } cases[] = {{"[T76", 270}, {"[T17", 271}, {"[T87", 272}, {"[Portfolio", 273}, {"[CorvFamilyEval", 278}};
    testdb::TestDrive drive;
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(parse_file(write_script(drive, c.header), out), 1) << c.header;
        EXPECT_EQ(pending_block_kind, c.kind) << c.header;
        EXPECT_EQ(block_state, NO_BLOCK) << c.header;
    }
}

// Which operation a script reaches first, told by the message it ends with
// (numbers fail the type check of the operators that take no scalars) or by
// the value it prints.
struct FirstOperation {
    const char* script;
    int exit_code;
    const char* message;
};

class ParserOrder : public testing::TestWithParam<FirstOperation> {};

TEST_P(ParserOrder, ReachesTheExpectedOperationFirst) {
    const FirstOperation& c = GetParam();
    testdb::TestDrive drive;
    std::string path = write_script(drive, std::string("[Expression]\n\n") + c.script + "\n");
    EXPECT_EXIT(
        {
            dup2(fileno(stderr), fileno(stdout));  // messages on standard output, matched with stderr
            int code = 0;
            try {
                run_script_file(path.c_str());
            } catch (const ProgramExit& e) {
                code = e.code;
            }
            std::fflush(stdout);
            std::exit(code);
        },
        testing::ExitedWithCode(c.exit_code), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Precedence, ParserOrder,
    testing::Values(
        // a + b * c is a + (b * c)
        FirstOperation{"Print(1 + 2 * 3, \"v\")", 0, "v +7\\.00"},
        FirstOperation{"Print(2 * 3 + 4, \"v\")", 0, "v +10\\.00"},
        // a * b FamAnd c is a * (b FamAnd c)
        FirstOperation{"x = 1 * 2 FamAnd 3", 1, "Arguments to FamAnd must be families"},
        FirstOperation{"x = 1 - 2 FamAndNot 3", 1, "Arguments to FamAndNot must be families"},
        // a FamOr b Or c is a FamOr (b Or c)
        FirstOperation{"x = 1 FamOr 2 Or 3", 1, "Incorrect argument types to function Or"},
        // a And b + c is (a And b) + c
        FirstOperation{"x = 1 And 2 + 3", 1, "Incorrect argument types to function And"},
        // a Or b And c is a Or (b And c)
        FirstOperation{"x = 1 Or 2 And 3", 1, "Incorrect argument types to function And"},
        // - a - b is (-a) - b, - a * b + c is ((-a) * b) + c; Not a And b is (Not a) And b
        FirstOperation{"Print(- 2 - 3, \"v\")", 0, "v +-5\\.00"},
        FirstOperation{"Print(- 2 * 3 + 7, \"v\")", 0, "v +1\\.00"},
        FirstOperation{"x = Not 1 And 2", 1, "Incorrect argument type to function Not"},
        FirstOperation{"Print(1 / 2 / 4, \"v\")", 0, "v +0\\.12"}));

INSTANTIATE_TEST_SUITE_P(
    Forms, ParserOrder,
    testing::Values(
        FirstOperation{"x = Max(1)", 1, "Incorrect argument type to function Max, line 3\nArg1 is type Scalar\n"},
        FirstOperation{"x = Max(1, 5)", 1,
                       "Incorrect argument types to function Max, line 3\nArg1 is type Scalar, arg2 is type Scalar\n"},
        FirstOperation{"x = Edit(1, 01/05/2016, Buy)", 1,
                       "Incorrect argument types to function Edit, line 3\nArg1 is type Scalar, arg2 is type "
                       "Scalar, arg3 is type Scalar\n"},
        FirstOperation{"x = Edit(1, 10..20, Sell)", 1,
                       "Incorrect argument types to function Edit, line 3\nArg1 is type Scalar, arg2 is type "
                       "Scalar,\narg3 is type Scalar, arg4 is type Scalar\n"},
        FirstOperation{"x = SignalPairTrade(1, 2, 3)", 1,
                       "First argument to SignalPairTrade not a vector or vector family, line 3\nArg1 is type Scalar\n"},
        FirstOperation{"x = Select(1 >= 2)", 1, "First argument to Select must be a familiy, line 3"},
        // The inner Family takes the one shared list; Avg is then left a family.
        FirstOperation{"x = Avg(Family(1), 2)", 1, "Arguments to Family must be vectors or scalars, line 3"},
        FirstOperation{"x = Sma(1, 3)", 1, "Incorrect argument types to function Sma"},
        FirstOperation{"x = Sum(1)", 1, "Incorrect argument type to function Sum"},
        FirstOperation{"Save(1)", 1, "Incorrect argument type to function Save"},
        FirstOperation{"Print(1, \"label\") x = Ema(1, 2)", 1, "label      1.00(.|\n)*Incorrect argument types to function Ema"},
        FirstOperation{"FamPrint(1, \"label\")", 1, "Argument to FamPrint must be family type, line 3"}));

TEST(Condition, TruthOfScalarsAndVectors) {
    testdb::TestDrive drive;
    drive.Build("calendar 01/04/2016 4\ntable qmf61.dat\nfund AAA\n");
    std::string out;
    ASSERT_EQ(fund_db.Open(), 0);

    ExprPtr zero = new_scalar_expr(0.0f);
    ExprPtr negative = new_scalar_expr(-0.5f);
    ExprPtr missing = new_scalar_expr(MISSING_VALUE);
    EXPECT_TRUE(condition_is_true(*zero));
    EXPECT_FALSE(condition_is_true(*negative));
    EXPECT_FALSE(condition_is_true(*missing));

    ExprPtr vector = new_expr(VECTOR);  // no data
    EXPECT_FALSE(condition_is_true(*vector));
    vector->first_day = 3;
    vector->values[3] = 0.0f;
    EXPECT_TRUE(condition_is_true(*vector));
    vector->values[3] = MISSING_VALUE;
    EXPECT_FALSE(condition_is_true(*vector));
    vector->values[2] = 1.0f;  // only the last working day counts
    EXPECT_FALSE(condition_is_true(*vector));
    fund_db.Close();
}

}  // namespace
