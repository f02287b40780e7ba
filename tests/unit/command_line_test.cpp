// The command line of quillrun-config: check takes one FILE and --workdir DIR before or after
// it; anything else is a usage error.
#include "tools/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Four cases put --workdir after FILE, before it, and in the --workdir=DIR form; each must parse
// to CHECK with the same FILE, and without the option the working directory stays empty.
TEST(CommandLineTest, CheckTakesOneFileAndAWorkingDirectoryAnywhere) {
    struct Case {
        std::vector<std::string> args;
        std::string file;
        std::string workdir;
    };
    const Case cases[] = {
        {{"check", "q.cfg"}, "q.cfg", ""},
        {{"check", "q.cfg", "--workdir", "/srv/p/terminal/import"}, "q.cfg", "/srv/p/terminal/import"},
        {{"check", "--workdir", "import", "q.cfg"}, "q.cfg", "import"},
        {{"check", "--workdir=import", "q.cfg"}, "q.cfg", "import"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CommandLine line = parse_command_line(c.args);
        // line.error is streamed so that a case that fails to parse shows the parser's own reason.
        EXPECT_EQ(line.command, ToolCommand::CHECK) << line.error;
        EXPECT_EQ(line.file, c.file);
        EXPECT_EQ(line.workdir, c.workdir);
    }
}

// The error text is compared whole. --workdir with no FILE is reported as the missing FILE, a bare
// or empty --workdir as the missing DIR, and a second --workdir as its own error. show accepts no
// --workdir: its extra arguments yield "show takes FILE".
TEST(CommandLineTest, UsageErrorsNameWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"check"}, "check takes FILE"},
        {{"check", "a.cfg", "b.cfg"}, "check takes FILE"},
        {{"check", "--workdir", "import"}, "check takes FILE"},
        {{"check", "q.cfg", "--workdir"}, "--workdir takes DIR"},
        {{"check", "q.cfg", "--workdir="}, "--workdir takes DIR"},
        {{"check", "q.cfg", "--workdir", "a", "--workdir", "b"}, "--workdir given twice"},
        {{"check", "q.cfg", "--verbose"}, "unknown option '--verbose'"},
        {{"show", "q.cfg", "--workdir", "import"}, "show takes FILE"},
        {{"set", "q.cfg"}, "set takes FILE and KEY"},
        {{"encrypt", "q.cfg"}, "unknown command 'encrypt'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const CommandLine line = parse_command_line(c.args);
        // Every case must give USAGE_ERROR; a parse that returns any command fails here before its
        // message is compared.
        EXPECT_EQ(line.command, ToolCommand::USAGE_ERROR);
        EXPECT_EQ(line.error, c.error);
    }
}

}  // namespace
