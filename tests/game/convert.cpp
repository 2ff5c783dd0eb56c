// The lenient number reader of records and answers, and the way numbers are
// written back.
#include "Module/convert/convert.h"

#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

using json = nlohmann::json;
namespace convert = game::convert;

// The two readings of a record share one table: without a fallback a rejected value gives nullopt,
// with one it gives the fallback. Booleans and null count as rejected, not as 1 or 0.
TEST(Convert, MemberNumberTakesNumbersAndTextsThatReadAsNumbers) {
    struct Case {
        json record;
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {{{"n", 3}}, 3},
        {{{"n", 0}}, 0},  // 0 is a number like any other
        {{{"n", -2.5}}, -2.5},
        {{{"n", "1500"}}, 1500},
        {{{"n", " 12 "}}, 12},
        {{{"n", "0x10"}}, 16},
        {{{"n", "abc"}}, std::nullopt},
        {{{"n", ""}}, std::nullopt},
        {{{"n", nullptr}}, std::nullopt},
        {{{"n", false}}, std::nullopt},
        {{{"n", true}}, std::nullopt},
        {{{"n", json::array({1})}}, std::nullopt},
        {{{"m", 1}}, std::nullopt},
        {json::array({1}), std::nullopt},
        {json(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.dump());
        EXPECT_EQ(convert::memberNumber(c.record, "n"), c.expected);
        // Catches a reader that mistakes 0 for missing: the record holding 0 must still give 0
        // here, while "abc" gives 7.
        EXPECT_EQ(convert::memberNumber(c.record, "n", 7), c.expected.value_or(7));
    }
}

TEST(Convert, NumberValueWritesWholeNumbersAsIntegers) {
    EXPECT_EQ(convert::numberValue(1500.0).dump(), "1500");
    // A json double would print as 1500.0, so a whole value has to change its type, not only its
    // text.
    EXPECT_TRUE(convert::numberValue(-3.0).is_number_integer());
    EXPECT_EQ(convert::numberValue(2.5).dump(), "2.5");
    // 1e300 has no fraction either, so being whole is not enough: converting it to a 64-bit
    // integer would overflow. Infinity stays a float for the same reason.
    EXPECT_TRUE(convert::numberValue(1e300).is_number_float());  // beyond the integers
    EXPECT_TRUE(convert::numberValue(std::numeric_limits<double>::infinity()).is_number_float());
}
