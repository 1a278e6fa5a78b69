// Runs the C cases of typed_helpers_check.c (the helpers of proptree_typed.h
// used from C89) and turns each failed check into a test failure.
#include <gtest/gtest.h>

extern "C" {
typedef void (*TypedReport)(const char* name, const char* what, int line);
int proptree_typed_round_trips(TypedReport report);
int proptree_typed_objects(TypedReport report);
int proptree_typed_refusals(TypedReport report);
int proptree_typed_wrong_handles(TypedReport report);

static void typed_report(const char* name, const char* what, int line)
{
    ADD_FAILURE() << "typed_helpers_check.c:" << line << ": [" << name << "] " << what;
}
}

TEST(TypedHelpers, RoundTripEachTypeUnderItsId) { EXPECT_GT(proptree_typed_round_trips(typed_report), 0); }
TEST(TypedHelpers, CopiesAndSharesByKind) { EXPECT_GT(proptree_typed_objects(typed_report), 0); }
TEST(TypedHelpers, RefuseWhatTheRawCallsTakeBadlyAndChangeNothing) { EXPECT_GT(proptree_typed_refusals(typed_report), 0); }
TEST(TypedHelpers, AnswerForTheValueHandleFirst) { EXPECT_GT(proptree_typed_wrong_handles(typed_report), 0); }
