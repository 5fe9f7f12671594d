/*
 * Keeps the hotkey's code, its number and whether it may be typed under one mutex, so that a
 * reader on another thread never sees a half-made change.
 */
#include "session/auto_type_state.h"

namespace {

// The decimal value of a code made only of digits (at most 18, so it fits), else 0.
std::int64_t decimalValue(const QString& code)
{
    if (code.isEmpty() || code.size() > 18) {
        return 0;
    }
    std::int64_t value = 0;
    for (const QChar c : code) {
        if (c < u'0' || c > u'9') {
            return 0;
        }
        // "042" goes through 0 and 4 to 42; the leading zero survives only in m_code.
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

void AutoTypeState::Set(const QString& code)
{
    const std::int64_t value = decimalValue(code);
    std::lock_guard lock(m_lock);
    m_code = code;
    m_value = value;
    m_typeable = true;
}

void AutoTypeState::ClearValue()
{
    std::lock_guard lock(m_lock);
    // m_code stays, so Code() still gives the last code while CodeToType() gives nothing.
    m_value = 0;
    m_typeable = false;
}

QString AutoTypeState::Code() const
{
    std::lock_guard lock(m_lock);
    return m_code;
}

std::int64_t AutoTypeState::Value() const
{
    std::lock_guard lock(m_lock);
    return m_value;
}

QString AutoTypeState::CodeToType() const
{
    std::lock_guard lock(m_lock);
    return m_typeable ? m_code : QString();
}
