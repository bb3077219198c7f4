#pragma once
// The fixed texts that the commands print.

#include <string_view>

namespace keelo {

// No line feed after the last line; the logger ends the message.
inline constexpr std::string_view kGeneralUsage =
    "Usage: keelo <command> [options]\n"
    "\n"
    "Commands:\n"
    "  run             Run an morl file\n"
    "  template        Get an example template locally \n"
    "  license         Print the license text for keelo\n"
    "\n"
    "General Options:\n"
    "  -h, --help      Print command-specific usage";

// Ends with a line feed, so the console shows an empty line after it.
inline constexpr std::string_view kRunUsage =
    "Usage: keelo run <path> [options]\n"
    "\n"
    "Arguments:\n"
    "  path                    Path to .morl file to run \n"
    "\n"
    "Options:\n"
    "  -h, --help              Print this help and exit \n"
    "\n"
    "Audit Options:\n"
    "  --audit                 Include .xlsx audit file with output\n"
    "  --hardcode <name>       Hardcode table <name> in audit output;\n"
    "      --hc <name>             can be used multiple times\n"
    "\n"
    "Output Options:\n"
    "  --timestamp             Include the timestamp in the output\n"
    "      --ts                    file name(s); default is false\n"
    "  --write-all-vtables,    Write all vtables to output directory\n"
    "      --wav     \n"
    "  --write-all-inputs,     Write all inputs to output directory\n"
    "      --wai\n"
    "  --out-name <name>       Set <name> of output file(s)\n"
    "                              default is .morl file name\n"
    "  --out-dir <path>        Set output directory to <path>; \n"
    "                              default is current working directory\n"
    "  --out-ft <type>         Set the output file <type>\n"
    "      xlsx                    (Default) Excel .xlsx format\n"
    "      csv                     Comma separated values\n";

}  // namespace keelo
