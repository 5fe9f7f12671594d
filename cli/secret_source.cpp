// An account's secret from the terminal, standard input or an owner-only file.
#include "cli/secret_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file's first line; a file others could read is not trusted with a secret.
bool readOwnerOnlyFile(const std::string& path, SecretText& out, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open " + path;
        return false;
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & 077) != 0) {
        ::close(fd);
        error = path + " must be a file only its owner can read (mode 0600)";
        return false;
    }
    SecretReader fileReader(fd);
    const bool read = fileReader.read("", false, out, error);
    ::close(fd);
    return read;
}

} // namespace

bool ReadAccountSecret(const Arguments& args, SecretReader& reader, const char* prompt, SecretText& out,
                       std::string& error)
{
    const auto file = args.value("--secret-file");
    if (file && *file != "-") {
        return readOwnerOnlyFile(*file, out, error);
    }
    return reader.read(prompt, false, out, error);
}
