// PINs and secrets typed by the user: from the terminal without echo, or one per line from a
// standard input that is not a terminal. Never from the command line or the environment.
#pragma once

#include <cstddef>
#include <string>

// One PIN or secret in a fixed buffer, wiped when released.
class SecretText
{
public:
    // Room for an otpauth URI with long names, not only a PIN or a Base32 secret.
    static constexpr std::size_t kCapacity = 1024;

    SecretText() = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText();

    const char* c_str() const { return m_text; }
    std::size_t size() const { return m_length; }
    bool operator==(const SecretText& other) const;

    // Appends a character; false once the buffer is full.
    bool append(char c);
    void removeLast();
    void clear();

private:
    char m_text[kCapacity + 1] = {};
    std::size_t m_length = 0;
};

class SecretReader
{
public:
    // Reads from the file descriptor fd (standard input by default).
    explicit SecretReader(int fd = 0);

    bool interactive() const { return m_interactive; }

    // Reads the next secret. On a terminal the prompt goes to standard error, echo is off, and
    // with confirm the secret is asked for twice. Without a terminal one line is taken, with
    // no confirmation line. False (and an error text) at the end of input, for a line too
    // long, or for two entries that differ.
    bool read(const char* prompt, bool confirm, SecretText& out, std::string& error);

private:
    bool readLine(SecretText& out, std::string& error);
    // Leaves the input at the start of the next line.
    void skipRestOfLine();
    bool readFromTerminal(const char* prompt, SecretText& out, std::string& error);

    int m_fd;
    bool m_interactive;
};
