// quillrun-config: writes, shows and checks the encrypted configuration file of quillrun.
// The program only reads that file; this tool is the one that encrypts its values. All
// state lives for one command.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/check_command.h"
#include "tools/command_line.h"
#include "tools/exit_status.h"
#include "tools/set_show.h"

int main(int argc, char** argv) {
    const CommandLine line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.command) {
        case ToolCommand::HELP:
            std::fputs(kHelp, stdout);
            return kExitOk;
        case ToolCommand::VERSION:
            std::printf("quillrun-config %s\n", QUILLRUN_VERSION);
            return kExitOk;
        case ToolCommand::SET:
            return command_set(line.file, line.key);
        case ToolCommand::SHOW:
            return command_show(line.file);
        case ToolCommand::CHECK:
            return command_check(line.file, line.workdir);
        case ToolCommand::USAGE_ERROR:
            break;
    }
    return usage_error(line.error);
}
