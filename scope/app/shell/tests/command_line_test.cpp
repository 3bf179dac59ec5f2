// The command line as the application parses it: every switch, its values and limits, and
// file names in both forms.
#include "platform/testsupport/test_environment.h"
#include "scope/app/shell/command_line_info.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Parses the arguments as the framework hands them over: a leading "/" or "-" is removed and
// marks a switch.
VTCommandLineInfo parse(const std::vector<std::string>& arguments) {
    // One object collects the results of all arguments. For an empty list ParseParam is not
    // called, so the caller sees the values of a new object.
    VTCommandLineInfo info;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const bool flag = !a.empty() && (a[0] == '/' || a[0] == '-');
        // Only the first character is dropped, so "/data/runs/a.sig" arrives as "data/runs/a.sig"
        // marked as a switch. The last parameter is true for the final argument alone.
        info.ParseParam(flag ? a.c_str() + 1 : a.c_str(), flag, i + 1 == arguments.size());
    }
    return info;
}

} // namespace

TEST(VelotraceCommandLine, SwitchTable) {
    // Each row is parsed into a fresh object. A switch is known by a word found anywhere in its
    // text, and the first word that fits decides: "/nodefault" sets Default, and "/defaultdigital"
    // sets Default but not Digital. The abort delay is given in seconds and kept in milliseconds,
    // 5 becoming 5000. The precision is first cut to its low byte and then limited to 1 to 7: 300
    // leaves 44 and ends at 7, while 256 leaves 0 and ends at 1, not 7. In the last row
    // "precision" starts after 400 characters, beyond the 259 that are searched.
    struct Row {
        std::vector<std::string> arguments;
        bool (*check)(const VTCommandLineInfo&);
        const char* what;
    } rows[] = {
        {{"/ABORT_DELAY:5"},
         [](const VTCommandLineInfo& c) { return c.AbortDelayMs == 5000; },
         "upper case lowered"},
        {{"/abort_delay"},
         [](const VTCommandLineInfo& c) { return c.AbortDelayMs == 10000; },
         "no value keeps the default"},
        {{"/abort_delay:"},
         [](const VTCommandLineInfo& c) { return c.AbortDelayMs == 10000; },
         "empty value keeps the default"},
        {{"/precision:0"}, [](const VTCommandLineInfo& c) { return c.Precision == 1; }, "0 -> 1"},
        {{"/precision"},
         [](const VTCommandLineInfo& c) { return c.Precision == 1 && c.PrecisionGiven; },
         "bare precision"},
        {{"/precision:9"}, [](const VTCommandLineInfo& c) { return c.Precision == 7; }, "9 -> 7"},
        {{"/precision:300"},
         [](const VTCommandLineInfo& c) { return c.Precision == 7; },
         "low byte 44 -> 7"},
        {{"/precision:256"},
         [](const VTCommandLineInfo& c) { return c.Precision == 1; },
         "low byte 0 -> 1"},
        {{"/precision:4"},
         [](const VTCommandLineInfo& c) { return c.Precision == 4 && c.PrecisionGiven; },
         "4"},
        {{},
         [](const VTCommandLineInfo& c) { return !c.PrecisionGiven && c.Precision == 1; },
         "nothing given"},
        {{"/defaultdigital"},
         [](const VTCommandLineInfo& c) { return c.Default && !c.Digital; },
         "first word decides"},
        {{"/nodefault"}, [](const VTCommandLineInfo& c) { return c.Default; }, "substring"},
        {{"/perfmeasure"}, [](const VTCommandLineInfo& c) { return c.PerfMeas; }, "perfmeas"},
        {{"-altsync"}, [](const VTCommandLineInfo& c) { return c.AltSync; }, "minus sign"},
        {{"/multiinstance", "/cardindex:2"},
         [](const VTCommandLineInfo& c) { return c.MultiInstance && c.CardIndex == 2; },
         "two switches"},
        {{"/drvtimeout:250"},
         [](const VTCommandLineInfo& c) { return c.DriverTimeoutMs == 250; },
         "driver time-out"},
        {{"/extclk", "/btoe", "/dept", "/display_aborted", "/ptm", "/hwtimeout"},
         [](const VTCommandLineInfo& c) {
             // MultiInstance is checked as well, to show that six other switches leave it alone.
             return c.ExtClk && c.Btoe && c.Dept && c.DisplayAborted && c.Ptm && c.HwTimeout &&
                    !c.MultiInstance;
         },
         "flags"},
        {{"/" + std::string(400, 'x') + "precision:3"},
         [](const VTCommandLineInfo& c) { return !c.PrecisionGiven; },
         "cut to 259 characters"},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(r.check(parse(r.arguments))) << r.what;
}

TEST(VelotraceCommandLine, FileNames) {
    zarn::test::freshCaseState();
    // A switch without a file name leaves the command at FileNew; only a name turns it into
    // FileOpen.
    VTCommandLineInfo none = parse({"/multiinstance"});
    EXPECT_EQ(none.m_nShellCommand, CCommandLineInfo::FileNew);

    VTCommandLineInfo two = parse({"first.sig", "second.sig"});
    // The first file name is kept and the second is ignored.
    EXPECT_EQ(two.m_strFileName, "first.sig");
    EXPECT_EQ(two.m_nShellCommand, CCommandLineInfo::FileOpen);

    // A POSIX path starts with "/" like a switch: it holds a further "/".
    VTCommandLineInfo posix = parse({"/data/runs/a.sig", "/precision:3"});
    // The leading "/" that was removed as a switch mark has to be back in the name. The switch
    // that follows is still read as one, and being the last argument it does not undo FileOpen.
    EXPECT_EQ(posix.m_strFileName, "/data/runs/a.sig");
    EXPECT_EQ(posix.Precision, 3);
    EXPECT_EQ(posix.m_nShellCommand, CCommandLineInfo::FileOpen);

    // A file in the root folder is known by being there; "/precision" is not a file.
    const std::filesystem::path root = zarn::test::testRoot();
    // A precondition on the machine: if such a file existed, the argument would be taken as its
    // name and the checks below would fail for no fault of the parser.
    ASSERT_FALSE(std::filesystem::exists("/precision"));
    VTCommandLineInfo option = parse({"/precision"});
    EXPECT_TRUE(option.m_strFileName.empty());
    EXPECT_TRUE(option.PrecisionGiven);
}
