// preview's command line, as the host application (or a user) may give it.

#include "preview/preview_args.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/parse_words.h"

namespace {

using Parsed = talvek::testing::Parsed<Args>;

// Runs parse_args on the words as if they followed the program name preview; the result carries
// ok, the parsed args and the exact error text, which the tests compare whole, newline included.
Parsed parse(std::initializer_list<const char*> words) {
    return talvek::testing::parse_words<Args>("preview", words, parse_args);
}

// With no words at all the port is never set, so the port check refuses before anything else is
// looked at.
TEST(PreviewArgs, NoArgumentsAsksForThePort) {
    Parsed p = parse({});
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.errors, "[Preview] Error: --port is required\n");
}

// Only the port is required; parent_port 0, 1280x720 and the title are what every other field
// starts as.
TEST(PreviewArgs, PortAloneGivesTheDefaults) {
    Parsed p = parse({"--port", "5000"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.errors, "");
    EXPECT_EQ(p.args.port, 5000);
    EXPECT_EQ(p.args.parent_port, 0);
    EXPECT_EQ(p.args.width, 1280);
    EXPECT_EQ(p.args.height, 720);
    EXPECT_EQ(p.args.title, "Stream Preview");
}

TEST(PreviewArgs, EveryOptionIsRead) {
    Parsed p = parse({"--width", "1281", "--height", "721", "--title", "Mine", "--parent-port",
                      "6000", "--port", "5001"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.args.width, 1281);
    EXPECT_EQ(p.args.height, 721);
    EXPECT_EQ(p.args.title, "Mine");
    EXPECT_EQ(p.args.parent_port, 6000);
    EXPECT_EQ(p.args.port, 5001);
}

// A bare --port is refused because the port stays unset, while a trailing --port or --title after
// valid words leaves the earlier or default value in place.
TEST(PreviewArgs, OptionStandingLastIsIgnored) {
    EXPECT_FALSE(parse({"--port"}).ok);
    Parsed p = parse({"--port", "5000", "--port"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.args.port, 5000);
    Parsed t = parse({"--port", "5000", "--title"});
    EXPECT_EQ(t.args.title, "Stream Preview");
}

TEST(PreviewArgs, LaterOptionOverridesEarlier) {
    Parsed p = parse({"--port", "5000", "--width", "10", "--port", "5002", "--width", "20"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.args.port, 5002);
    EXPECT_EQ(p.args.width, 20);
}

// 70000 is 65536 + 4464, so only the low 16 bits survive; 65536 keeps none and, like the
// unreadable zero, is refused, while 12ab is read up to its first non-digit.
TEST(PreviewArgs, PortKeepsTheLowSixteenBits) {
    EXPECT_EQ(parse({"--port", "70000"}).args.port, 4464);
    EXPECT_FALSE(parse({"--port", "65536"}).ok);
    EXPECT_FALSE(parse({"--port", "zero"}).ok);
    EXPECT_EQ(parse({"--port", "12ab"}).args.port, 12);
}

// Unknown words are dropped one at a time, so -p is skipped and its 9 is skipped as a stray word
// of its own.
TEST(PreviewArgs, UnknownArgumentsAreSkipped) {
    Parsed p = parse({"stray", "--verbose", "--port", "5000", "-p", "9"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.errors, "");
    EXPECT_EQ(p.args.port, 5000);
}

// An unreadable width reads as 0 and gets the same message as an explicit 0; a negative side is
// printed with its sign.
TEST(PreviewArgs, NonPositiveDimensionsAreRefused) {
    Parsed zero = parse({"--port", "5000", "--width", "0"});
    EXPECT_FALSE(zero.ok);
    EXPECT_EQ(zero.errors, "[Preview] Error: Invalid dimensions 0x720\n");

    Parsed word = parse({"--port", "5000", "--width", "wide"});
    EXPECT_EQ(word.errors, "[Preview] Error: Invalid dimensions 0x720\n");

    Parsed negative = parse({"--port", "5000", "--height", "-5"});
    EXPECT_FALSE(negative.ok);
    EXPECT_EQ(negative.errors, "[Preview] Error: Invalid dimensions 1280x-5\n");
}

// Only one error line comes out, and the missing port wins even when the width is bad too.
TEST(PreviewArgs, MissingPortIsReportedBeforeDimensions) {
    Parsed p = parse({"--width", "0"});
    EXPECT_EQ(p.errors, "[Preview] Error: --port is required\n");
}

TEST(PreviewArgs, FrameTooLargeForIntSizesIsRefused) {
    // 65536 * 65536 * 4 overflows a 32-bit size; 23170 squared still fits.
    Parsed huge = parse({"--port", "5000", "--width", "65536", "--height", "65536"});
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.errors, "[Preview] Error: Invalid dimensions 65536x65536\n");
    // 23170 squared is 536848900 pixels, 2147395600 bytes, just under 2^31.
    EXPECT_TRUE(parse({"--port", "5000", "--width", "23170", "--height", "23170"}).ok);
}

}  // namespace
