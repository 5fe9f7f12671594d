// Writes the udev rules file named on the command line.
#include "keyaccess/udev_rule_text.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-udev-rule OUTPUT\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << UdevRuleText();
    out.close();
    if (!out) {
        std::fprintf(stderr, "make-udev-rule: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
