/*
 * Overwrites secret text through WipeMemory before it is let go: both assignments wipe the old
 * characters before taking new ones.
 */
#include "ui/wiped_text.h"

#include "crypto/wiped_buffers.h"

WipedText& WipedText::operator=(WipedText&& other) noexcept
{
    // Without this test a self-move would wipe the very text it is meant to keep.
    if (this != &other) {
        wipe();
        m_text = std::move(other.m_text);
        // A moved-from QString has an unspecified value; this makes it empty.
        other.m_text = QString();
    }
    return *this;
}

WipedText& WipedText::operator=(QString text)
{
    wipe();
    m_text = std::move(text);
    return *this;
}

void WipedText::wipe()
{
    if (!m_text.isEmpty()) {
        // data() detaches, so a copy shared with another string is left alone there.
        WipeMemory(m_text.data(), static_cast<std::size_t>(m_text.size()) * sizeof(QChar));
    }
    m_text.clear();
}

WipedUtf8::~WipedUtf8()
{
    WipeMemory(m_bytes.data(), static_cast<std::size_t>(m_bytes.size()));
}
