// The command line: which tokens select which settings.

#include "middle/qxtest/engine/options.h"

#include <gtest/gtest.h>

namespace zarn::qxtest {
namespace {

// Each row is parsed on its own and compared in every column, so a token that changes a setting
// besides its own fails too.
TEST(QxTestCommandLine, TokensSelectTheirSettings) {
    struct Case {
        const char* line;
        bool useApi, sneak, events, expert, debug, streaming, independent, coerce, single2;
        uint16_t alignment;
        bool optionsList;
    };
    // The alignment is kept modulo 4096: 5000 gives 904 and 4096 gives 0, while text, a missing
    // value or a negative one also gives 0. "/align" takes the next token as its value, so "/align
    // /debug" leaves debug off. "/strictly" does not select strict, yet "/Single2x" does select
    // single2. A tab does not separate tokens, so "/debug\t/disp" sets debug only, and nothing
    // after "/OPTIONS?" is applied.
    const Case cases[] = {
        {"", true, false, false, false, false, false, false, true, false, 0, false},
        {"/disp", false, false, false, false, false, false, false, true, false, 0, false},
        {"/sneak /event", false, true, true, false, false, false, false, true, false, 0, false},
        {"/xmode", true, false, false, true, false, false, false, true, false, 0, false},
        {"/EXPERT", true, false, false, true, false, false, false, true, false, 0, false},
        {"/strictly", true, false, false, false, false, false, false, true, false, 0, false},
        {"/strict", true, false, false, false, false, false, false, false, false, 0, false},
        {"/streaming", true, false, false, false, false, true, false, true, false, 0, false},
        {"/individual", false, false, false, false, false, false, true, true, false, 0, false},
        {"/Single2x", true, false, false, false, false, false, false, true, true, 0, false},
        {"/align 5000", true, false, false, false, false, false, false, true, false, 904, false},
        {"/align 4096", true, false, false, false, false, false, false, true, false, 0, false},
        {"/align abc", true, false, false, false, false, false, false, true, false, 0, false},
        {"/align", true, false, false, false, false, false, false, true, false, 0, false},
        {"/align -100", true, false, false, false, false, false, false, true, false, 0, false},
        {"/align 100", true, false, false, false, false, false, false, true, false, 100, false},
        {"/align /debug", true, false, false, false, false, false, false, true, false, 0, false},
        {"/debug\t/disp", true, false, false, false, true, false, false, true, false, 0, false},
        {"  /debug   /disp ", false, false, false, false, true, false, false, true, false, 0,
         false},
        {"/debug /OPTIONS? /disp", true, false, false, false, true, false, false, true, false, 0,
         true},
        {"unknown /1Res", true, false, false, false, false, false, false, true, false, 0, false},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine p = parseCommandLine(c.line);
        const QxTestOptions& o = p.options;
        // The expectations do not stop the loop, so the trace names the command line of the row
        // that failed.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(o.useApi, c.useApi);
        EXPECT_EQ(o.sneak, c.sneak);
        EXPECT_EQ(o.driverEvents, c.events);
        EXPECT_EQ(o.expertMenu, c.expert);
        EXPECT_EQ(o.debugMenu, c.debug);
        EXPECT_EQ(o.streaming, c.streaming);
        EXPECT_EQ(o.independentCount, c.independent);
        EXPECT_EQ(o.coerceOnCommit, c.coerce);
        EXPECT_EQ(o.single2, c.single2);
        EXPECT_EQ(o.alignment, c.alignment);
        EXPECT_EQ(p.showOptionsList, c.optionsList);
    }
    // These two settings have no column in the table. The row "unknown /1Res" only shows that
    // /1Res leaves the listed settings alone.
    EXPECT_TRUE(parseCommandLine("/1Res").options.oneSampleResolution);
    EXPECT_TRUE(parseCommandLine("/TS_FCLK").options.timeStampFixedClock);
}

} // namespace
} // namespace zarn::qxtest
