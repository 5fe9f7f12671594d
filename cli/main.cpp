// keywarden-cli: the key's accounts, PIN, fingerprints, HOTP slot and interfaces from a terminal.
#include "cli/command.h"
#include "crypto/process_guard.h"

#include <iostream>

int main(int argc, char** argv)
{
    MakeProcessUndumpable();
    SecretReader secrets;
    CliIo io{std::cout, std::cerr, secrets};
    return RunCli(std::vector<std::string>(argv + 1, argv + argc), io);
}
