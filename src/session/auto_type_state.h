// The code the global hotkey types: that of the shown account tagged "[A]".
#pragma once

#include <QString>

#include <cstdint>
#include <mutex>

class AutoTypeState
{
public:
    // Takes the code of a tagged account; its value is the code's decimal value, 0 when the
    // code is empty or not a number.
    void Set(const QString& code);
    // Nothing to type (no key).
    void ClearValue();

    QString Code() const;
    std::int64_t Value() const;
    // What the hotkey types: the code last set, or nothing once the value was cleared. Decided
    // by the code's presence, not by its value, so that a code of zeros is typed too.
    QString CodeToType() const;

private:
    mutable std::mutex m_lock;
    QString m_code;
    std::int64_t m_value = 0;
    bool m_typeable = false;
};
