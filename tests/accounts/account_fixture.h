// Building account records and lists for the accounts page's tests.
#pragma once

#include "device/totp_store.h"

#include <QString>

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Only issuer and name are required; the defaults give a six-digit, 30-second, time-based account
// without touch. The constructor lets tests write accounts as nested braces, such as {"A", "one",
// "111111"}.
struct AccountFields
{
    AccountFields(std::string issuer, std::string name, std::string code = {}, int period = 30,
                  int digits = 6, bool touch = false, bool eventBased = false)
        : issuer(std::move(issuer)), name(std::move(name)), code(std::move(code)), period(period),
          digits(digits), touch(touch), eventBased(eventBased)
    {}

    std::string issuer;
    std::string name;
    std::string code;
    int period = 30;
    int digits = 6;
    bool touch = false;
    bool eventBased = false;
};

inline TotpAccount MakeAccount(const AccountFields& fields)
{
    // The braces zero the text arrays, and strncpy writes at most size - 1 bytes, so the last byte
    // stays the terminator and a longer text is cut.
    TotpAccount account{};
    std::strncpy(account.issuer, fields.issuer.c_str(), sizeof account.issuer - 1);
    std::strncpy(account.name, fields.name.c_str(), sizeof account.name - 1);
    std::strncpy(account.code, fields.code.c_str(), sizeof account.code - 1);
    account.isTotp = fields.eventBased ? 0 : 1;
    account.algorithm = kAlgorithmSha1;
    // The given period is dropped for an event-based account: with period 30 and eventBased true,
    // the record holds isTotp 0 and period 1.
    account.period = fields.eventBased ? 1 : fields.period;
    account.digits = fields.digits;
    account.touchRequired = fields.touch ? 1 : 0;
    return account;
}

inline TotpAccountList MakeList(std::initializer_list<AccountFields> accounts)
{
    TotpAccountList list{};
    for (const AccountFields& fields : accounts) {
        // Records keep the order of the braces, unsorted. There is no bounds check, so a caller
        // must stay within the list's capacity.
        list.accounts[list.count++] = MakeAccount(fields);
    }
    return list;
}

// "issuer/name" of each record, for comparing orders.
inline std::string Keys(const TotpAccountList& list)
{
    std::string keys;
    for (int i = 0; i < list.count; ++i) {
        // The slash is written even for an empty issuer, as in "/solo", so the string is empty
        // only before the first record and this test places the separators correctly.
        if (!keys.empty()) {
            keys += ' ';
        }
        keys += std::string(list.accounts[i].issuer) + '/' + list.accounts[i].name;
    }
    return keys;
}
