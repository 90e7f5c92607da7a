/*
 * Exercises RecordValidator, which runs each field's list of checks and gathers the failures into
 * a ValidationError that raise_if_failed throws. report_of turns that throw into its what() text,
 * so the tests compare whole reports. A report gives the count, the record name, the field name,
 * then the message indented by two spaces. The tests cover a skipped optional value, stopping at a
 * field's first rejecting check, length counted in characters, and keeping the thrown exception
 * with its nested cause.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ferrowick/validation.h"

namespace {

using ferrowick::RecordValidator;
using ferrowick::RejectedValue;
using ferrowick::ValidationError;

// Returns the report text, or "<no error>" when raise_if_failed does not throw, so a passing
// validator still gives a string to compare.
std::string report_of(const RecordValidator& validator) {
    try {
        validator.raise_if_failed();
    } catch (const ValidationError& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(RecordValidator, PassesWhenEveryFieldPasses) {
    RecordValidator validator("Request");
    validator.required("name", "x", {RecordValidator::min_length(1)});
    // An absent optional value runs no checks: min_length(5) would reject any shorter string, yet
    // this field passes.
    validator.optional("note", std::nullopt, {RecordValidator::min_length(5)});
    EXPECT_NO_THROW(validator.raise_if_failed());
}

TEST(RecordValidator, FirstRejectingCheckOfAFieldIsItsOnlyEntry) {
    int later_checks = 0;
    RecordValidator validator("Request");
    // The second check counts its calls, and the count stays at zero because the first check's
    // RejectedValue ends this field's checks.
    validator.required("name", "x",
                       {[](const std::string&) { throw RejectedValue("first"); },
                        [&](const std::string&) { ++later_checks; }});
    EXPECT_EQ(report_of(validator), "1 validation error for Request\nname\n  first");
    EXPECT_EQ(later_checks, 0);
}

TEST(RecordValidator, MinimumLengthCountsCharactersNotBytes) {
    RecordValidator validator("Request");
    validator.required("one", "\xC3\xA9", {RecordValidator::min_length(1)});  // "é": 2 bytes
    // The same two bytes count as one character, so only the field asking for two is reported,
    // which gives a count of 1.
    validator.required("two", "\xC3\xA9", {RecordValidator::min_length(2)});
    EXPECT_EQ(report_of(validator),
              "1 validation error for Request\ntwo\n  String should have at least 2 characters");
}

// A byte outside well-formed UTF-8 (a Latin-1 "§" typed on a legacy terminal, a cut-off
// sequence) is one character of its own: a non-empty value is never too short for 1.
TEST(RecordValidator, MinimumLengthCountsStrayBytesAsCharacters) {
    struct Row {
        std::string value;
        std::size_t characters;
    };
    const std::vector<Row> rows{
        {"\xA7", 1},          // lone continuation byte
        {"\xE9\x80", 2},      // lead byte of three with one continuation only
        {"\xC0\xAF", 2},      // overlong form of "/"
        {"\xED\xA0\x80", 3},  // encoded surrogate
        {"\U0001F600a", 2},   // one emoji and "a"
    };
    // Each row must pass at exactly its character count and fail one above it, which fixes the
    // count exactly rather than only a lower bound.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.characters);
        RecordValidator enough("Request");
        enough.required("name", row.value, {RecordValidator::min_length(row.characters)});
        EXPECT_NO_THROW(enough.raise_if_failed());
        RecordValidator too_short("Request");
        too_short.required("name", row.value, {RecordValidator::min_length(row.characters + 1)});
        EXPECT_THROW(too_short.raise_if_failed(), ValidationError);
    }
}

TEST(RecordValidator, EntryKeepsWhatTheCheckThrew) {
    RecordValidator validator("Request");
    // The check throws RejectedValue with a std::out_of_range nested inside it.
    validator.required("ip", "x", {[](const std::string&) {
                           try {
                               throw std::out_of_range("cause");
                           } catch (...) {
                               std::throw_with_nested(RejectedValue("outer"));
                           }
                       }});
    try {
        validator.raise_if_failed();
        FAIL();
    } catch (const ValidationError& e) {
        ASSERT_EQ(e.issues().size(), 1u);
        try {
            // issues()[0].error holds the thrown exception as an exception_ptr; rethrowing it must
            // give the RejectedValue, and rethrow_if_nested must bring up its nested cause.
            std::rethrow_exception(e.issues()[0].error);
        } catch (const RejectedValue& rejected) {
            EXPECT_THROW(std::rethrow_if_nested(rejected), std::out_of_range);
        }
    }
}

}  // namespace
