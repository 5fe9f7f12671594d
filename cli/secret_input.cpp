// Reading PINs and secrets without echo and without stdio buffers that would keep copies.
#include "cli/secret_input.h"

#include "crypto/wiped_buffers.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

// Reads one line at a time into a fixed buffer that is wiped on release. SecretReader decides
// once, at construction, whether its descriptor is a terminal; read then either takes a plain line
// or prompts with echo off, a second time when confirming. Both ways go through readLine, which
// sets the error text when no line can be delivered.
SecretText::~SecretText()
{
    clear();
}

bool SecretText::operator==(const SecretText& other) const
{
    return m_length == other.m_length && EqualInConstantTime(m_text, other.m_text, m_length);
}

bool SecretText::append(char c)
{
    // The array has one byte more than kCapacity, so a zero still ends the text when it is full.
    if (m_length == kCapacity) {
        return false;
    }
    m_text[m_length++] = c;
    return true;
}

void SecretText::removeLast()
{
    if (m_length > 0) {
        // Overwriting the character removes it from memory and keeps the text terminated.
        m_text[--m_length] = '\0';
    }
}

void SecretText::clear()
{
    WipeMemory(m_text, sizeof m_text);
    m_length = 0;
}

SecretReader::SecretReader(int fd) : m_fd(fd), m_interactive(isatty(fd) == 1) {}

void SecretReader::skipRestOfLine()
{
    char c = 0;
    ssize_t got = 0;
    while ((got = ::read(m_fd, &c, 1)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0 && c == '\n') {
            break;
        }
    }
    c = 0;
}

bool SecretReader::readLine(SecretText& out, std::string& error)
{
    out.clear();
    bool any = false;
    for (;;) {
        char c = 0;
        // Reading single bytes leaves whatever follows the newline in the descriptor for the next
        // call.
        const ssize_t got = ::read(m_fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // An empty line sets any at its newline and succeeds with an empty text; only input
            // that ends before its first byte fails.
            if (!any) {
                error = "no more input";
                return false;
            }
            break; // a last line without its newline
        }
        any = true;
        if (c == '\n') {
            break;
        }
        if (!out.append(c)) {
            out.clear();
            // Without this, the tail of the long line would be taken as the next secret.
            skipRestOfLine();
            error = "the line is too long";
            return false;
        }
        c = 0;
    }
    // A line typed on another system may end in a carriage return.
    if (out.size() > 0 && out.c_str()[out.size() - 1] == '\r') {
        out.removeLast();
    }
    return true;
}

bool SecretReader::readFromTerminal(const char* prompt, SecretText& out, std::string& error)
{
    std::cerr << prompt << std::flush;
    termios saved{};
    const bool canHide = tcgetattr(m_fd, &saved) == 0;
    if (canHide) {
        termios hidden = saved;
        hidden.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // TCSAFLUSH also drops keys typed before the prompt, so they cannot slip into the secret.
        tcsetattr(m_fd, TCSAFLUSH, &hidden);
    }
    const bool read = readLine(out, error);
    if (canHide) {
        // Runs whether or not the line was read, since echo would otherwise stay off after a
        // failure.
        tcsetattr(m_fd, TCSAFLUSH, &saved);
    }
    std::cerr << "\n";
    return read;
}

bool SecretReader::read(const char* prompt, bool confirm, SecretText& out, std::string& error)
{
    if (!m_interactive) {
        return readLine(out, error);
    }
    if (!readFromTerminal(prompt, out, error)) {
        return false;
    }
    if (!confirm) {
        return true;
    }
    SecretText again;
    if (!readFromTerminal("Repeat to confirm: ", again, error)) {
        out.clear();
        return false;
    }
    if (!(again == out)) {
        // Neither entry is kept on a mismatch: out is cleared here, again by its destructor.
        out.clear();
        error = "the two entries differ";
        return false;
    }
    return true;
}
